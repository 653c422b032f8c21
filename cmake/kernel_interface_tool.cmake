# The program kernel_interface's use of the interface's functions (kernel_interface.cmake), so
# that it prints and checks the very interface that configure checks, each array's port of the
# kind that INTERFACE (every array's) and PORTS (ARRAY=KIND;...) give, as add_kernel_cosim's do:
#   cmake -DDECLARATION=def_file -DKERNEL=name -DMODULE=module -DREAD_LATENCY=cycles -DOUTPUT=file
#         [-DINTERFACE=kind] [-DPORTS=ARRAY=KIND;...] -P kernel_interface_tool.cmake
#     writes the skeleton (kernel_interface_skeleton) to OUTPUT;
#   cmake -DDECLARATION=def_file -DKERNEL=name -DCHECK=file;... [-DTOP=module] -DREAD_LATENCY=cycles
#         [-DINTERFACE=kind] [-DPORTS=ARRAY=KIND;...]
#         -DVERILATOR_BIN=verilator -DWORK=folder -DOUTPUT=file -P kernel_interface_tool.cmake
#     checks the circuit of those sources (kernel_interface_verify, in WORK) and writes to OUTPUT
#     one line, "has TOP", "mismatch" or "trouble", then for the last two what is wrong.
# Port kinds that cannot be (an array that the kernel has not, a stream of an array read and
# written) write "trouble" and what is wrong to OUTPUT in either case.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/kernel_interface.cmake)

kernel_interface_port_kinds(DECLARATION "${DECLARATION}" INTERFACE "${INTERFACE}"
                            PORTS ${PORTS} OUT port_kinds OUT_ERROR refused)
if(refused)
  file(WRITE "${OUTPUT}" "trouble\n${refused}\n")
  return()
endif()
if(NOT DEFINED CHECK)
  kernel_interface_skeleton(DECLARATION "${DECLARATION}" KERNEL "${KERNEL}" MODULE "${MODULE}"
                            READ_LATENCY ${READ_LATENCY} PORTS "${port_kinds}" OUT text)
  file(WRITE "${OUTPUT}" "${text}")
  return()
endif()

list(JOIN CHECK ", " who)
kernel_interface_verify(WHO "${who}" TOP "${TOP}" SOURCES ${CHECK} READ_LATENCY ${READ_LATENCY}
                        DECLARATION "${DECLARATION}" PORTS "${port_kinds}" WORK "${WORK}"
                        OUT_PARAMETERS parameters OUT_ERROR error OUT_MISMATCH mismatch OUT_TOP top)
if(NOT error)
  file(WRITE "${OUTPUT}" "has ${top}\n")
elseif(mismatch)
  file(WRITE "${OUTPUT}" "mismatch\n${error}\n")
else()
  file(WRITE "${OUTPUT}" "trouble\n${error}\n")
endif()
