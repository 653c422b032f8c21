# add_kernel_proof(NAME name TOP module SOURCES file... READ_LATENCY k [DEPTH d]
#                  [PARAMETERS NAME=VALUE...] [HARNESS program] [EXPECT_FAILURE] [TIME_LIMIT s])
# Registers the CTest test `name.proof` (label formal; COST 60, so that ctest -j starts it first,
# as it can take a minute): a bounded proof with yosys-smtbmc and z3 that the circuit computes the
# kernel for every input of one call at SAMPLE_COUNT = 8 (its top module takes SAMPLE_COUNT, and
# READ_LATENCY if it has one, set to k). DEPTH, the cycles proven,
# defaults to what a circuit that handles one sample at a time needs: 8 * (2k + 1) + 2k + 7. A
# failed proof's trace becomes a vector set (name.proof/counterexample) that the harness HARNESS
# (by default the target `name`, when add_kernel_cosim made one) runs. EXPECT_FAILURE: the test
# passes when the proof fails and the harness fails on the counterexample too. The proof stops
# after TIME_LIMIT seconds (600), naming the depth it reached; each depth's time is printed.
# Skipped (status 77) without yosys, yosys-smtbmc or z3; not registered in the sanitizer builds,
# which have none of the project's code in the proof itself.

function(add_kernel_proof)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "EXPECT_FAILURE" "NAME;TOP;READ_LATENCY;DEPTH;HARNESS;TIME_LIMIT"
                        "SOURCES;PARAMETERS")
  foreach(required IN ITEMS NAME TOP SOURCES READ_LATENCY)
    if(NOT ARG_${required})
      message(FATAL_ERROR "add_kernel_proof: ${required} is required")
    endif()
  endforeach()
  if(NOT ARG_READ_LATENCY MATCHES "^[1-8]$")
    message(FATAL_ERROR "add_kernel_proof: READ_LATENCY must be 1 to 8, not '${ARG_READ_LATENCY}'")
  endif()
  if(DEFINED ARG_DEPTH AND NOT ARG_DEPTH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "add_kernel_proof: DEPTH must be a number of cycles, not '${ARG_DEPTH}'")
  endif()
  if(NOT ARG_TIME_LIMIT)
    set(ARG_TIME_LIMIT 600)
  endif()
  if(NOT BUILD_TESTING OR SANITIZE OR TSAN)
    return()
  endif()
  get_property(runner GLOBAL PROPERTY KERNEL_PROOF_RUNNER)
  get_property(counterexample GLOBAL PROPERTY KERNEL_PROOF_COUNTEREXAMPLE)

  set(arguments --top ${ARG_TOP} --read-latency ${ARG_READ_LATENCY} --time-limit ${ARG_TIME_LIMIT}
                --counterexample-tool $<TARGET_FILE:${counterexample}>)
  if(ARG_DEPTH)
    list(APPEND arguments --depth ${ARG_DEPTH})
  endif()
  foreach(parameter IN LISTS ARG_PARAMETERS)
    list(APPEND arguments --parameter ${parameter})
  endforeach()
  if(NOT ARG_HARNESS AND TARGET ${ARG_NAME})
    set(ARG_HARNESS ${ARG_NAME})
  endif()
  if(ARG_HARNESS)
    if(TARGET ${ARG_HARNESS})
      list(APPEND arguments --harness $<TARGET_FILE:${ARG_HARNESS}>)
    else()
      list(APPEND arguments --harness ${ARG_HARNESS})
    endif()
  endif()
  if(ARG_EXPECT_FAILURE)
    list(APPEND arguments --expect-counterexample)
  endif()
  set(sources)
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND sources "${source}")
  endforeach()
  add_test(NAME ${ARG_NAME}.proof
           COMMAND "${runner}" ${arguments} -- "${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.proof" ${sources})
  math(EXPR ctest_timeout "${ARG_TIME_LIMIT} + 60")
  set_tests_properties(${ARG_NAME}.proof PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT ${ctest_timeout} LABELS formal
                       COST 60)
endfunction()
