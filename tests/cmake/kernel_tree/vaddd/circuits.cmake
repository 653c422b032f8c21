# vaddd's circuits, read by the harness's folder once the harness exists:
#   cosim_vaddd         one element a cycle (as designed)
#   cosim_vaddd_broken  writes the sum's bit pattern plus one: one unit in the last place off
add_kernel_cosim(NAME cosim_vaddd KERNEL vaddd TOP vaddd_core SOURCES ${CMAKE_CURRENT_LIST_DIR}/vaddd_core.sv
                 PARAMETERS FAULT=0 NO_TESTS)
add_kernel_cosim(NAME cosim_vaddd_broken KERNEL vaddd TOP vaddd_core SOURCES ${CMAKE_CURRENT_LIST_DIR}/vaddd_core.sv
                 PARAMETERS FAULT=1 NO_TESTS EXPECT_FAILURE)
