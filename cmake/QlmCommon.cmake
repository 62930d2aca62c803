# Settings every target of the project shares.

# ccache, when installed, keeps unchanged objects between builds and
# between work trees of the same checkout (paths are taken relative to the
# folder above the source tree, and the build folder is left out of the key).
# It is never required.
find_program(QLM_CCACHE ccache)
if(QLM_CCACHE AND NOT DEFINED CMAKE_CXX_COMPILER_LAUNCHER)
  get_filename_component(QLM_CCACHE_BASE "${PROJECT_SOURCE_DIR}/.." ABSOLUTE)
  set(QLM_CCACHE_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${QLM_CCACHE_BASE} CCACHE_NOHASHDIR=1 ${QLM_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${QLM_CCACHE_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${QLM_CCACHE_LAUNCHER})
endif()

# Every target links this: warnings on, and clean.
add_library(qlm_warnings INTERFACE)
target_compile_options(qlm_warnings INTERFACE -Wall -Wextra)

if(QLM_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # The sanitizer tree is a Debug build (assertions on) with light
  # optimisation: the checks stay the same, and the long-signal tests run
  # about three times faster than unoptimised.
  add_compile_options($<$<CONFIG:Debug>:-O1>)
  # At -O1 GCC reports two of its flow-based warnings falsely (a replaced
  # operator delete that frees with free(), and std::regex's own functions);
  # the release build, at full optimisation, keeps reporting both.
  add_compile_options($<$<AND:$<CONFIG:Debug>,$<CXX_COMPILER_ID:GNU>>:-Wno-maybe-uninitialized$<SEMICOLON>-Wno-mismatched-new-delete>)
  add_link_options(-fsanitize=address,undefined)
endif()
if(QLM_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Everything includes from the repository root, e.g. "WDL/IPlug/IPlugBase.h",
# so a header's path says which layer it belongs to.
include_directories(${PROJECT_SOURCE_DIR})

# Test sources are compiled a few files to a unit: the test framework's
# headers and templates, parsed and instantiated once per unit rather than
# once per file, are most of what a test file costs to build. Names at file
# scope (anonymous namespaces included) must therefore differ between the
# files of one test executable.
option(QLM_UNITY_TESTS "Compile the sources of each test executable a few files to a unit" ON)
set(QLM_UNITY_TEST_FILES 8 CACHE STRING "Test source files per compilation unit")

# qlm_add_gtest(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>])
# One test executable; each test case is registered with ctest on its own so
# a failure names the case. scripts/shuffled also runs each executable whole,
# in one shuffled process: a case must restore the process-wide state it
# changes. Each label also names a target, qlm_tests_<label>, that builds the
# executables carrying it (scripts/build tsan builds only qlm_tests_threads).
function(qlm_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main qlm_warnings pthread)
  # The tests' own code is left unoptimised in every tree: it builds in less
  # than half the time, and the tests spend theirs in the libraries under
  # test, which keep their tree's optimisation.
  target_compile_options(${name} PRIVATE -O0)
  if(QLM_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QLM_UNITY_TEST_FILES})
    # Within a unit every file but the first is an included file, and GCC
    # warns of a fixture that holds a type of the file's own anonymous
    # namespace as if the file were a shared header.
    target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  foreach(label IN LISTS ARG_LABELS)
    if(NOT TARGET qlm_tests_${label})
      add_custom_target(qlm_tests_${label})
    endif()
    add_dependencies(qlm_tests_${label} ${name})
  endforeach()
  # HOME points into the build tree, so no test can write settings into the
  # real home folder, whatever the window layer takes as the Documents folder.
  set(properties ENVIRONMENT "HOME=${CMAKE_BINARY_DIR}/test-home")
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
  # scripts/shuffled also runs every binary whole, in one process.
  set_property(GLOBAL APPEND PROPERTY QLM_GTEST_BINARIES "$<TARGET_FILE:${name}>")
endfunction()

# qlm_add_fuzz_executable(<name> <sources...>)
# One libFuzzer target (fuzz build only, clang): put with the others in
# <build>/fuzz, where scripts/fuzz finds every fuzz_* executable, and built by
# the qlm_fuzzers target, so the fuzz build compiles only what they need.
function(qlm_add_fuzz_executable name)
  add_executable(${name} ${ARGN})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE qlm_warnings)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  if(NOT TARGET qlm_fuzzers)
    add_custom_target(qlm_fuzzers)
  endif()
  add_dependencies(qlm_fuzzers ${name})
endfunction()
