# The functions with which a kernel's folder (kernels/NAME/CMakeLists.txt) declares its targets,
# one per kind; each takes the kernel's name from its folder's. What they declare is installed with
# the harness (export kernel_cosim), so that find_package(kernel_cosim) brings every kernel.
#
# add_kernel_library(NAME SOURCES file... [LIBRARIES lib...] [HEADERS file...])
#   A library of the kernel's, which finds the project's headers by their paths from the project
#   folder ("kernels/NAME/..."). HEADERS are installed beside its declaration, in
#   include/histogram/kernels/NAME, for the code of a project of one's own.
# add_kernel_testbench(NAME SOURCES file... [LIBRARIES lib...])
#   The kernel's test bench program, installed into bin (global property KERNEL_TESTBENCH_NAME,
#   for the project's tests).
# add_kernel_terms(NAME SOURCES file... [LIBRARIES lib...])
#   The library of the kernel's own terms in the harness: kernels/NAME/terms.h declares
#   NAME_terms() (cosim/terms/kernel_terms.h), which the harness's table of terms
#   (cosim/terms/terms_table.h) finds. Above the harness's support (cosim_reports); nothing where
#   the harness is not built.
include_guard(GLOBAL)

# The kernel of the folder being read.
function(_kernel_of_folder out)
  get_filename_component(kernel "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  set(${out} ${kernel} PARENT_SCOPE)
endfunction()

function(_kernel_install_library name)
  install(TARGETS ${name} EXPORT kernel_cosim ARCHIVE DESTINATION lib INCLUDES DESTINATION ${KERNEL_COSIM_INCLUDE_ROOT})
endfunction()

function(add_kernel_library name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;LIBRARIES;HEADERS")
  _kernel_of_folder(kernel)
  add_library(${name} ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
  target_link_libraries(${name} PUBLIC ${ARG_LIBRARIES})
  _kernel_install_library(${name})
  if(ARG_HEADERS)
    install(FILES ${ARG_HEADERS} DESTINATION ${KERNEL_COSIM_INCLUDE_ROOT}/kernels/${kernel})
  endif()
endfunction()

function(add_kernel_testbench name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;LIBRARIES")
  _kernel_of_folder(kernel)
  add_project_tool(${name} SOURCES ${ARG_SOURCES} LIBRARIES ${ARG_LIBRARIES})
  set_property(GLOBAL PROPERTY KERNEL_TESTBENCH_${kernel} ${name})
  # Loading the shared C++ runtime costs a run more than the recording itself does.
  if(NOT SANITIZE)
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()

function(add_kernel_terms name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;LIBRARIES")
  if(NOT KERNEL_COSIM_BUILT)
    return()
  endif()
  _kernel_of_folder(kernel)
  add_library(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC cosim_reports ${ARG_LIBRARIES})
  _kernel_install_library(${name})
  set_property(GLOBAL PROPERTY KERNEL_TERMS_${kernel} ${name})
endfunction()
