# add_project_test(NAME SOURCES file... [LIBRARIES lib...] [COST seconds] [LABEL label]
#                  [LABEL_TESTS label filter] [PROPERTIES name value...])
# Builds a GoogleTest executable with the shared test support and registers its tests with CTest,
# labelled LABEL, else after the folder of its first source under tests/ (PROJECT_TEST_LABELS,
# FOLDER=LABEL entries), so that `ctest -L LABEL` runs a group. The tests that match the
# GoogleTest filter of LABEL_TESTS carry its label instead. COST, about the seconds that its
# longest test takes, makes `ctest -j` start its tests before those without one. PROPERTIES go to
# every test it registers.
function(add_project_test name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "COST;LABEL" "SOURCES;LIBRARIES;LABEL_TESTS;PROPERTIES")
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} test_support GTest::gtest GTest::gmock GTest::gtest_main)
  list(GET ARG_SOURCES 0 first)
  get_filename_component(first "${first}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  file(RELATIVE_PATH first "${PROJECT_SOURCE_DIR}/tests" "${first}")
  get_filename_component(folder "${first}" DIRECTORY)
  set(label ${ARG_LABEL})
  if(NOT label)
    foreach(entry IN LISTS PROJECT_TEST_LABELS)
      if(entry MATCHES "^${folder}=(.+)$")
        set(label ${CMAKE_MATCH_1})
      endif()
    endforeach()
  endif()
  if(NOT label)
    message(FATAL_ERROR "add_project_test: ${name}: no label for the tests in ${folder}/ (PROJECT_TEST_LABELS)")
  endif()
  set(cost)
  if(ARG_COST)
    set(cost COST ${ARG_COST})
  endif()
  set(filter "*")
  if(ARG_LABEL_TESTS)
    list(GET ARG_LABEL_TESTS 0 other_label)
    list(GET ARG_LABEL_TESTS 1 other_filter)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 NO_PRETTY_VALUES TEST_FILTER "${other_filter}"
                         PROPERTIES LABELS ${other_label} ${cost} ${ARG_PROPERTIES})
    set(filter "-${other_filter}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 NO_PRETTY_VALUES TEST_FILTER "${filter}"
                       PROPERTIES LABELS ${label} ${cost} ${ARG_PROPERTIES})
endfunction()
