# Tests of the plug-in class: parameter reactions, the measurement reset and
# the audio road, driven through a scripted transport.
if(TARGET qlm_meter)
  qlm_add_gtest(qlm_meter_tests
    SOURCES
      ${CMAKE_CURRENT_SOURCE_DIR}/MeterFixture.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/ParameterReactionsTest.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/ResetMeasurementTest.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/AudioRoadTest.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/FactoryTest.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/InterfaceTest.cpp
    LIBS qlm_meter qlm_test_interface)
  # The window pictures are drawn with the interface font, found as the
  # plug-in finds it: in the resources folder of its bundle.
  set(QLM_INTERFACE_TEST_BUNDLE ${CMAKE_CURRENT_BINARY_DIR}/interface-test-bundle)
  configure_file(/usr/share/fonts/truetype/lato/Lato-Regular.ttf
    ${QLM_INTERFACE_TEST_BUNDLE}/Resources/Lato.ttf COPYONLY)
  target_compile_definitions(qlm_meter_tests PRIVATE QLM_TEST_BUNDLE="${QLM_INTERFACE_TEST_BUNDLE}")
endif()

# Counts the allocations of the audio road: a binary of its own, as it
# replaces the program's operator new and delete.
if(TARGET qlm_meter)
  qlm_add_gtest(qlm_meter_audio_allocations_tests
    SOURCES
      ${CMAKE_CURRENT_SOURCE_DIR}/MeterFixture.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/AudioThreadAllocationsTest.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/StreamRateAllocationsTest.cpp
    LIBS qlm_meter qlm_test_interface)
endif()

# Cross-thread behaviour, also run under ThreadSanitizer.
if(TARGET qlm_meter)
  qlm_add_gtest(qlm_meter_thread_tests
    SOURCES
      ${CMAKE_CURRENT_SOURCE_DIR}/MeterFixture.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/ThreadsTest.cpp
    LIBS qlm_meter qlm_test_interface
    LABELS threads)
endif()

# Hosts that render on a pool of threads, and memory running short on the
# other threads: counts what the rendering threads allocate and makes other
# threads' allocations fail, so a binary of its own, as it replaces the
# program's operator new and delete; also run under ThreadSanitizer.
if(TARGET qlm_meter)
  qlm_add_gtest(qlm_meter_pool_tests
    SOURCES
      ${CMAKE_CURRENT_SOURCE_DIR}/MeterFixture.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/WorkerPoolTest.cpp
    LIBS qlm_meter qlm_test_interface
    LABELS threads)
endif()

# The saved state, with the host program's reader of it; saving and restoring
# while the audio road measures runs under ThreadSanitizer too.
if(TARGET qlm_meter AND TARGET qlm_host_lib)
  qlm_add_gtest(qlm_state_chunk_tests
    SOURCES
      ${CMAKE_CURRENT_SOURCE_DIR}/MeterFixture.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/StateChunkTest.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/MeterUnitStateTest.cpp
    LIBS qlm_meter qlm_host_lib qlm_test_interface
    LABELS threads)
endif()

# The meter as a host drives it through its component entry and its window.
if(TARGET qlm_meter AND TARGET qlm_host_lib)
  qlm_add_gtest(qlm_meter_unit_tests
    SOURCES
      ${CMAKE_CURRENT_SOURCE_DIR}/MeterUnitReopenTest.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/MeterUnitTransportTest.cpp
    LIBS qlm_meter qlm_host_lib qlm_test_interface)
endif()

# The history displays against reference pictures, drawn with the interface
# font from the same test bundle.
if(TARGET qlm_meter)
  qlm_add_gtest(qlm_history_picture_tests
    SOURCES
      ${CMAKE_CURRENT_SOURCE_DIR}/pictures/HistoryWindow.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/pictures/HistoryPicturesTest.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/pictures/TickedPicturesTest.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/pictures/SteadyHistoryPicturesTest.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/pictures/TruePeakBandPicturesTest.cpp
    LIBS qlm_meter)
  target_compile_definitions(qlm_history_picture_tests PRIVATE
    QLM_TEST_BUNDLE="${CMAKE_CURRENT_BINARY_DIR}/interface-test-bundle"
    QLM_REFERENCE_PICTURES="${CMAKE_CURRENT_SOURCE_DIR}/pictures/reference")
endif()
