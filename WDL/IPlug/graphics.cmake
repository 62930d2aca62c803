# iplug_graphics: the graphics framework and the cairo layer. Sources are
# collected by name so the framework's parts can be added file by file.
file(GLOB IPLUG_GRAPHICS_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/IGraphics*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/IControl*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/IPopupMenu*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/IPlugGUIResize*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/IBitmapMonoText*.cpp
  ${PROJECT_SOURCE_DIR}/QCAIRO/*.cpp
)
if(IPLUG_GRAPHICS_SOURCES)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo cairo-ft)
  find_package(Freetype REQUIRED)
  add_library(iplug_graphics STATIC ${IPLUG_GRAPHICS_SOURCES})
  target_link_libraries(iplug_graphics
    PUBLIC iplug_core lice_standin swell_standin macos_services PkgConfig::CAIRO Freetype::Freetype
    PRIVATE qlm_warnings)
endif()
