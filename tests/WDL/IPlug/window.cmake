# Tests of the Cocoa window layer on the Cocoa stand-in: the surface, its
# view, menus, text entry and the host's way to the view.
if(TARGET iplug_graphics)
  qlm_add_gtest(iplug_window_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/window/CocoaCoordinatesTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/window/IGraphicsMacTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/window/CocoaViewTest.cpp
    LIBS iplug_graphics qlm_test_plug)
endif()

# The meter's view through the host-side client calls.
if(TARGET qlm_meter)
  qlm_add_gtest(iplug_window_host_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/window/ViewFactoryTest.cpp
    LIBS qlm_meter)
endif()

# The view's tick and drawing beside the audio road (also run under ThreadSanitizer).
if(TARGET iplug_graphics)
  qlm_add_gtest(iplug_window_thread_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/window/WindowThreadsTest.cpp
    LIBS iplug_graphics qlm_test_plug
    LABELS threads)
endif()
