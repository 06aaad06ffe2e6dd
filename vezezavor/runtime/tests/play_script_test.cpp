// scripts/play.sh, the README's way to run a game: a build newer than every
// source file and the dependency list starts at once; anything newer sends
// it through installing, configuring and building first. Run on a copy of
// the script in a small tree whose dependency list only leaves a mark.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "common/testing/test_paths.hpp"
#include "process_runner.hpp"

namespace vezezavor::runtime::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kPlayScript = fs::path(VZ_TEST_DIR) / ".." / ".." / "scripts" / "play.sh";

struct PlayScriptCase {
    const char* what;
    const char* changed;  // the file written after the last build; none when empty
    bool stamped;         // the script's last build is recorded
    bool at_once;
};

TEST(PlayScript, StartsAnUpToDateBuildAtOnce) {
    const PlayScriptCase cases[] = {
        {"nothing changed", "", true, true},
        {"a text", "README.md", true, true},
        {"an example game's file", "examples/hello/main.bas", true, true},
        {"a source file", "vezezavor/exec/src/run.cpp", true, false},
        {"a build file", "CMakeLists.txt", true, false},
        {"the dependency list", "scripts/install-deps.sh", true, false},
        {"no build of the script yet", "", false, false},
    };
    for (const PlayScriptCase& c : cases) {
        ScratchDir root;
        fs::create_directories(root.path() / "scripts");
        fs::copy_file(kPlayScript, root.path() / "scripts" / "play.sh");
        // The dependency list leaves a mark and stops the script there.
        root.write("scripts/install-deps.sh", "echo installing\nexit 3\n");
        root.write("CMakeLists.txt", "");
        root.write("README.md", "");
        root.write("vezezavor/exec/src/run.cpp", "");
        root.write("examples/hello/main.bas", "");
        const fs::path player =
            root.write("build/release/zadovidovar/zadovidovar", "#!/bin/sh\necho \"player $*\"\n");
        fs::permissions(player, fs::perms::owner_all);

        const auto now = fs::file_time_type::clock::now();
        for (const auto& entry : fs::recursive_directory_iterator(root.path()))
            if (entry.is_regular_file()) fs::last_write_time(entry.path(), now - 100s);
        if (c.stamped) {
            root.write("build/release/.play-built", "");
            fs::last_write_time(root.path() / "build/release/.play-built", now - 10s);
        }
        if (*c.changed) fs::last_write_time(root.path() / c.changed, now);

        const ProcessResult r =
            run_process("/bin/bash", {(root.path() / "scripts" / "play.sh").string(), "game"});
        if (c.at_once) {
            EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
            EXPECT_EQ(r.out, "player game\n") << c.what;
        } else {
            EXPECT_EQ(r.status, 3) << c.what << "\n" << r.err;
            EXPECT_EQ(r.out, "") << c.what;
            EXPECT_EQ(r.err, "installing\n") << c.what;
        }
    }
}

}  // namespace
}  // namespace vezezavor::runtime::testing
