# The demo: a verdict on the screen in one command. Records one call of record_stimuli's
# consecutive_bins class (samples that name the bin the sample before them wrote) into a fresh
# recording in WORK, co-simulates it on the project's circuit, which must come out equal, then on
# the broken one, which must be caught, and prints each verdict, the broken circuit's first
# difference, the path of its report and that of the failing call's repro set.
#   cmake -DWORK=dir -DRECORD_STIMULI=program -DCOSIM=harness -DBROKEN=harness [-DREADME=file]
#         -P this
# Stops with a failure (and everything the program printed) when a verdict is not the expected one.
# With README, it also fails unless the README shows what it printed: the first indented block
# after the README's line that runs the target (with WORK as ~/histogram/build/demo).

# Prints the lines of the variable `text` and adds them to `shown`.
macro(show)
  message("${text}")
  string(APPEND shown "${text}\n")
endmacro()

# Runs the command in WORK/work; sets `status` and `printed` (its
# stdout and stderr together) in the caller.
function(run_in_work)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${WORK}/work" RESULT_VARIABLE result
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(status "${result}" PARENT_SCOPE)
  set(printed "${out}" PARENT_SCOPE)
endfunction()

# The verdict of the harness's summary, the last line of TEXT (what follows its last ": "), into
# the caller's variable VAR.
function(verdict_of text var)
  string(STRIP "${text}" text)
  string(FIND "${text}" "\n" at REVERSE)
  math(EXPR at "${at} + 1")
  string(SUBSTRING "${text}" ${at} -1 line)
  string(FIND "${line}" ": " at REVERSE)
  math(EXPR at "${at} + 2")
  string(SUBSTRING "${line}" ${at} -1 verdict)
  set(${var} "${verdict}" PARENT_SCOPE)
endfunction()

foreach(variable WORK RECORD_STIMULI COSIM BROKEN)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "run_demo.cmake needs -D${variable}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/INPUT_VECTORS" "${WORK}/C_OUT" "${WORK}/work")
run_in_work("${RECORD_STIMULI}" consecutive_bins 1)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "record_stimuli exited ${status} in ${WORK}/work:\n${printed}")
endif()
string(CONCAT text "demo: one call of `record_stimuli consecutive_bins 1` recorded in ${WORK}")
show()

get_filename_component(cosim_name "${COSIM}" NAME)
run_in_work("${COSIM}")
verdict_of("${printed}" verdict)
if(NOT status STREQUAL "0" OR NOT verdict MATCHES "^equal to ")
  message(FATAL_ERROR "the project's circuit should be equal, but ${cosim_name} exited ${status}:\n"
                      "${printed}")
endif()
string(CONCAT text "demo: ${cosim_name} (the project's circuit, which forwards a bin written "
                   "the cycle before):\n  ${verdict}")
show()

get_filename_component(broken_name "${BROKEN}" NAME)
set(report "${WORK}/${broken_name}.html")
run_in_work("${BROKEN}" --report "${report}")
verdict_of("${printed}" verdict)
string(REGEX MATCH "transaction [0-9]+, [^\n]*" difference "${printed}")
string(REGEX MATCH "shrunk [^\n]*" shrunk "${printed}")
string(REGEX MATCH "\\.\\./(RTL_OUT/repro[^ ]*) holds just it" repro "${printed}")
set(repro "${WORK}/${CMAKE_MATCH_1}")
if(NOT status STREQUAL "1" OR NOT difference OR NOT shrunk OR NOT EXISTS "${report}"
   OR NOT EXISTS "${repro}/INPUT_VECTORS")
  message(FATAL_ERROR "the broken circuit should be caught, but ${broken_name} exited ${status}:\n"
                      "${printed}")
endif()
# The difference line, one clause a line.
string(REPLACE "; " "\n    " difference "${difference}")
string(CONCAT text "demo: ${broken_name} (a circuit that reads a bin before the sample before "
                   "has written it):\n  ${verdict}\n  ${difference}\n  ${shrunk}\n"
                   "demo: its report, a page for a browser: ${report}\n"
                   "demo: that call alone, shrunk, to rerun: ${repro}")
show()

if(DEFINED README)
  file(READ "${README}" readme)
  string(FIND "${readme}" "--target demo\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${README} does not run the target demo")
  endif()
  string(SUBSTRING "${readme}" ${at} -1 readme)
  string(REGEX MATCH "\n\n((    [^\n]*\n)+)" block "${readme}")
  string(REPLACE "\n    " "\n" block "\n${CMAKE_MATCH_1}")
  string(SUBSTRING "${block}" 1 -1 block)
  string(REPLACE "${WORK}" "~/histogram/build/demo" shown "${shown}")
  if(NOT block STREQUAL shown)
    message(FATAL_ERROR "${README} does not show what the demo printed; it shows:\n${block}")
  endif()
endif()
