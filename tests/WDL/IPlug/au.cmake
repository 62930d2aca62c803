# Tests of the AudioUnit binding, on a small test plug-in registered with the
# Component Manager stand-in and driven through the host-side client calls.
if(TARGET iplug_au)
  qlm_add_gtest(iplug_au_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/au/AUTestUnit.cpp
      ${CMAKE_CURRENT_LIST_DIR}/au/AUEntryTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/au/AUPropertiesTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/au/AURenderTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/au/AUStateTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/au/AUHostTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/au/AUConnectionsTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/au/AUWindowCloseTest.cpp
    LIBS iplug_au)
endif()

# Rendering beside host calls on another thread (also run under ThreadSanitizer).
if(TARGET iplug_au)
  qlm_add_gtest(iplug_au_thread_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/au/AUTestUnit.cpp
      ${CMAKE_CURRENT_LIST_DIR}/au/AUThreadsTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/au/AUParkedSetsTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/au/DeferredParamSetsTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/au/AUWindowTimerTest.cpp
    LIBS iplug_au
    LABELS threads)
endif()
