# The steps of the tests that add_kernel_cosim and the regression register, run by CTest:
#   cmake -DSTEP=step -DWORK=dir -DTEST=name [-DNAME=... -DPROGRAM=... -DKERNEL=... -DCLASS=...
#         -DCALLS=... -DSEED=... -DEXPECT=0|1] -P this
#   class   a fresh recording of CALLS calls of stimulus class CLASS of KERNEL in WORK
#           (record_stimuli PROGRAM), then the harness HARNESS on it with SEED into WORK/RTL_OUT
#   record  a fresh recording of CALLS calls of KERNEL's suite with SEED in WORK (the regression's)
#   replay  the C++ kernel (vectors PROGRAM) on WORK's recording, which must equal its C_OUT
#   cosim   the harness HARNESS on WORK's recording into WORK/RTL_OUT.NAME (the regression's)
#   coverage  the coverage data DATA (a list; by default every WORK/*/coverage.dat, which the class
#           step writes with -DCOVERAGE=1) merged by verilator_coverage PROGRAM into OUTPUT
#           (coverage.dat, coverage.info, html/ with -DGENHTML=genhtml), and the summary that
#           HARNESS --coverage-summary prints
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
  set(coverage)
  if(COVERAGE)
    set(coverage --coverage "${WORK}/coverage.dat")
  endif()
  run_harness("${WORK}/RTL_OUT" "${WORK}/junit.xml" --seed ${SEED} ${coverage})
elseif(STEP STREQUAL "record")
  fresh_layout()
  run_or_stop("${PROGRAM}" --kernel ${KERNEL} --seed ${SEED} suite ${CALLS})
elseif(STEP STREQUAL "replay")
  run_or_stop("${PROGRAM}" replay "${WORK}/INPUT_VECTORS" "${WORK}/REPLAY")
  run_or_stop("${PROGRAM}" compare "${WORK}/C_OUT" "${WORK}/REPLAY")
elseif(STEP STREQUAL "cosim")
  run_harness("${WORK}/RTL_OUT.${NAME}" "${WORK}/${NAME}.junit.xml" --report "${WORK}/${NAME}.html")
elseif(STEP STREQUAL "coverage")
  if(NOT DATA)
    file(GLOB DATA "${WORK}/*/coverage.dat")
  endif()
  if(NOT DATA)
    message(FATAL_ERROR " ${TEST}: no coverage data in ${WORK}: run the circuit's tests first "  # one line
                        "(ctest -R '^${NAME}[.]')")
  endif()
  list(LENGTH DATA runs)
  if(runs EQUAL 1)
    set(runs "1 run")
  else()
    set(runs "${runs} runs")
  endif()
  file(REMOVE_RECURSE "${OUTPUT}")
  file(MAKE_DIRECTORY "${OUTPUT}")
  set(WORK "${OUTPUT}")
  file(MAKE_DIRECTORY "${OUTPUT}/run")
  run_or_stop("${PROGRAM}" --write "${OUTPUT}/coverage.dat" --write-info "${OUTPUT}/coverage.info" ${DATA})
  if(GENHTML)
    run_or_stop("${GENHTML}" --quiet --output-directory "${OUTPUT}/html" "${OUTPUT}/coverage.info")
  endif()
  execute_process(COMMAND "${HARNESS}" --coverage-summary "${OUTPUT}/coverage.info" RESULT_VARIABLE status
                  OUTPUT_VARIABLE summary ERROR_VARIABLE errors)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "${TEST}: ${errors}")
  endif()
  file(REMOVE_RECURSE "${OUTPUT}/run")
  string(STRIP "${summary}" summary)
  set(html)
  if(GENHTML)
    set(html ", HTML in ${OUTPUT}/html/index.html")
  endif()
  message("${NAME}: ${summary} (${runs} merged into ${OUTPUT}/coverage.info${html})")
else()
  message(FATAL_ERROR "run_kernel_cosim: unknown step '${STEP}'")
endif()
