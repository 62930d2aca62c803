# iplug_core: the plug-in core. Links the WDL stand-in only; it reaches the
# graphics objects through IPlugGUILink, so nothing here needs graphics.
add_library(iplug_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/IPlugStructs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IParam.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IPlugBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IPlugBase_Audio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IPlugBase_Params.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IPlugBase_Files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Hosts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Log.cpp
)
target_link_libraries(iplug_core PUBLIC wdl_standin PRIVATE qlm_warnings)
