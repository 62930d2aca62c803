# Tests of the bitmap loading, rescaling, bitmap drawing and cached-font
# text of the interface surface, on the headless surface. The caches are
# process-wide: each case loads resource ids of its own, so the cases meet
# nothing another left behind when the binary runs whole.
qlm_add_gtest(iplug_bitmaps_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/bitmaps/ResizeBilinearTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bitmaps/BitmapCacheTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bitmaps/BitmapDrawingTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bitmaps/TextTest.cpp
  LIBS iplug_graphics)
