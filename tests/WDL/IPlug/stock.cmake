# Tests of the stock controls and the monospaced bitmap text, on the
# headless surface.
qlm_add_gtest(iplug_stock_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/stock/StockBitmapControlsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/stock/StockTextControlsTest.cpp
  LIBS iplug_graphics qlm_test_plug)
