# The steps of the tests that add_kernel_cosim and the regression register, run by CTest:
#   cmake -DSTEP=step -DWORK=dir -DTEST=name [-DNAME=... -DPROGRAM=... -DKERNEL=... -DCLASS=...
#         -DCALLS=... -DSEED=... -DEXPECT=0|1] -P this
#   class   a fresh recording of CALLS calls of stimulus class CLASS of KERNEL in WORK
#           (record_stimuli PROGRAM), then the harness HARNESS on it with SEED into WORK/RTL_OUT
#   record  a fresh recording of CALLS calls of KERNEL's suite with SEED in WORK (the regression's)
#   replay  the C++ kernel (vectors PROGRAM) on WORK's recording, which must equal its C_OUT
#   cosim   the harness HARNESS on WORK's recording into WORK/RTL_OUT.NAME (the regression's)
# A harness run must end as EXPECT says: 0, the circuit equals the C++ kernel; 1, the circuit is
# known to be wrong (EXPECT_FAILURE) and the harness catches it: exit status 1 and a failing test
# case in its JUnit report. A circuit known to be wrong that comes out equal fails the test.
# Every program runs in WORK/run (the test bench's layout: ../INPUT_VECTORS, ../C_OUT); a failing
# step names that folder and the command that reruns it.

# Runs the command in WORK/run and stops with the folder and the command unless it exits 0.
function(run_or_stop)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${WORK}/run" RESULT_VARIABLE status)
  if(NOT status STREQUAL "0")
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "'${command}' exited ${status} in ${WORK}/run")
  endif()
endfunction()

# The harness on WORK's recording into OUTPUT, with its JUnit report JUNIT; further arguments
# are added to its command line.
function(run_harness output junit)
  file(REMOVE "${junit}")
  set(command "${HARNESS}" --inputs "${WORK}/INPUT_VECTORS" --expected "${WORK}/C_OUT" --output "${output}"
              --junit "${junit}" ${ARGN})
  execute_process(COMMAND ${command} WORKING_DIRECTORY "${WORK}/run" RESULT_VARIABLE status
                  OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  message("${output}${errors}")
  set(problem)
  if(EXPECT STREQUAL "1")
    if(status STREQUAL "0")
      set(problem "the circuit is known to be wrong (EXPECT_FAILURE), but the harness found it equal to the C++ kernel")
    elseif(NOT status STREQUAL "1")
      set(problem "the circuit is known to be wrong (EXPECT_FAILURE), but the harness exited ${status}, not 1")
    else()
      file(READ "${junit}" report)
      string(FIND "${report}" "<failure " failure_at)
      if(failure_at EQUAL -1)
        set(problem "the harness exited 1, but its JUnit report ${junit} holds no failing test case")
      endif()
    endif()
  elseif(NOT status STREQUAL "0")
    set(problem "the harness exited ${status}, not 0")
  endif()
  if(problem)
    list(JOIN command " " rerun)
    message(FATAL_ERROR "${TEST}: ${problem}\n  it ran in ${WORK}/run; to rerun it:\n  ${rerun}")
  endif()
endfunction()

# A fresh recording layout in WORK.
function(fresh_layout)
  file(REMOVE_RECURSE "${WORK}")
  file(MAKE_DIRECTORY "${WORK}/run" "${WORK}/INPUT_VECTORS" "${WORK}/C_OUT")
endfunction()

if(STEP STREQUAL "class")
  fresh_layout()
  run_or_stop("${PROGRAM}" --kernel ${KERNEL} ${CLASS} ${CALLS})
  run_harness("${WORK}/RTL_OUT" "${WORK}/junit.xml" --seed ${SEED})
elseif(STEP STREQUAL "record")
  fresh_layout()
  run_or_stop("${PROGRAM}" --kernel ${KERNEL} --seed ${SEED} suite ${CALLS})
elseif(STEP STREQUAL "replay")
  run_or_stop("${PROGRAM}" replay "${WORK}/INPUT_VECTORS" "${WORK}/REPLAY")
  run_or_stop("${PROGRAM}" compare "${WORK}/C_OUT" "${WORK}/REPLAY")
elseif(STEP STREQUAL "cosim")
  run_harness("${WORK}/RTL_OUT.${NAME}" "${WORK}/${NAME}.junit.xml" --report "${WORK}/${NAME}.html")
else()
  message(FATAL_ERROR "run_kernel_cosim: unknown step '${STEP}'")
endif()
