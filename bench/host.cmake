# Whole-program benchmark: the host program measuring a file through the
# plug-in, beside a small libebur128 reference program measuring the same
# file. Run bench/host_vs_ebur128.sh <build dir>.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(LIBEBUR128 QUIET IMPORTED_TARGET libebur128)
endif()
if(LIBEBUR128_FOUND)
  add_executable(ebur128_ref ${CMAKE_CURRENT_LIST_DIR}/ebur128_ref.c)
  target_link_libraries(ebur128_ref PRIVATE PkgConfig::LIBEBUR128 m)
  target_compile_options(ebur128_ref PRIVATE -Wall -Wextra)
  set_target_properties(ebur128_ref PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
else()
  message(STATUS "libebur128 not found: the host benchmark's reference program is not built")
endif()
