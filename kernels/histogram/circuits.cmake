# histogram's circuits, which the harness's folder (cosim/CMakeLists.txt) reads once the harness
# exists, in the project's own build alone (own_tests: NO_TESTS where its tests are not built):
#   cosim              forwards a bin written in the cycle before (as designed); qualified by
#                      400 of its mutants (cosim.qualify)
#   cosim_stall        stalls one cycle on such a bin instead (the naive baseline)
#   cosim_broken       ignores the hazard (reads stale bins), to show that the checks catch it
set(HISTOGRAM_SOURCES ${CMAKE_CURRENT_LIST_DIR}/histogram_core.sv)
add_kernel_cosim(NAME cosim TOP histogram_core SOURCES ${HISTOGRAM_SOURCES} PARAMETERS HAZARD=2
                 QUALIFY MUTANTS 400 TIME_LIMIT 60 LATENCY_BUDGET "n + 3" VERILATOR_ARGS -Wall ${own_tests})
add_kernel_cosim(NAME cosim_stall TOP histogram_core SOURCES ${HISTOGRAM_SOURCES} PARAMETERS HAZARD=1
                 VERILATOR_ARGS -Wall ${own_tests})
add_kernel_cosim(NAME cosim_broken TOP histogram_core SOURCES ${HISTOGRAM_SOURCES} PARAMETERS HAZARD=0
                 VERILATOR_ARGS -Wall NO_TESTS EXPECT_FAILURE)
# Its circuit of streams (histogram_stream.sv): the samples as two streams of n words, hist behind
# a request port, each bin of the call tracked in a table whatever the latency:
#   cosim_stream         as designed
#   cosim_stream_broken  holds a write for one cycle only, as if the port always took it: wrong
#                        only when the port stalls (tests/cosim/stall_faults_test.cpp)
set(HISTOGRAM_STREAM_SOURCES ${CMAKE_CURRENT_LIST_DIR}/histogram_stream.sv)
set(HISTOGRAM_STREAM_PORTS feature=stream:n weight=stream:n hist=request)
add_kernel_cosim(NAME cosim_stream TOP histogram_stream SOURCES ${HISTOGRAM_STREAM_SOURCES}
                 PORTS ${HISTOGRAM_STREAM_PORTS} LATENCY 1..16 PARAMETERS FAULT=0 VERILATOR_ARGS -Wall ${own_tests})
add_kernel_cosim(NAME cosim_stream_broken TOP histogram_stream SOURCES ${HISTOGRAM_STREAM_SOURCES}
                 PORTS ${HISTOGRAM_STREAM_PORTS} LATENCY 1..16 PARAMETERS FAULT=1 VERILATOR_ARGS -Wall NO_TESTS EXPECT_FAILURE)
# The GTKWave save file of these circuits' waveforms, beside their harnesses.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/histogram.gtkw DESTINATION bin)
