# Tests of the loudness engine.
set(QLM_ENGINE_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
qlm_add_gtest(qlm_engine_tests
  SOURCES
    ${QLM_ENGINE_TEST_DIR}/DspBlocksTest.cpp
    ${QLM_ENGINE_TEST_DIR}/ConformanceTest.cpp
    ${QLM_ENGINE_TEST_DIR}/GatingTest.cpp
    ${QLM_ENGINE_TEST_DIR}/BlownUpInputTest.cpp
    ${QLM_ENGINE_TEST_DIR}/VectorUnitTest.cpp
    ${QLM_ENGINE_TEST_DIR}/LevelsTest.cpp
    ${QLM_ENGINE_TEST_DIR}/HistoryTest.cpp
    ${QLM_ENGINE_TEST_DIR}/HistorySummaryTest.cpp
    ${QLM_ENGINE_TEST_DIR}/HistoryStoreTest.cpp
    ${QLM_ENGINE_TEST_DIR}/LargePagesTest.cpp
    ${QLM_ENGINE_TEST_DIR}/BlockPoolTest.cpp
    ${QLM_ENGINE_TEST_DIR}/EngineChangesTest.cpp
    ${QLM_ENGINE_TEST_DIR}/ResetAtOnceTest.cpp
    ${QLM_ENGINE_TEST_DIR}/TimeInfoTest.cpp
  LIBS qlm_engine qlm_test_plug)
qlm_add_gtest(qlm_engine_handover_tests
  SOURCES
    ${QLM_ENGINE_TEST_DIR}/HandoverStressTest.cpp
    ${QLM_ENGINE_TEST_DIR}/ParallelTasksTest.cpp
    ${QLM_ENGINE_TEST_DIR}/HousekeeperTest.cpp
  LIBS qlm_engine qlm_test_plug
  LABELS threads)
# Counts the frees of the audio thread: a binary of its own, as it replaces
# the program's operator new and delete.
qlm_add_gtest(qlm_engine_audio_frees_tests
  SOURCES ${QLM_ENGINE_TEST_DIR}/AudioThreadFreesTest.cpp
  LIBS qlm_engine)
