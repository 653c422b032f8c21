# vadd's circuits, read by the harness's folder once the harness exists:
#   cosim_vadd         one element a cycle (as designed)
#   cosim_vadd_broken  writes a[i] | b[i] for the sum, wrong wherever both have a bit set
add_kernel_cosim(NAME cosim_vadd KERNEL vadd TOP vadd_core SOURCES ${CMAKE_CURRENT_LIST_DIR}/vadd_core.sv
                 PARAMETERS FAULT=0 NO_TESTS)
add_kernel_cosim(NAME cosim_vadd_broken KERNEL vadd TOP vadd_core SOURCES ${CMAKE_CURRENT_LIST_DIR}/vadd_core.sv
                 PARAMETERS FAULT=1 NO_TESTS EXPECT_FAILURE)
