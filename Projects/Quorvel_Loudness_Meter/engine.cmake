# qlm_engine: the loudness engine (K-weighting, true peak, gating, histories,
# transport). Links the plug-in core only; nothing from graphics.
add_library(qlm_engine STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Quorvel_Recalculate_Biquad_coeff.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Quorvel_VectorUnit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Quorvel_True_Peak.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Quorvel_Filters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Quorvel_LargePages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Quorvel_ParallelTasks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Quorvel_Housekeeper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Quorvel_Gating.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Quorvel_DSP.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Quorvel_TimeInfo.cpp
)
target_link_libraries(qlm_engine PUBLIC iplug_core PRIVATE qlm_warnings)
# The block paths are checked bit for bit against the per-sample reference:
# no fused multiply-add in either, whatever instruction set a kernel targets.
target_compile_options(qlm_engine PRIVATE -ffp-contract=off)
# Vector-typed helpers never cross the library's boundary, so the note that
# their calling convention changed in an old compiler release does not apply
# (an unoptimised build, which leaves some of them out of line, prints it).
target_compile_options(qlm_engine PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-psabi>)
# The block loops (energy sums, input checks) want the full vectoriser even
# in the default optimised build.
target_compile_options(qlm_engine PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O3>)
