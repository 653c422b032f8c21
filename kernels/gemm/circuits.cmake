# gemm's circuits, which the harness's folder (cosim/CMakeLists.txt) reads once the harness exists,
# in the project's own build alone (own_tests: NO_TESTS where its tests are not built). A call is
# N^3 = 262144 multiply-adds, a cycle each (about 15 ms simulated): each circuit's tests record 2
# calls of a class (the suite's plan), with one seed.
#   cosim_gemm         one multiply-add a cycle in the kernel's order (as designed)
#   cosim_gemm_pairs   the same products in two interleaved partial sums, added at the end: equal
#                      to the kernel within 16 ULP where the sums do not cancel (within 11 ULP
#                      over 1000 calls of positive, 4 seeds), so tested on the classes without
#                      cancellation alone, and not in the regression, whose suite cancels
#   cosim_gemm_broken  drops the last product of each row's last element, which the suite catches
#                      (tested by tests/kernels/gemm; not in the regression, where shrinking it
#                      would take its whole time limit under a sanitizer)
set(GEMM_SOURCES ${CMAKE_CURRENT_LIST_DIR}/gemm_core.sv)
# The regression records the suite's plan once (cmake/kernel_regress.cmake), not 15 calls.
set_property(GLOBAL PROPERTY KERNEL_REGRESS_CALLS_gemm 2)
add_kernel_cosim(NAME cosim_gemm KERNEL gemm TOP gemm_core SOURCES ${GEMM_SOURCES} PARAMETERS PARTIAL_SUMS=1 FAULT=0
                 LATENCY_BUDGET 64*n+8 SEEDS 1 CALLS 2 ${own_tests})
add_kernel_cosim(NAME cosim_gemm_pairs KERNEL gemm TOP gemm_core SOURCES ${GEMM_SOURCES}
                 PARAMETERS PARTIAL_SUMS=2 FAULT=0 COMPARE prod=ulp:16 LATENCY_BUDGET 64*n+8
                 CLASSES zeros identity positive SEEDS 1 CALLS 2 NO_LINT NO_REGRESS ${own_tests})
add_kernel_cosim(NAME cosim_gemm_broken KERNEL gemm TOP gemm_core SOURCES ${GEMM_SOURCES} PARAMETERS PARTIAL_SUMS=1 FAULT=1
                 NO_TESTS NO_REGRESS EXPECT_FAILURE)
# The GTKWave save file of these circuits' waveforms, beside their harnesses.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/gemm.gtkw DESTINATION bin)
