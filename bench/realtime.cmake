# Whole-program run: block times of the audio road while another thread does
# each host action, the memory of a far jump, and the road against the engine.
if(TARGET qlm_meter)
  add_executable(realtime_bench ${CMAKE_CURRENT_LIST_DIR}/realtime_bench.cpp)
  target_link_libraries(realtime_bench PRIVATE qlm_meter qlm_warnings)
  set_target_properties(realtime_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
