# kernel_declaration_read on typed.def gives each port's type and each output's rule, on shaped.def
# each array's extents and length, on written_scalars.def its scalar outputs, result type and
# scratch array, as the C++ expansion does (kernel_declaration_test), and stops on an unknown type,
# too many extents or a scalar both read and written. Run with -DSOURCE=the
# project's source directory; a mismatch ends it with an error.
include(${SOURCE}/cmake/kernel_declaration.cmake)
set(def ${SOURCE}/tests/recording/declarations)
if(MODE STREQUAL "refused")
  kernel_declaration_read(FILE ${def}/${REFUSED}.def PREFIX k)
  return()
endif()
kernel_declaration_read(FILE ${def}/typed.def PREFIX k)
set(found "${k_ARRAYS} | ${k_SCALARS} | ${k_RESULT}")
foreach(a IN LISTS k_ARRAYS)
  string(APPEND found " | ${a} ${k_ARRAY_${a}_DIRECTION} ${k_ARRAY_${a}_TYPE} ${k_ARRAY_${a}_LENGTH} ${k_COMPARE_${a}}")
endforeach()
foreach(s IN LISTS k_SCALARS)
  string(APPEND found " | ${s} ${k_SCALAR_${s}_TYPE}")
endforeach()
set(expected "samples;counts;weights;sums;totals | scale;n | status | samples in uint8 8  | counts inout int32 9  | weights in double 8  | sums out float 16 ulp;4 | totals out double 8 rel;1e-9 | scale int64 | n int32")
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "read:\n  ${found}\nexpected:\n  ${expected}")
endif()

# shaped.def: arrays of several dimensions, the type given or left out (a first argument that no
# constant names is a type), each with its extents, their product as its length.
kernel_declaration_read(FILE ${def}/shaped.def PREFIX s)
set(found "${s_ARRAYS}")
foreach(a IN LISTS s_ARRAYS)
  string(APPEND found " | ${a} ${s_ARRAY_${a}_TYPE} ${s_ARRAY_${a}_LENGTH} [${s_ARRAY_${a}_DIMENSIONS}] ${s_ARRAY_${a}_EXPRESSION}")
endforeach()
set(expected "m1;grid;line;cube;ids;prod;weights | m1 double 15 [3;5] ROWS * COLS | grid int32 384 [128;3] 128 * ROWS | line uint8 4 [] ROWS + 1 | cube int32 24 [2;3;4] 2 * 3 * (COLS - 1) | ids int32 30 [3;10] ROWS * (2 * COLS) | prod double 15 [3;5] ROWS * COLS | weights int32 8 [] (ROWS + 1) * 2")
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "read:\n  ${found}\nexpected:\n  ${expected}")
endif()

# written_scalars.def: scalar outputs apart from the inputs, a typed result, a scratch array.
kernel_declaration_read(FILE ${def}/written_scalars.def PREFIX w)
set(found "${w_ARRAYS} | ${w_SCALARS} | ${w_SCALAR_OUTPUTS} | ${w_RESULT} ${w_RESULT_TYPE} | work ${w_ARRAY_work_DIRECTION} ${w_ARRAY_work_TYPE}")
foreach(s IN LISTS w_SCALARS w_SCALAR_OUTPUTS)
  string(APPEND found " | ${s} ${w_SCALAR_${s}_TYPE} ${w_COMPARE_${s}}")
endforeach()
set(expected "steps;work | bias | spread;ratio | mean double | work scratch int64 | bias int8  | spread uint16  | ratio float ulp;2")
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "read:\n  ${found}\nexpected:\n  ${expected}")
endif()
# typed.def's result, of no declared type, is int32.
if(NOT k_RESULT_TYPE STREQUAL "int32" OR k_SCALAR_OUTPUTS)
  message(FATAL_ERROR "typed.def: result type '${k_RESULT_TYPE}', scalar outputs '${k_SCALAR_OUTPUTS}'")
endif()

foreach(refusal "unknown_type;samples's element type int7 is none of int8, int16, "
                "five_extents;block has 5 extents, not one to four"
                "inout_scalar;a line of no known form: KERNEL_SCALAR\\(level, inout\\)")
  list(GET refusal 0 file)
  list(GET refusal 1 reason)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE=${SOURCE} -DMODE=refused -DREFUSED=${file} -P ${CMAKE_CURRENT_LIST_FILE}
                  RESULT_VARIABLE status ERROR_VARIABLE error)
  string(REGEX REPLACE "[ \n]+" " " error "${error}")
  if(status EQUAL 0 OR NOT error MATCHES "${reason}")
    message(FATAL_ERROR "${file}.def was not refused as expected (status ${status}): ${error}")
  endif()
endforeach()
