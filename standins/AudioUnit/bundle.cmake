# qlm_make_bundle(<module target> DIR <bundle folder>
#                 IDENTIFIER <id> TYPE <code> SUBTYPE <code> MANUFACTURER <code>
#                 NAME <text> ENTRY <symbol> [VIEW_ENTRY <symbol>])
#
# Turns a MODULE library into a bundle folder that the host program loads:
#   <bundle folder>/Manifest.txt        key = value lines (see tools/BundleLoader.h)
#   <bundle folder>/<module file>       the module, copied after every build
#   <bundle folder>/Resources/Lato.ttf  the interface font
# Codes are four characters ("aufx") or numbers ("0x61756678"). The module
# exports only the named entries, which must have C linkage (extern "C").
#
# QLM_PLUGIN_BUNDLE_DIR is where the meter's bundle goes; the host program
# loads it from there when no other bundle is named.
set(QLM_PLUGIN_BUNDLE_DIR ${CMAKE_BINARY_DIR}/Quorvel_Loudness_Meter.component
    CACHE INTERNAL "Bundle folder of the meter plug-in")
set(QLM_BUNDLE_FONT /usr/share/fonts/truetype/lato/Lato-Regular.ttf
    CACHE FILEPATH "Font copied into every bundle's resources")

function(qlm_make_bundle target)
  cmake_parse_arguments(ARG "" "DIR;IDENTIFIER;TYPE;SUBTYPE;MANUFACTURER;NAME;ENTRY;VIEW_ENTRY" "" ${ARGN})
  foreach(required DIR IDENTIFIER TYPE SUBTYPE MANUFACTURER NAME ENTRY)
    if(NOT ARG_${required})
      message(FATAL_ERROR "qlm_make_bundle(${target}): ${required} is required")
    endif()
  endforeach()

  set(exports "${ARG_ENTRY};")
  if(ARG_VIEW_ENTRY)
    string(APPEND exports " ${ARG_VIEW_ENTRY};")
  endif()
  set(version_script ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports)
  file(WRITE ${version_script} "{\n  global: ${exports}\n  local: *;\n};\n")
  set_target_properties(${target} PROPERTIES PREFIX "" C_VISIBILITY_PRESET hidden
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
                        LINK_DEPENDS ${version_script})
  target_link_options(${target} PRIVATE "LINKER:--version-script=${version_script}")

  file(GENERATE OUTPUT ${ARG_DIR}/Manifest.txt CONTENT
"# Bundle manifest, read by the host program's loader.
identifier = ${ARG_IDENTIFIER}
type = ${ARG_TYPE}
subtype = ${ARG_SUBTYPE}
manufacturer = ${ARG_MANUFACTURER}
name = ${ARG_NAME}
module = $<TARGET_FILE_NAME:${target}>
entry = ${ARG_ENTRY}
view_entry = ${ARG_VIEW_ENTRY}
")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ARG_DIR}/Resources
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${target}> ${ARG_DIR}/
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QLM_BUNDLE_FONT} ${ARG_DIR}/Resources/Lato.ttf
    VERBATIM)
endfunction()
