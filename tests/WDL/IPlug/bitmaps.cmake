# Tests of the bitmap loading, rescaling, bitmap drawing and cached-font
# text of the interface surface, on the headless surface. Each case runs in
# its own process under ctest, so the process-wide caches start empty.
qlm_add_gtest(iplug_bitmaps_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/bitmaps/ResizeBilinearTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bitmaps/BitmapCacheTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bitmaps/BitmapDrawingTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bitmaps/TextTest.cpp
  LIBS iplug_graphics)
