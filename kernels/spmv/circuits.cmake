# spmv's circuits, which the harness's folder (cosim/CMakeLists.txt) reads once the harness exists,
# in the project's own build alone (own_tests: NO_TESTS where its tests are not built):
#   cosim_spmv         a pipelined multiply-accumulate (as designed); qualified by 100 of its
#                      mutants (cosim_spmv.qualify)
#   cosim_spmv_broken  writes an empty row after a non-empty one with the stale sum, the fault that
#                      the suite catches
set(SPMV_SOURCES ${CMAKE_CURRENT_LIST_DIR}/spmv_core.sv)
add_kernel_cosim(NAME cosim_spmv KERNEL spmv TOP spmv_core SOURCES ${SPMV_SOURCES} PARAMETERS FAULT=0
                 QUALIFY MUTANTS 100 TIME_LIMIT 60 LATENCY_BUDGET "n + 502" VERILATOR_ARGS -Wall ${own_tests})
add_kernel_cosim(NAME cosim_spmv_broken KERNEL spmv TOP spmv_core SOURCES ${SPMV_SOURCES} PARAMETERS FAULT=1
                 VERILATOR_ARGS -Wall NO_TESTS EXPECT_FAILURE)
# Its circuit of streams (spmv_stream.sv): val and cols as streams of all NNZ words, vec behind a
# request port, out as a stream, row_delimiters a memory:
#   cosim_spmv_stream         as designed
#   cosim_spmv_stream_broken  gives an arriving answer to the oldest token even while older answers
#                             wait: wrong only when out's sink holds the pipeline back
#                             (tests/cosim/stall_faults_test.cpp)
#   cosim_spmv_stream_lockstep  takes a pair on val's valid alone, as if cols always came beside
#                             it: wrong only when cols idles and val does not
set(SPMV_STREAM_SOURCES ${CMAKE_CURRENT_LIST_DIR}/spmv_stream.sv)
set(SPMV_STREAM_PORTS val=stream cols=stream vec=request out=stream)
add_kernel_cosim(NAME cosim_spmv_stream KERNEL spmv TOP spmv_stream SOURCES ${SPMV_STREAM_SOURCES}
                 PORTS ${SPMV_STREAM_PORTS} LATENCY 1..16 PARAMETERS FAULT=0 VERILATOR_ARGS -Wall ${own_tests})
add_kernel_cosim(NAME cosim_spmv_stream_broken KERNEL spmv TOP spmv_stream SOURCES ${SPMV_STREAM_SOURCES}
                 PORTS ${SPMV_STREAM_PORTS} LATENCY 1..16 PARAMETERS FAULT=1 VERILATOR_ARGS -Wall NO_TESTS EXPECT_FAILURE)
add_kernel_cosim(NAME cosim_spmv_stream_lockstep KERNEL spmv TOP spmv_stream SOURCES ${SPMV_STREAM_SOURCES}
                 PORTS ${SPMV_STREAM_PORTS} LATENCY 1..16 PARAMETERS FAULT=2 VERILATOR_ARGS -Wall NO_TESTS EXPECT_FAILURE)
# The GTKWave save file of these circuits' waveforms, beside their harnesses.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/spmv.gtkw DESTINATION bin)
