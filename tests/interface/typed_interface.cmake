# The interface of typed.def, a kernel of ports of several element types: each memory's words and
# each scalar as wide as the element type; its skeleton passes its own check, and the same
# circuit with a double memory's read data 32 bits wide is refused on that port. Run with
# -DSOURCE=the project's source directory -DWORK=an empty folder -DVERILATOR_BIN=verilator (and
# written_scalars.def below).
cmake_minimum_required(VERSION 3.25)
include(${SOURCE}/cmake/kernel_interface.cmake)
set(def ${SOURCE}/tests/recording/declarations/typed.def)
kernel_interface_ports(DECLARATION ${def} PREFIX k)
set(found)
list(LENGTH k_PORTS count)
math(EXPR last "${count} - 1")
foreach(at RANGE 0 ${last} 3)
  math(EXPR w "${at} + 2")
  list(GET k_PORTS ${at} port)
  list(GET k_PORTS ${w} width)
  if(port MATCHES "^i_(scale|n)$|_data$")
    string(APPEND found "${port} ${width};")
  endif()
endforeach()
set(expected "i_scale 64;i_n 32;i_samples_read_data 8;o_samples_write_data 8;i_counts_read_data 32;o_counts_write_data 32;i_weights_read_data 64;o_weights_write_data 64;i_sums_read_data 32;o_sums_write_data 32;i_totals_read_data 64;o_totals_write_data 64;")
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "widths:\n  ${found}\nexpected:\n  ${expected}")
endif()

kernel_interface_skeleton(DECLARATION ${def} KERNEL typed MODULE typed_core OUT text)
foreach(line "input  wire logic signed [63:0] i_scale"
             "    // weights: LENGTH = 8 words of double, 3-bit addresses, only read\n"
             "input  wire logic [7:0]         i_samples_read_data")
  string(FIND "${text}" "${line}" where)
  if(where EQUAL -1)
    message(FATAL_ERROR "the skeleton has no line '${line}':\n${text}")
  endif()
endforeach()
file(WRITE ${WORK}/typed_core.sv "${text}")
kernel_interface_verify(WHO typed_core SOURCES ${WORK}/typed_core.sv READ_LATENCY 1 DECLARATION ${def}
                        WORK ${WORK}/own OUT_PARAMETERS parameters OUT_ERROR error OUT_MISMATCH mismatch)
if(error)
  message(FATAL_ERROR "the skeleton fails its own check:\n${error}")
endif()
string(REPLACE "[63:0]        i_weights_read_data" "[31:0]        i_weights_read_data" narrow "${text}")
file(WRITE ${WORK}/narrow.sv "${narrow}")
kernel_interface_verify(WHO narrow SOURCES ${WORK}/narrow.sv READ_LATENCY 1 DECLARATION ${def}
                        WORK ${WORK}/narrow OUT_PARAMETERS parameters OUT_ERROR error OUT_MISMATCH mismatch)
if(NOT mismatch OR NOT error MATCHES "i_weights_read_data: 32 bits, the interface needs 64")
  message(FATAL_ERROR "a 32-bit double memory was not refused on its port: ${error}")
endif()

# written_scalars.def: done, then the double result and each scalar output as an output of its
# type's width (a signed type's signed), sampled at done; the scratch array a memory of its own;
# the skeleton passes its own check, and an o_spread of 32 bits is refused on that port.
set(def ${SOURCE}/tests/recording/declarations/written_scalars.def)
kernel_interface_ports(DECLARATION ${def} PREFIX w)
set(found)
list(LENGTH w_PORTS count)
math(EXPR last "${count} - 1")
foreach(at RANGE 0 ${last} 3)
  math(EXPR d "${at} + 1")
  math(EXPR w "${at} + 2")
  list(GET w_PORTS ${at} port)
  list(GET w_PORTS ${d} direction)
  list(GET w_PORTS ${w} width)
  if(NOT port MATCHES "^(i_clk|i_rst|i_start)$|_(en|addr)$")
    string(APPEND found "${port} ${direction} ${width};")
  endif()
endforeach()
set(expected "i_bias input 8;o_done output 1;o_mean output 64;o_spread output 16;o_ratio output 32;i_steps_read_data input 16;o_steps_write_data output 16;i_work_read_data input 64;o_work_write_data output 64;")
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "ports:\n  ${found}\nexpected:\n  ${expected}")
endif()
kernel_interface_skeleton(DECLARATION ${def} KERNEL written_scalars MODULE written_scalars_core OUT text)
foreach(line "output logic      [63:0]        o_mean,\n"
             "output logic      [15:0]        o_spread,\n"
             "// - o_spread: spread, written by the kernel, sampled in the cycle of done.\n"
             "    // work: STEPS = 4 words of int64, 2-bit addresses, the kernel's scratch"
             "// - A scratch memory is the kernel's working memory")
  string(FIND "${text}" "${line}" where)
  if(where EQUAL -1)
    message(FATAL_ERROR "the skeleton has no line '${line}':\n${text}")
  endif()
endforeach()
file(WRITE ${WORK}/written_scalars_core.sv "${text}")
kernel_interface_verify(WHO written_scalars_core SOURCES ${WORK}/written_scalars_core.sv READ_LATENCY 1
                        DECLARATION ${def} WORK ${WORK}/scalars OUT_PARAMETERS parameters OUT_ERROR error
                        OUT_MISMATCH mismatch)
if(error)
  message(FATAL_ERROR "the skeleton fails its own check:\n${error}")
endif()
string(REPLACE "[15:0]        o_spread" "[31:0]        o_spread" wide "${text}")
file(WRITE ${WORK}/wide.sv "${wide}")
kernel_interface_verify(WHO wide SOURCES ${WORK}/wide.sv READ_LATENCY 1 DECLARATION ${def}
                        WORK ${WORK}/wide OUT_PARAMETERS parameters OUT_ERROR error OUT_MISMATCH mismatch)
if(NOT mismatch OR NOT error MATCHES "o_spread: 32 bits, the interface needs 16")
  message(FATAL_ERROR "a 32-bit o_spread was not refused on its port: ${error}")
endif()
