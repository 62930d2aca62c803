# Saving and restoring the meter's state with a day of history, as a whole
# program: run build/bench/state_bench [HOURS].
if(TARGET qlm_meter AND TARGET qlm_host_lib)
  add_executable(state_bench ${CMAKE_CURRENT_LIST_DIR}/state_bench.cpp)
  target_link_libraries(state_bench PRIVATE qlm_meter qlm_host_lib qlm_warnings)
  set_target_properties(state_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
