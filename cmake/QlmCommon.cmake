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
  add_link_options(-fsanitize=address,undefined)
endif()
if(QLM_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Everything includes from the repository root, e.g. "WDL/IPlug/IPlugBase.h",
# so a header's path says which layer it belongs to.
include_directories(${PROJECT_SOURCE_DIR})

# qlm_add_gtest(<name> SOURCES <files...> LIBS <targets...>)
# One test executable; each test case is registered with ctest on its own so
# a failure names the case. scripts/shuffled also runs each executable whole,
# in one shuffled process: a case must restore the process-wide state it
# changes.
function(qlm_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main qlm_warnings pthread)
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
