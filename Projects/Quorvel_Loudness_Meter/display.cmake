# qlm_interface: the meter's interface objects: the history display (view
# state, resampling, array paths, graph, time labels, overview strip) and the
# meters, scales, readouts, distribution display, selectors, switches, value
# knobs and panels. Collected by name so each object can land file by file.
file(GLOB QLM_INTERFACE_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/Quorvel_DisplayProperties*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Quorvel_Resampler2*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/QuorvelCairoArrayPath*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Quorvel_Logger*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Quorvel_Objects*.cpp
)
if(QLM_INTERFACE_SOURCES)
  add_library(qlm_interface STATIC ${QLM_INTERFACE_SOURCES})
  target_link_libraries(qlm_interface PUBLIC qlm_engine iplug_graphics PRIVATE qlm_warnings)
endif()
