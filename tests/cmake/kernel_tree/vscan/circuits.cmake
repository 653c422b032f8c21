# vscan's circuits, read by the harness's folder once the harness exists:
#   cosim_vscan         scans the steps into its scratch memory, then sums it back (as designed)
#   cosim_vscan_broken  drives spread one more than it is
add_kernel_cosim(NAME cosim_vscan KERNEL vscan TOP vscan_core SOURCES ${CMAKE_CURRENT_LIST_DIR}/vscan_core.sv
                 PARAMETERS FAULT=0 NO_TESTS)
add_kernel_cosim(NAME cosim_vscan_broken KERNEL vscan TOP vscan_core SOURCES ${CMAKE_CURRENT_LIST_DIR}/vscan_core.sv
                 PARAMETERS FAULT=1 NO_TESTS EXPECT_FAILURE)
