# The regression: for each kernel that has a circuit, records its stimulus suite into a scratch
# recording, checks that its coverage is complete, replays it with the C++ kernel, and
# co-simulates it on every circuit of that kernel registered here (add_kernel_cosim registers
# each circuit it builds). histogram's steps are regress.record, regress.coverage and
# regress.replay; another kernel's carry its name (regress.spmv.record, ...), in a folder of its own (regress.spmv). Every step is a CTest test of its own,
# labelled regress, so that `ctest -L regress -j N` runs them side by side and `-I` shards them
# over machines; the recording is a fixture that CTest adds to any shard that needs it. The
# target `regress` runs them all. The same in this project's build and in a project of one's own
# (add_subdirectory of this one, or find_package(kernel_cosim)): the tests and the target belong
# to the top-level project, registered once every circuit is known (at the end of its folder).
#
# A kernel whose calls take long sets the global property KERNEL_REGRESS_CALLS_<kernel> to the
# calls of its suite that its regression records instead of KERNEL_REGRESS_CALLS (gemm's
# circuits.cmake: 2).
#
# kernel_regress_add_circuit(TARGET [EXPECT_FAILURE] [KERNEL kernel]): co-simulate the harness
# executable TARGET, a circuit of KERNEL (histogram unless named), in the regression; with
# EXPECT_FAILURE the circuit is known to be wrong and the regression checks that the harness
# reports it (exit status 1, JUnit failures).
include_guard(GLOBAL)

set(KERNEL_REGRESS_SEED 0 CACHE STRING "Seed of the regression's stimulus suite")
set(KERNEL_REGRESS_CALLS 15 CACHE STRING "Calls of the stimulus suite that the regression records")
set_property(GLOBAL PROPERTY KERNEL_REGRESS_STEP "${CMAKE_CURRENT_LIST_DIR}/run_kernel_cosim.cmake")

function(kernel_regress_add_circuit target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "EXPECT_FAILURE" "KERNEL" "")
  if(NOT ARG_KERNEL)
    set(ARG_KERNEL histogram)
  endif()
  set_property(GLOBAL APPEND PROPERTY KERNEL_REGRESS_CIRCUITS ${target})
  set_property(GLOBAL PROPERTY KERNEL_REGRESS_KERNEL_OF_${target} ${ARG_KERNEL})
  get_property(kernels GLOBAL PROPERTY KERNEL_REGRESS_KERNELS)
  if(NOT ARG_KERNEL IN_LIST kernels)
    set_property(GLOBAL APPEND PROPERTY KERNEL_REGRESS_KERNELS ${ARG_KERNEL})
  endif()
  if(ARG_EXPECT_FAILURE)
    set_property(GLOBAL APPEND PROPERTY KERNEL_REGRESS_FAILING ${target})
  endif()
endfunction()

# Registers the tests and the target once every circuit is known: called at the end of the
# top-level directory.
function(kernel_regress_register)
  get_property(circuits GLOBAL PROPERTY KERNEL_REGRESS_CIRCUITS)
  get_property(failing GLOBAL PROPERTY KERNEL_REGRESS_FAILING)
  get_property(step GLOBAL PROPERTY KERNEL_REGRESS_STEP)
  # The programs: this project's targets, or those that find_package(kernel_cosim) imported.
  get_property(record_stimuli GLOBAL PROPERTY KERNEL_COSIM_RECORD_STIMULI)
  get_property(vectors GLOBAL PROPERTY KERNEL_COSIM_VECTORS)
  if(NOT record_stimuli)
    set(record_stimuli record_stimuli)
  endif()
  if(NOT vectors)
    set(vectors vectors)
  endif()
  get_property(kernels GLOBAL PROPERTY KERNEL_REGRESS_KERNELS)
  set(programs ${record_stimuli} ${vectors})
  foreach(kernel IN LISTS kernels)
    set(work ${CMAKE_BINARY_DIR}/regress)
    set(prefix regress)
    set(fixture regress_recording)
    if(NOT kernel STREQUAL "histogram")
      string(APPEND work ".${kernel}")
      string(APPEND prefix ".${kernel}")
      string(APPEND fixture "_${kernel}")
    endif()
    get_property(calls GLOBAL PROPERTY KERNEL_REGRESS_CALLS_${kernel})
    if(NOT calls)
      set(calls ${KERNEL_REGRESS_CALLS})
    endif()
    add_test(NAME ${prefix}.record
      COMMAND ${CMAKE_COMMAND} -DSTEP=record -DWORK=${work} -DPROGRAM=$<TARGET_FILE:${record_stimuli}>
              -DKERNEL=${kernel} -DSEED=${KERNEL_REGRESS_SEED} -DCALLS=${calls} -P ${step})
    set_tests_properties(${prefix}.record PROPERTIES FIXTURES_SETUP ${fixture} LABELS regress)
    add_test(NAME ${prefix}.coverage COMMAND $<TARGET_FILE:${vectors}> coverage ${work}/INPUT_VECTORS)
    add_test(NAME ${prefix}.replay
      COMMAND ${CMAKE_COMMAND} -DSTEP=replay -DWORK=${work} -DPROGRAM=$<TARGET_FILE:${vectors}> -P ${step})
    set(steps ${prefix}.coverage ${prefix}.replay)
    foreach(circuit IN LISTS circuits)
      get_property(circuit_kernel GLOBAL PROPERTY KERNEL_REGRESS_KERNEL_OF_${circuit})
      if(NOT circuit_kernel STREQUAL kernel)
        continue()
      endif()
      set(expect 0)
      if(circuit IN_LIST failing)
        set(expect 1)
      endif()
      add_test(NAME regress.cosim.${circuit}
        COMMAND ${CMAKE_COMMAND} -DSTEP=cosim -DWORK=${work} -DHARNESS=$<TARGET_FILE:${circuit}>
                -DNAME=${circuit} -DTEST=regress.cosim.${circuit} -DEXPECT=${expect} -P ${step})
      list(APPEND steps regress.cosim.${circuit})
      list(APPEND programs ${circuit})
    endforeach()
    set_tests_properties(${steps} PROPERTIES FIXTURES_REQUIRED ${fixture} LABELS regress)
  endforeach()
  # The target builds what the steps run; installed programs need no building.
  set(built)
  foreach(program IN LISTS programs)
    get_target_property(imported ${program} IMPORTED)
    if(NOT imported)
      list(APPEND built ${program})
    endif()
  endforeach()
  add_custom_target(regress
    COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${CMAKE_BINARY_DIR} -L regress --output-on-failure
            --no-tests=error -j 4
    DEPENDS ${built}
    COMMENT "The regression: the stimulus suite's coverage, replay, and every circuit's co-simulation"
    USES_TERMINAL
    VERBATIM)
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL kernel_regress_register)
