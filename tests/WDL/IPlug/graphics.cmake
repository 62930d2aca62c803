# Tests of the interface surface, its input dispatch, the control base and
# the pop-up menu, on the headless surface.
qlm_add_gtest(iplug_graphics_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/graphics/IGraphicsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/graphics/IGraphicsScaledTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/graphics/IGraphicsInputTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/graphics/IControlTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/graphics/IPopupMenuTest.cpp
  LIBS iplug_graphics qlm_test_plug)

# Cross-thread use of the controls; also run under ThreadSanitizer.
qlm_add_gtest(iplug_graphics_thread_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/graphics/ControlThreadsTest.cpp
  LIBS iplug_graphics qlm_test_plug
  LABELS threads)
