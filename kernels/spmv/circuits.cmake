# spmv's circuits, which the harness's folder (cosim/CMakeLists.txt) reads once the harness exists,
# in the project's own build alone (own_tests: NO_TESTS where its tests are not built):
#   cosim_spmv         a pipelined multiply-accumulate (as designed); qualified by 100 of its
#                      mutants (cosim_spmv.qualify)
#   cosim_spmv_broken  writes an empty row after a non-empty one with the stale sum, the fault that
#                      the suite catches
set(SPMV_SOURCES ${CMAKE_CURRENT_LIST_DIR}/spmv_core.sv)
add_kernel_cosim(NAME cosim_spmv KERNEL spmv TOP spmv_core SOURCES ${SPMV_SOURCES} PARAMETERS FAULT=0
                 QUALIFY MUTANTS 100 TIME_LIMIT 60 LATENCY_BUDGET "n + 502" VERILATOR_ARGS -Wall ${own_tests})
add_kernel_cosim(NAME cosim_spmv_broken KERNEL spmv TOP spmv_core SOURCES ${SPMV_SOURCES} PARAMETERS FAULT=1
                 VERILATOR_ARGS -Wall NO_TESTS EXPECT_FAILURE)
# The GTKWave save file of these circuits' waveforms, beside their harnesses.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/spmv.gtkw DESTINATION bin)
