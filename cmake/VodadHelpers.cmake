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
  # SERIAL: the tests measure how long something takes, and run alone.
  cmake_parse_arguments(ARG "SERIAL" "" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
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
    # Listing a sanitizer build's tests can take seconds on a loaded machine;
    # the default 5 s made ctest fail before running anything.
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 300 ENVIRONMENT "${ARG_ENVIRONMENT}" RUN_SERIAL ${ARG_SERIAL})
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

# vz_protobuf_generate(<target> PROTOS a.proto ... [PYTHON_DIR <dir>])
# Runs Debian's protoc at build time on each .proto and compiles the C++
# messages into <target>, once, as private sources. The generated headers are
# seen only by <target>'s own sources and by whatever links
# <target>_proto_headers (tests, benchmarks), never through a public header.
# protoc is given the file by name beside its folder, so the generated code is
# the same in every checkout and the compiler cache serves it.
# With PYTHON_DIR, the Python modules (<name>_pb2.py) are written there too,
# for tests that check the wire against another implementation.
function(vz_protobuf_generate target)
  cmake_parse_arguments(ARG "" "PYTHON_DIR" "PROTOS" ${ARGN})
  set(out "${CMAKE_CURRENT_BINARY_DIR}/proto_gen")
  file(MAKE_DIRECTORY "${out}")
  set(python_outputs "")
  foreach(proto IN LISTS ARG_PROTOS)
    get_filename_component(abs "${proto}" ABSOLUTE)
    get_filename_component(dir "${abs}" DIRECTORY)
    get_filename_component(file "${abs}" NAME)
    get_filename_component(stem "${abs}" NAME_WE)
    add_custom_command(
      OUTPUT "${out}/${stem}.pb.cc" "${out}/${stem}.pb.h"
      COMMAND protobuf::protoc --proto_path=. --cpp_out=${out} ${file}
      WORKING_DIRECTORY "${dir}"
      DEPENDS "${abs}" protobuf::protoc
      COMMENT "Generating C++ messages of ${file}"
      VERBATIM)
    target_sources(${target} PRIVATE "${out}/${stem}.pb.cc")
    # Generated code is not ours to warn about or to instrument, like the
    # protocol-buffers runtime it calls into: the sanitizers and debug
    # information would make it several times slower to compile for nothing.
    set_source_files_properties("${out}/${stem}.pb.cc" PROPERTIES
      COMPILE_OPTIONS "-w;-fno-sanitize=all;-g0")
    if(ARG_PYTHON_DIR)
      file(MAKE_DIRECTORY "${ARG_PYTHON_DIR}")
      add_custom_command(
        OUTPUT "${ARG_PYTHON_DIR}/${stem}_pb2.py"
        COMMAND protobuf::protoc --proto_path=. --python_out=${ARG_PYTHON_DIR} ${file}
        WORKING_DIRECTORY "${dir}"
        DEPENDS "${abs}" protobuf::protoc
        COMMENT "Generating Python messages of ${file}"
        VERBATIM)
      list(APPEND python_outputs "${ARG_PYTHON_DIR}/${stem}_pb2.py")
    endif()
  endforeach()
  if(python_outputs)
    add_custom_target(${target}_python ALL DEPENDS ${python_outputs})
  endif()
  target_link_libraries(${target} PRIVATE protobuf::libprotobuf)
  target_include_directories(${target} PRIVATE "${out}")
  add_library(${target}_proto_headers INTERFACE)
  target_include_directories(${target}_proto_headers INTERFACE "${out}")
  target_link_libraries(${target}_proto_headers INTERFACE protobuf::libprotobuf)
  add_dependencies(${target}_proto_headers ${target})
endfunction()

# vz_add_wire_interop_test(<name> PROBE <target> SCRIPT <file.py> MODULES <dir>)
# A CTest test that checks a wire format against Debian's Python
# protocol-buffers runtime (python3-protobuf): SCRIPT runs with the probe
# executable and the folder of the generated _pb2 modules. The runtime lives
# in the system Python, which may not be the first python3 on the PATH; when
# no Python has it the test fails and says what to install.
function(vz_add_wire_interop_test name)
  if(NOT VZ_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "PROBE;SCRIPT;MODULES" "" ${ARGN})
  if(NOT DEFINED VZ_PROTOBUF_PYTHON)
    set(found "")
    foreach(candidate IN ITEMS /usr/bin/python3 python3)
      execute_process(COMMAND ${candidate} -c "import google.protobuf"
        RESULT_VARIABLE missing OUTPUT_QUIET ERROR_QUIET)
      if(missing EQUAL 0)
        set(found ${candidate})
        break()
      endif()
    endforeach()
    set(VZ_PROTOBUF_PYTHON "${found}" CACHE STRING "A Python that imports google.protobuf")
  endif()
  get_filename_component(script "${ARG_SCRIPT}" ABSOLUTE)
  if(VZ_PROTOBUF_PYTHON)
    add_test(NAME ${name}
      COMMAND ${VZ_PROTOBUF_PYTHON} ${script} $<TARGET_FILE:${ARG_PROBE}> ${ARG_MODULES})
  else()
    add_test(NAME ${name} COMMAND sh -c
      "echo 'No Python with google.protobuf: run scripts/install-deps.sh (python3-protobuf)' >&2; exit 1")
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT 120)
endfunction()
