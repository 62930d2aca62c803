# Tests of the plug-in core. They link iplug_core only: the interface
# objects are reached through a fake IPlugGUILink.
qlm_add_gtest(iplug_core_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/IParamTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IPlugStructsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ByteChunkTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HostsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IPlugBaseTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IPlugBaseAudioTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IPlugBaseParamsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IPlugBaseFilesTest.cpp
  LIBS iplug_core qlm_test_plug)
