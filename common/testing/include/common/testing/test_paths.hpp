// Where a test executable finds its fixtures, the player and the build tree.
//
// The paths are absolute and differ for every checkout, so they live in one
// small file that CMake writes for each test executable instead of in a
// compiler definition: a definition would change the command line of every
// file of the executable and no compiler cache could share them between two
// checkouts.
#pragma once

namespace vz_test_paths {
// The source folder of the component whose tests these are.
extern const char* const test_dir;
// The repository's root.
extern const char* const source_root;
// The build tree's root and the test executable's own build folder.
extern const char* const build_root;
extern const char* const binary_dir;
// The player executable of this build.
extern const char* const player_path;
}  // namespace vz_test_paths

#define VZ_TEST_DIR (::vz_test_paths::test_dir)
#define VZ_PLAYER_PATH (::vz_test_paths::player_path)
#define VZ_SCREENSHOT_DIR (::vz_test_paths::binary_dir)
