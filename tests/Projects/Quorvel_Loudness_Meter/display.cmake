# Tests of the interface's base objects: history view state, resampling,
# array paths, the meter bar and marker, labels, and the dB scale. The drawing
# tests need the interface font beside the binary.
set(QLM_DISPLAY_TEST_DIR ${CMAKE_CURRENT_LIST_DIR}/display)
if(TARGET qlm_interface)
  set(QLM_DISPLAY_FONT ${CMAKE_CURRENT_BINARY_DIR}/display_resources/Lato.ttf)
  add_custom_command(OUTPUT ${QLM_DISPLAY_FONT}
    COMMAND ${CMAKE_COMMAND} -E copy /usr/share/fonts/truetype/lato/Lato-Regular.ttf ${QLM_DISPLAY_FONT}
    DEPENDS /usr/share/fonts/truetype/lato/Lato-Regular.ttf)
  add_custom_target(qlm_display_test_font DEPENDS ${QLM_DISPLAY_FONT})

  qlm_add_gtest(qlm_display_tests
    SOURCES
      ${QLM_DISPLAY_TEST_DIR}/ResamplerTest.cpp
      ${QLM_DISPLAY_TEST_DIR}/ArrayPathTest.cpp
      ${QLM_DISPLAY_TEST_DIR}/DisplayPropertiesTest.cpp
      ${QLM_DISPLAY_TEST_DIR}/MeterObjectsTest.cpp
      ${QLM_DISPLAY_TEST_DIR}/ScaleTest.cpp
    LIBS qlm_interface qlm_test_interface)
  add_dependencies(qlm_display_tests qlm_display_test_font)
  target_compile_definitions(qlm_display_tests PRIVATE QLM_DISPLAY_FONT="${QLM_DISPLAY_FONT}")

  qlm_add_gtest(qlm_display_threads_tests
    SOURCES ${QLM_DISPLAY_TEST_DIR}/DisplayThreadsTest.cpp
    LIBS qlm_interface qlm_test_interface
    LABELS threads)
  target_compile_definitions(qlm_display_threads_tests PRIVATE QLM_DISPLAY_FONT="${QLM_DISPLAY_FONT}")
endif()
