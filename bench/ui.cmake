# Whole-window drawing with a long history: bench/ui_bench prints one
# redraw_ms line per case (full redraw and steady tick).
if(TARGET qlm_meter)
  set(QLM_BENCH_BUNDLE ${CMAKE_CURRENT_BINARY_DIR}/ui-bench-bundle)
  configure_file(/usr/share/fonts/truetype/lato/Lato-Regular.ttf ${QLM_BENCH_BUNDLE}/Resources/Lato.ttf COPYONLY)
  add_executable(ui_bench ${CMAKE_CURRENT_LIST_DIR}/ui_bench.cpp
    ${PROJECT_SOURCE_DIR}/tests/Projects/Quorvel_Loudness_Meter/pictures/HistoryWindow.cpp)
  target_link_libraries(ui_bench PRIVATE qlm_meter qlm_warnings)
  target_compile_definitions(ui_bench PRIVATE QLM_BENCH_BUNDLE="${QLM_BENCH_BUNDLE}")
  set_target_properties(ui_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
