# Tests of interface scaling: the settings file, the handle, window sizes,
# the restored state, layouts and control groups, on the headless surface.
# Process-wide state (last applied scale, default layout, current folder)
# starts fresh with each test's interfaces and is put back after them.
qlm_add_gtest(iplug_guiresize_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/guiresize/SettingsFileTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/guiresize/GUIResizeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/guiresize/LayoutTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/guiresize/ControlGroupTest.cpp
  LIBS iplug_graphics qlm_test_interface)

# The instance lock around the hidden state parameters, also under
# ThreadSanitizer.
qlm_add_gtest(iplug_guiresize_lock_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/guiresize/GUIResizeLockTest.cpp
  LIBS iplug_graphics qlm_test_interface
  LABELS threads)
