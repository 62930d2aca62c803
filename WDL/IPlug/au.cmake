# iplug_au: the AudioUnit binding. A leaf: it stands on the core, the
# graphics framework (only through IGraphics' virtual calls and the GUI
# link) and the macOS services stand-in, and nothing but the plug-in
# module and its tests stand on it.
add_library(iplug_au STATIC
  ${CMAKE_CURRENT_LIST_DIR}/IPlugAU.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IPlugAU_Properties.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IPlugAU_Render.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IPlugAU_State.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IPlugAU_MIDIOutput.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IPlugAU_ViewFactory.cpp
)
target_link_libraries(iplug_au PUBLIC iplug_core macos_services PRIVATE qlm_warnings)
if(TARGET iplug_graphics)
  target_link_libraries(iplug_au PUBLIC iplug_graphics)
endif()
