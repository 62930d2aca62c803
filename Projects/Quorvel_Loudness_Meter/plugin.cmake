# The loadable module: the meter with its two exported entries, assembled
# into a bundle folder (manifest, module, Resources/Lato.ttf) that the host
# program loads by path. Only the two entries are exported.
if(TARGET qlm_meter AND COMMAND qlm_make_bundle)
  add_library(Quorvel_Loudness_Meter MODULE ${CMAKE_CURRENT_SOURCE_DIR}/Quorvel_Loudness_Meter_Entry.cpp)
  target_link_libraries(Quorvel_Loudness_Meter PRIVATE qlm_meter qlm_warnings)
  qlm_make_bundle(Quorvel_Loudness_Meter DIR ${QLM_PLUGIN_BUNDLE_DIR}
    IDENTIFIER com.quorvel.audiounit.Quorvel_Loudness_Meter
    TYPE aufx SUBTYPE QLMt MANUFACTURER Qrvl
    NAME "Quorvel Loudness Meter BETA"
    ENTRY Quorvel_Loudness_Meter_Entry
    VIEW_ENTRY Quorvel_Loudness_Meter_ViewEntry)
endif()
