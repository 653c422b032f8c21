# One step of the regression, run by CTest: cmake -DSTEP=... -DWORK=dir -DPROGRAM=... -P this.
#   record  a fresh recording of CALLS calls of the suite with SEED in WORK (run from WORK/run)
#   replay  the C++ kernel on it into WORK/REPLAY, compared with WORK/C_OUT: must be equal
#   cosim   the harness PROGRAM on it into WORK/RTL_OUT.NAME: exit status EXPECT (0 equal, 1 a
#           difference or a broken rule caught, which the JUnit report WORK/NAME.junit.xml must
#           show as a failure), with its page WORK/NAME.html

function(run_step)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "EXPECT" "COMMAND")
  execute_process(COMMAND ${ARG_COMMAND} WORKING_DIRECTORY "${WORK}/run" RESULT_VARIABLE status)
  if(NOT status STREQUAL ARG_EXPECT)
    list(JOIN ARG_COMMAND " " command)
    message(FATAL_ERROR "regress: '${command}' exited ${status}, not ${ARG_EXPECT}")
  endif()
endfunction()

if(STEP STREQUAL "record")
  file(REMOVE_RECURSE "${WORK}")
  file(MAKE_DIRECTORY "${WORK}/run" "${WORK}/INPUT_VECTORS" "${WORK}/C_OUT")
  run_step(EXPECT 0 COMMAND "${PROGRAM}" --seed ${SEED} suite ${CALLS})
elseif(STEP STREQUAL "replay")
  run_step(EXPECT 0 COMMAND "${PROGRAM}" replay ../INPUT_VECTORS ../REPLAY)
  run_step(EXPECT 0 COMMAND "${PROGRAM}" compare ../C_OUT ../REPLAY)
elseif(STEP STREQUAL "cosim")
  set(junit "${WORK}/${NAME}.junit.xml")
  run_step(EXPECT ${EXPECT} COMMAND "${PROGRAM}" --output ../RTL_OUT.${NAME} --junit "${junit}"
                                    --report "${WORK}/${NAME}.html")
  file(READ "${junit}" report)
  string(FIND "${report}" "<failure " failure_at)
  if(EXPECT EQUAL 1 AND failure_at EQUAL -1)
    message(FATAL_ERROR "regress: ${NAME} exited 1 but ${junit} holds no failing test case")
  endif()
else()
  message(FATAL_ERROR "regress: unknown step '${STEP}'")
endif()
