# Adds each listed subdirectory that already holds a CMakeLists.txt, so a
# component or subsystem joins the build as soon as its first code lands.
function(vz_add_subdirs)
  foreach(dir IN LISTS ARGN)
    if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# vz_add_tests(<name> SOURCES a.cpp b.cpp LIBS lib1 lib2)
# One GoogleTest executable registered with CTest. Tests run from the
# directory of the test sources so fixtures can be named relatively.
function(vz_add_tests name)
  if(NOT VZ_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  # The executable's paths go into a generated file of their own (see
  # common/testing/test_paths.hpp): every other file compiles the same in any
  # checkout, so the compiler cache serves a fresh clone.
  set(paths "${CMAKE_CURRENT_BINARY_DIR}/${name}_paths.cpp")
  file(GENERATE OUTPUT "${paths}" CONTENT
"// Written by CMake for ${name}.
namespace vz_test_paths {
extern const char* const test_dir = \"${CMAKE_CURRENT_SOURCE_DIR}\";
extern const char* const source_root = \"${PROJECT_SOURCE_DIR}\";
extern const char* const build_root = \"${PROJECT_BINARY_DIR}\";
extern const char* const binary_dir = \"${CMAKE_CURRENT_BINARY_DIR}\";
extern const char* const player_path = \"$<TARGET_FILE:zadovidovar>\";
}  // namespace vz_test_paths
")
  add_executable(${name} ${ARG_SOURCES} "${paths}")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vz::common_testing
    GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT 300 ENVIRONMENT "${ARG_ENVIRONMENT}")
endfunction()

# vz_add_bench(<name> SOURCES a.cpp LIBS lib1)
function(vz_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# vz_add_fuzz(<name> SOURCES a.cpp LIBS lib1)
# One libFuzzer target, built by the fuzz mode of scripts/test.sh and never
# run by CTest. Seed corpora live beside the harness.
function(vz_add_fuzz name)
  if(NOT VZ_BUILD_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
endfunction()
