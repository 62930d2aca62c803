# Tests of the history graph, its time labels and its overview strip:
# geometry as plain functions, then drawing and mouse input on the headless
# surface. The drawing tests need the interface font beside the binary.
set(QLM_LOGGER_TEST_DIR ${CMAKE_CURRENT_LIST_DIR}/logger)
if(TARGET qlm_interface)
  set(QLM_LOGGER_FONT ${CMAKE_CURRENT_BINARY_DIR}/logger_resources/Lato.ttf)
  add_custom_command(OUTPUT ${QLM_LOGGER_FONT}
    COMMAND ${CMAKE_COMMAND} -E copy /usr/share/fonts/truetype/lato/Lato-Regular.ttf ${QLM_LOGGER_FONT}
    DEPENDS /usr/share/fonts/truetype/lato/Lato-Regular.ttf)
  add_custom_target(qlm_logger_test_font DEPENDS ${QLM_LOGGER_FONT})

  qlm_add_gtest(qlm_logger_tests
    SOURCES
      ${QLM_LOGGER_TEST_DIR}/TimeTextTest.cpp
      ${QLM_LOGGER_TEST_DIR}/GraphGeometryTest.cpp
      ${QLM_LOGGER_TEST_DIR}/StripGeometryTest.cpp
      ${QLM_LOGGER_TEST_DIR}/ColumnsTest.cpp
      ${QLM_LOGGER_TEST_DIR}/SplitPaintTest.cpp
      ${QLM_LOGGER_TEST_DIR}/LoggerInterfaceTest.cpp
    LIBS qlm_interface qlm_test_interface)
  qlm_add_gtest(qlm_logger_thread_tests
    SOURCES ${QLM_LOGGER_TEST_DIR}/LoggerThreadsTest.cpp
    LIBS qlm_interface qlm_test_interface
    LABELS threads)
  foreach(target qlm_logger_tests qlm_logger_thread_tests)
    add_dependencies(${target} qlm_logger_test_font)
    target_compile_definitions(${target} PRIVATE QLM_LOGGER_FONT="${QLM_LOGGER_FONT}")
  endforeach()
endif()
