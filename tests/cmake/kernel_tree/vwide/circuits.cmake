# vwide's circuits, read by the harness's folder once the harness exists:
#   cosim_vwide         one element a cycle (as designed)
#   cosim_vwide_broken  takes octets as unsigned in the products: wrong where an octet is negative
add_kernel_cosim(NAME cosim_vwide KERNEL vwide TOP vwide_core SOURCES ${CMAKE_CURRENT_LIST_DIR}/vwide_core.sv
                 PARAMETERS FAULT=0 NO_TESTS)
add_kernel_cosim(NAME cosim_vwide_broken KERNEL vwide TOP vwide_core SOURCES ${CMAKE_CURRENT_LIST_DIR}/vwide_core.sv
                 PARAMETERS FAULT=1 NO_TESTS EXPECT_FAILURE)
