# add_project_tool(NAME SOURCES file... [LIBRARIES lib...])
# Builds a program that a user runs and installs it into the bin directory of the install prefix
# (cmake --install build --prefix DIR puts it in DIR/bin).
function(add_project_tool name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;LIBRARIES")
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()
