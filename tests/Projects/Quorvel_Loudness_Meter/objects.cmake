# Tests of the meter's controls: readouts, selectors, switches, value knobs,
# panels and the distribution display, on the headless surface with the
# interface font beside the test binary.
if(TARGET qlm_interface)
  set(QLM_OBJECTS_FONT ${CMAKE_CURRENT_BINARY_DIR}/objects-resources/Lato.ttf)
  add_custom_command(OUTPUT ${QLM_OBJECTS_FONT}
    COMMAND ${CMAKE_COMMAND} -E copy /usr/share/fonts/truetype/lato/Lato-Regular.ttf ${QLM_OBJECTS_FONT}
    DEPENDS /usr/share/fonts/truetype/lato/Lato-Regular.ttf)
  add_custom_target(qlm_objects_test_font DEPENDS ${QLM_OBJECTS_FONT})

  file(GLOB QLM_OBJECTS_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/objects/*Test.cpp)
  qlm_add_gtest(qlm_objects_tests
    SOURCES ${QLM_OBJECTS_TEST_SOURCES}
    LIBS qlm_interface qlm_test_interface)
  add_dependencies(qlm_objects_tests qlm_objects_test_font)
  target_compile_definitions(qlm_objects_tests PRIVATE QLM_TEST_FONT="${QLM_OBJECTS_FONT}")
endif()

# Controls written by the audio road while the interface clicks and draws;
# also run under ThreadSanitizer.
if(TARGET qlm_interface)
  qlm_add_gtest(qlm_objects_thread_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/objects/ObjectsThreads.cpp
    LIBS qlm_interface qlm_test_interface
    LABELS threads)
  add_dependencies(qlm_objects_thread_tests qlm_objects_test_font)
  target_compile_definitions(qlm_objects_thread_tests PRIVATE QLM_TEST_FONT="${QLM_OBJECTS_FONT}")
endif()
