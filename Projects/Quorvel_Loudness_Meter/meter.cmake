# qlm_meter: the plug-in class with its parameters, interface construction,
# audio road, saved state and factory functions. The component entries live
# in the loadable module (plugin.cmake), so they are left out here.
file(GLOB QLM_METER_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/Quorvel_Loudness_Meter*.cpp)
list(FILTER QLM_METER_SOURCES EXCLUDE REGEX "Quorvel_Loudness_Meter_Entry\\.cpp$")

add_library(qlm_meter STATIC ${QLM_METER_SOURCES})
target_link_libraries(qlm_meter PUBLIC qlm_engine qlm_interface iplug_au PRIVATE qlm_warnings)
