# cmake -DWORK=dir -DTESTBENCH=program -DPROGRAMS=test;... -DFILTER=gtest-filter -P this
# The tests that run as another user, as they run from a clone in a folder that only its owner may
# enter (mode 0700, as root's home is): copies of the test bench and of each test program in such
# a folder, each test program run with FILTER and with TESTBENCH naming the copy. Fails unless
# each runs at least one test and all pass. Skipped unless run as root: the tests take another
# user only when they run as root.
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT uid STREQUAL "0")
  message("skipped: not run as root, so no test runs a program as another user")
  return()
endif()
set(private ${WORK}/home)
set(build ${private}/clone/build)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${build})
file(CHMOD ${private} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
file(COPY ${TESTBENCH} ${PROGRAMS} DESTINATION ${build})
get_filename_component(testbench ${TESTBENCH} NAME)
set(ENV{TESTBENCH} ${build}/${testbench})
foreach(program IN LISTS PROGRAMS)
  get_filename_component(name ${program} NAME)
  execute_process(COMMAND ${build}/${name} --gtest_filter=${FILTER} WORKING_DIRECTORY ${build}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  message("${out}")
  if(NOT status EQUAL 0 OR NOT out MATCHES "\\[  PASSED  \\] [1-9][0-9]* test")
    message(FATAL_ERROR "${name} from a folder of mode 0700: status ${status}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
