# One co-simulation test of add_kernel_cosim: records CALLS calls of stimulus class CLASS into a
# fresh layout under WORK, then runs HARNESS there with SEED; fails unless the harness exits 0.
# cmake -DHARNESS=... -DRECORD_STIMULI=... -DCLASS=... -DCALLS=... -DSEED=... -DWORK=... -P this
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/run" "${WORK}/INPUT_VECTORS" "${WORK}/C_OUT")
execute_process(COMMAND "${RECORD_STIMULI}" ${CLASS} ${CALLS} WORKING_DIRECTORY "${WORK}/run"
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "record_stimuli ${CLASS} ${CALLS} failed (${status}): ${errors}")
endif()
execute_process(COMMAND "${HARNESS}" --seed ${SEED} WORKING_DIRECTORY "${WORK}/run"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message("${output}${errors}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${HARNESS} --seed ${SEED} on ${CLASS} exited ${status}")
endif()
