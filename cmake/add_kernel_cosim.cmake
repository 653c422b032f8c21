# add_kernel_cosim(NAME name TOP module SOURCES file... [KERNEL kernel] [PARAMETERS NAME=VALUE...]
#                  [READ_LATENCY cycles] [LATENCY_BUDGET A*n+B] [CYCLE_LIMIT cycles]
#                  [WAIVE rule...] [COMPARE port=rule...] [VERILATOR_ARGS arg...] [SEEDS seed...]
#                  [CALLS count] [CLASSES class...] [NO_TESTS] [NO_LINT] [EXPECT_FAILURE] [NO_REGRESS]
#                  [NO_INSTALL] [COVERAGE [toggle]] [QUALIFY [MUTANTS n] [SEED s] [TIME_LIMIT seconds]
#                  [QUALIFY_CLASS class] [QUALIFY_RECORDING dir] [PROVE_DEPTH cycles]]
#                  [INTERFACE kind] [PORTS array=kind...]
#                  [STALL p] [BURST min..max] [LATENCY min..max])
# Verilates a circuit that implements the kernel interface (README, "Co-simulating your own
# circuit") of KERNEL (histogram unless named; its ports are those of its declaration,
# kernels/KERNEL/KERNEL.def) together with the co-simulation harness into the executable `name`,
# and registers
# CTest tests, labelled cosim: name.lint (verilator --lint-only -Wall on the circuit, failing on
# any warning; VERILATOR_ARGS carries waivers; not with NO_LINT; sources in folders whose names hold
# spaces or quotes are named so that Verilator reads them whole) and name.CLASS.seedS for every
# stimulus class of the kernel (CLASSES, default all of them and the suite, as its
# kernels/KERNEL/classes.def lists them) and seed: record
# CALLS calls of the class with record_stimuli, run the harness on them with that seed, pass when it finds the
# circuit equal to the C++ kernel. NO_TESTS registers none of them. Before anything is built, the
# top module's ports are checked against the interface (kernel_interface.cmake); READ_LATENCY (default 1) is
# the memory read latency that the circuit expects, set as its parameter READ_LATENCY, and the
# kernel's constants (SAMPLE_COUNT; N and NNZ for spmv) as its parameters of those names, where it
# has them; PARAMETERS set the top module's other parameters.
# LATENCY_BUDGET is the harness's default --latency-budget: a call that takes more cycles from
# start to done fails. CYCLE_LIMIT is its default --cycle-limit, the cycles from start to done
# after which a call counts as hung; unless given, 16 * (READ_LATENCY + 1) * the sum of the
# kernel's arrays' lengths: room for a circuit that accesses every element of every array 16
# times, one access at a time, each read waiting out the read latency (96000 for histogram).
# WAIVE names rules of the interface (cosim/simulate/rules.def) that the harness leaves unchecked
# in every run of the circuit, as its --waive does; a name of no rule stops the configuration,
# listing the rules.
# COMPARE compares an output of the circuit by another rule than the kernel's declaration gives
# (the harness's default --compare: its tests, its regression and its reruns use it): port=exact,
# port=ulp:N, port=abs:X or port=rel:X for an array or scalar that the kernel writes, a tolerance
# only for a float or double one; anything else is refused here. Works inside this project, under add_subdirectory of it, and after
# find_package(kernel_cosim) of an installed one; in each, the circuit also joins the top-level project's regression (target
# regress, tests regress.cosim.name), unless NO_REGRESS. EXPECT_FAILURE marks a circuit known to
# be wrong: each of its co-simulation tests passes when the harness catches it and fails if it
# comes out equal. The executable is installed into the bin directory of the install prefix,
# unless NO_INSTALL.
# COVERAGE (or the cache variable KERNEL_COSIM_COVERAGE, for every circuit) builds the circuit
# with Verilator's line coverage and its own cover points (COVERAGE toggle, or
# KERNEL_COSIM_COVERAGE=toggle: toggle coverage too, which slows the simulation several times);
# each of its tests then writes its coverage data beside its recording, and the target
# name.coverage merges them into name.coverage/ (coverage.dat, an lcov coverage.info, an HTML
# report html/ where genhtml is installed) and prints which lines the tests never reached.
# Without it the circuit is built with no coverage at all.
# QUALIFY [MUTANTS n] [SEED s] [TIME_LIMIT seconds] registers the target and test name.qualify
# (label qualify; the test unless NO_TESTS): n (20) mutants of the circuit that yosys's mutate
# picks with seed s (1), each run on CALLS calls of the suite after the circuit unchanged has
# passed them, reported killed or survived with the score, stopping after TIME_LIMIT seconds;
# KERNEL_COSIM_QUALIFY_JOBS (2) of them at a time. QUALIFY_CLASS records that class instead;
# QUALIFY_RECORDING dir runs the recording in dir (its INPUT_VECTORS and C_OUT) in place of a
# fresh one.
# PROVE_DEPTH d: each survivor is proven equivalent (no output that the interface reads differs
# within d cycles of a reset, whatever the inputs) or not, with yosys's sat.
# INTERFACE is the kind of every array's port, PORTS an array's own (kernel_interface_port_kinds:
# memory, request, stream, stream:n); the harness stalls request and stream ports at random,
# STALL (0.2) the chance that a stall starts in a cycle, BURST (1..4) its length, LATENCY (1..4) a
# request's read latency, its default --stall, --burst and --latency. A circuit with such ports
# registers name.CLASS.seedS.nostall_latencyMIN and .nostall_latencyMAX (no stalls, at the first
# seed; .nostall without request ports) and name.CLASS.seedS.random (those defaults) in place of
# name.CLASS.seedS.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/kernel_interface.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/kernel_regress.cmake)

include(${CMAKE_CURRENT_LIST_DIR}/kernel_declaration.cmake)

# Global, so that the function sees it from any directory (add_subdirectory of this project).
set_property(GLOBAL PROPERTY KERNEL_COSIM_RUNNER "${CMAKE_CURRENT_LIST_DIR}/run_kernel_cosim.cmake")

set(KERNEL_COSIM_COVERAGE OFF CACHE STRING
    "Code coverage for every circuit: ON (lines and cover points), toggle (signals' toggles too) or OFF")

set(KERNEL_COSIM_QUALIFY_JOBS 2 CACHE STRING "Mutants that a circuit's NAME.qualify runs at a time")

function(add_kernel_cosim)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "NO_TESTS;NO_LINT;EXPECT_FAILURE;NO_REGRESS;NO_INSTALL;QUALIFY"
                        "NAME;TOP;KERNEL;READ_LATENCY;LATENCY_BUDGET;CYCLE_LIMIT;CALLS;MUTANTS;SEED;TIME_LIMIT;QUALIFY_CLASS;QUALIFY_RECORDING;PROVE_DEPTH;INTERFACE;STALL;BURST;LATENCY"
                        "SOURCES;PARAMETERS;VERILATOR_ARGS;SEEDS;CLASSES;COVERAGE;WAIVE;PORTS;COMPARE")
  foreach(required IN ITEMS NAME TOP SOURCES)
    if(NOT ARG_${required})
      message(FATAL_ERROR "add_kernel_cosim: ${required} is required")
    endif()
  endforeach()
  if(NOT ARG_KERNEL)
    set(ARG_KERNEL histogram)
  endif()
  # The kernels' declarations: this project's folder, or where find_package's installed them.
  get_property(kernels_dir GLOBAL PROPERTY KERNEL_COSIM_KERNELS_DIR)
  set(declaration "${kernels_dir}/${ARG_KERNEL}/${ARG_KERNEL}.def")
  if(NOT EXISTS "${declaration}")
    # A kernel's folder holds its declaration, NAME.def, beside its classes.def.
    file(GLOB known RELATIVE "${kernels_dir}" "${kernels_dir}/*/*.def")
    list(TRANSFORM known REPLACE "/.*" "")
    list(REMOVE_DUPLICATES known)
    list(JOIN known ", " known)
    message(FATAL_ERROR "add_kernel_cosim: KERNEL ${ARG_KERNEL} is no kernel (kernels: ${known})")
  endif()
  if(NOT DEFINED ARG_READ_LATENCY)
    set(ARG_READ_LATENCY 1)
  endif()
  if(NOT ARG_READ_LATENCY MATCHES "^[1-8]$")
    message(FATAL_ERROR "add_kernel_cosim: READ_LATENCY must be 1 to 8, not '${ARG_READ_LATENCY}'")
  endif()
  # Each array's port ("feature=stream:n weight=stream:n hist=request"), and the timing of the
  # request and stream ports among them.
  kernel_interface_port_kinds(DECLARATION "${declaration}" WHO "add_kernel_cosim" INTERFACE "${ARG_INTERFACE}"
                              PORTS ${ARG_PORTS} OUT port_kinds)
  _kernel_cosim_timing()
  if(DEFINED ARG_LATENCY_BUDGET AND
     NOT ARG_LATENCY_BUDGET MATCHES "^ *(([0-9]+ *\\* *)?n( *\\+ *[0-9]+)?|[0-9]+) *$")
    message(FATAL_ERROR
      "add_kernel_cosim: LATENCY_BUDGET must be A*n+B, n+B, A*n or B, not '${ARG_LATENCY_BUDGET}'")
  endif()
  # The harness's --cycle-limit takes 1 to 2^40.
  if(DEFINED ARG_CYCLE_LIMIT)
    string(LENGTH "${ARG_CYCLE_LIMIT}" digits)
    if(NOT ARG_CYCLE_LIMIT MATCHES "^[1-9][0-9]*$" OR digits GREATER 13 OR ARG_CYCLE_LIMIT GREATER 1099511627776)
      message(FATAL_ERROR  # as one line (a leading space keeps CMake from wrapping it)
        " add_kernel_cosim: CYCLE_LIMIT must be a whole number of cycles from 1 to 1099511627776, not '${ARG_CYCLE_LIMIT}'")
    endif()
  else()
    kernel_declaration_read(FILE "${declaration}" PREFIX declared)
    set(elements 0)
    foreach(array IN LISTS declared_ARRAYS)
      math(EXPR elements "${elements} + ${declared_ARRAY_${array}_LENGTH}")
    endforeach()
    # The longest wait for a word: the read latency, or a request's longest latency, and a port's
    # longest stall on top where its ports stall.
    set(wait ${ARG_READ_LATENCY})
    if(timed_ports AND latency_max GREATER wait)
      set(wait ${latency_max})
    endif()
    if(timed_ports AND NOT stall STREQUAL "0")
      math(EXPR wait "${wait} + ${burst_max}")
    endif()
    math(EXPR ARG_CYCLE_LIMIT "16 * (${wait} + 1) * ${elements}")
    if(ARG_CYCLE_LIMIT LESS 1)
      set(ARG_CYCLE_LIMIT 1)
    endif()
  endif()
  # The rules waived, each a name of rules.def's.
  get_property(rules_def GLOBAL PROPERTY KERNEL_COSIM_RULES)
  file(STRINGS "${rules_def}" rule_lines REGEX "^PROTOCOL_RULE\\(")
  list(TRANSFORM rule_lines REPLACE "^PROTOCOL_RULE\\(([a-z_0-9]+),.*" "\\1")
  foreach(rule IN LISTS ARG_WAIVE)
    if(NOT rule IN_LIST rule_lines)
      list(JOIN rule_lines ", " known)
      message(FATAL_ERROR  # as one line (a leading space keeps CMake from wrapping it)
        " add_kernel_cosim: WAIVE ${rule} is no rule of the interface (the rules: ${known})")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES ARG_WAIVE)
  list(JOIN ARG_WAIVE " " waived)
  # How the outputs compare where the circuit says otherwise than the kernel: "prod=ulp:4,...". Each
  # refusal is one line (a leading space keeps CMake from wrapping it).
  set(ARG_COMPARE_TEXT)
  if(ARG_COMPARE)
    kernel_declaration_read(FILE "${declaration}" PREFIX compared)
    foreach(entry IN LISTS ARG_COMPARE)
      set(number "([0-9]+([.][0-9]*)?|[.][0-9]+)([eE][-+]?[0-9]+)?")
      if(NOT entry MATCHES "^([a-z_][a-z0-9_]*)=(exact|ulp:[0-9]+|abs:${number}|rel:${number})$")
        message(FATAL_ERROR " add_kernel_cosim: COMPARE takes port=exact, port=ulp:N, port=abs:X or port=rel:X, "
                            "not '${entry}'")
      endif()
      set(port ${CMAKE_MATCH_1})
      set(rule ${CMAKE_MATCH_2})
      if(port IN_LIST compared_SCALAR_OUTPUTS)
        set(type ${compared_SCALAR_${port}_TYPE})
      elseif(port IN_LIST compared_ARRAYS AND compared_ARRAY_${port}_DIRECTION MATCHES "^(out|inout)$")
        set(type ${compared_ARRAY_${port}_TYPE})
      else()
        message(FATAL_ERROR " add_kernel_cosim: COMPARE ${entry}: ${port} is no output of ${ARG_KERNEL}")
      endif()
      if(NOT rule STREQUAL "exact" AND NOT type MATCHES "^(float|double)$")
        message(FATAL_ERROR " add_kernel_cosim: COMPARE ${entry}: ${port} holds ${type} "
                            "values, which compare exactly: a tolerance is for float and double outputs")
      endif()
    endforeach()
    list(JOIN ARG_COMPARE "," ARG_COMPARE_TEXT)
  endif()
  # The coverage asked for: none, line (lines and cover points) or toggle (toggles too).
  set(coverage)
  if("COVERAGE" IN_LIST ARG_KEYWORDS_MISSING_VALUES)
    set(coverage line)
  elseif(DEFINED ARG_COVERAGE)
    if(NOT ARG_COVERAGE STREQUAL "toggle")
      message(FATAL_ERROR "add_kernel_cosim: COVERAGE takes nothing or toggle, not '${ARG_COVERAGE}'")
    endif()
    set(coverage toggle)
  endif()
  if(NOT coverage AND KERNEL_COSIM_COVERAGE)
    if(KERNEL_COSIM_COVERAGE STREQUAL "toggle")
      set(coverage toggle)
    else()
      set(coverage line)
    endif()
  endif()
  set(coverage_flags)
  if(coverage)
    set(coverage_flags --coverage-line --coverage-user)
    if(coverage STREQUAL "toggle")
      list(APPEND coverage_flags --coverage-toggle)
    endif()
  endif()
  if(NOT ARG_SEEDS)
    set(ARG_SEEDS 1 2 3)
  endif()
  if(NOT ARG_CALLS)
    set(ARG_CALLS 12)
  endif()
  if(NOT COMMAND verilate)
    find_package(verilator REQUIRED HINTS $ENV{VERILATOR_ROOT})
  endif()
  get_property(harness GLOBAL PROPERTY KERNEL_COSIM_HARNESS)
  get_property(source_dir GLOBAL PROPERTY KERNEL_COSIM_SOURCE_DIR)
  get_property(record_stimuli GLOBAL PROPERTY KERNEL_COSIM_RECORD_STIMULI)
  get_property(runner GLOBAL PROPERTY KERNEL_COSIM_RUNNER)

  set(sources)
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND sources "${source}")
  endforeach()
  kernel_interface_check(NAME ${ARG_NAME} TOP ${ARG_TOP} SOURCES ${sources} READ_LATENCY ${ARG_READ_LATENCY}
                         DECLARATION "${declaration}" PORTS "${port_kinds}" PARAMETERS ${ARG_PARAMETERS}
                         VERILATOR_ARGS ${ARG_VERILATOR_ARGS} OUT_PARAMETERS top_parameters)
  set(parameters)
  foreach(parameter IN LISTS top_parameters)
    list(APPEND parameters "-G${parameter}")
  endforeach()

  set(name ${ARG_NAME})
  # Every circuit of the build, and each kernel's circuits that implement it (not EXPECT_FAILURE),
  # in the order added: what the project's tests run.
  set_property(GLOBAL APPEND PROPERTY KERNEL_COSIM_CIRCUITS ${name})
  if(NOT ARG_EXPECT_FAILURE)
    set_property(GLOBAL APPEND PROPERTY KERNEL_COSIM_CIRCUITS_${ARG_KERNEL} ${name})
  endif()
  _kernel_cosim_runtime("${harness}" "${source_dir}")
  # What its help says the binary holds: "histogram_core (HAZARD=2) from histogram_core.sv".
  set(circuit "${ARG_TOP}")
  if(ARG_PARAMETERS)
    string(REPLACE ";" ", " shown "${ARG_PARAMETERS}")
    string(APPEND circuit " (${shown})")
  endif()
  set(files)
  foreach(source IN LISTS sources)
    get_filename_component(file "${source}" NAME)
    list(APPEND files "${file}")
  endforeach()
  string(REPLACE ";" ", " files "${files}")
  string(APPEND circuit " from ${files}")
  # Registers start random (+verilator+rand+reset+2 through the harness's --seed), assertions on.
  set(flags --assert --x-assign unique --x-initial unique -O3 ${coverage_flags} ${parameters} ${ARG_VERILATOR_ARGS})
  _kernel_cosim_harness(${name} ${name} "${circuit}" ${ARG_TOP} "${harness}" "${source_dir}" "${sources}" "${flags}")

  if(NOT ARG_NO_INSTALL)
    # A project of one's own need not include GNUInstallDirs.
    set(bin_dir bin)
    if(CMAKE_INSTALL_BINDIR)
      set(bin_dir ${CMAKE_INSTALL_BINDIR})
    endif()
    install(TARGETS ${name} RUNTIME DESTINATION ${bin_dir})
  endif()

  if(COMMAND kernel_regress_add_circuit AND NOT ARG_NO_REGRESS)
    set(expectation)
    if(ARG_EXPECT_FAILURE)
      set(expectation EXPECT_FAILURE)
    endif()
    kernel_regress_add_circuit(${name} ${expectation} KERNEL ${ARG_KERNEL})
  endif()
  if(coverage)
    _kernel_cosim_coverage_target(${name} "${runner}")
  endif()
  if(ARG_QUALIFY)
    _kernel_cosim_qualify(${name} "${circuit}" "${harness}" "${source_dir}" "${sources}" "${top_parameters}"
                          "${runner}" "${record_stimuli}")
  endif()
  if(ARG_NO_TESTS OR NOT BUILD_TESTING)
    return()
  endif()
  if(NOT ARG_NO_LINT)
    # The circuit's own sources as the model is built from them, any warning a failure (even
    # under a -Wno-fatal of VERILATOR_ARGS).
    _kernel_cosim_lint_paths(${name} lint_sources lint_waivers ${sources})
    add_test(NAME ${name}.lint
      COMMAND ${VERILATOR_BIN} --lint-only -Wall --assert ${parameters} ${ARG_VERILATOR_ARGS} ${lint_waivers}
              --top-module ${ARG_TOP} ${lint_sources}
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    set_tests_properties(${name}.lint PROPERTIES FAIL_REGULAR_EXPRESSION "%Warning" LABELS cosim)
  endif()
  set(expect 0)
  if(ARG_EXPECT_FAILURE)
    set(expect 1)
  endif()
  set(classes ${ARG_CLASSES})
  if(NOT classes)
    kernel_stimulus_classes(FILE "${kernels_dir}/${ARG_KERNEL}/classes.def" OUT classes)
  endif()
  # A circuit with request or stream ports runs each class at three timings: without stalls at
  # the smallest latency and at the largest (at the first seed), and with its random stalls and
  # latencies (at every seed). The harness prints the timing that it ran with.
  set(timings -)
  if(timed_ports)
    list(GET ARG_SEEDS 0 first_seed)
    if(request_ports)
      set(timings "nostall_latency${latency_min}" "nostall_latency${latency_max}")
      if(latency_min EQUAL latency_max)
        set(timings "nostall_latency${latency_min}")
      endif()
    else()
      set(timings nostall)
    endif()
    list(APPEND timings random)
    list(REMOVE_ITEM timings -)
  endif()
  foreach(class IN LISTS classes)
    foreach(seed IN LISTS ARG_SEEDS)
      foreach(timing IN LISTS timings)
        set(test ${name}.${class}.seed${seed})
        set(work ${class}.${seed})
        set(options)
        if(timing MATCHES "^nostall")
          if(NOT seed STREQUAL first_seed)
            continue()
          endif()
          set(options "--stall=0")
          if(timing MATCHES "latency([0-9]+)$")
            list(APPEND options "--latency=${CMAKE_MATCH_1}")
          endif()
        elseif(timing STREQUAL "random")
          set(options "--stall=${stall}" "--burst=${burst_min}..${burst_max}")
          if(request_ports)
            list(APPEND options "--latency=${latency_min}..${latency_max}")
          endif()
        endif()
        if(NOT timing STREQUAL "-")
          string(APPEND test ".${timing}")
          string(APPEND work ".${timing}")
        endif()
        list(JOIN options " " options)
        add_test(NAME ${test}
          COMMAND ${CMAKE_COMMAND} -DSTEP=class -DTEST=${test} -DHARNESS=$<TARGET_FILE:${name}>
                  -DPROGRAM=$<TARGET_FILE:${record_stimuli}> -DKERNEL=${ARG_KERNEL} -DCLASS=${class}
                  -DCALLS=${ARG_CALLS} "-DTIMING=${options}"
                  -DSEED=${seed} -DEXPECT=${expect} -DCOVERAGE=$<BOOL:${coverage}>
                  -DWORK=${CMAKE_CURRENT_BINARY_DIR}/${name}.tests/${work} -P ${runner})
        set_tests_properties(${test} PROPERTIES LABELS cosim)
      endforeach()
    endforeach()
  endforeach()
endfunction()

# Sets, in add_kernel_cosim: stall, burst_min, burst_max, latency_min, latency_max from STALL (0.2),
# BURST (1..4) and LATENCY (1..4), refusing values that the harness would not take; timed_ports and
# request_ports, whether port_kinds holds request or stream ports and request ports.
macro(_kernel_cosim_timing)
  set(stall 0.2)
  if(DEFINED ARG_STALL)
    if(NOT ARG_STALL MATCHES "^(0(\\.[0-9]+)?|\\.[0-9]+)$" OR ARG_STALL GREATER 0.95)
      message(FATAL_ERROR "add_kernel_cosim: STALL must be a chance from 0 to 0.95, not '${ARG_STALL}'")
    endif()
    set(stall ${ARG_STALL})
  endif()
  foreach(range IN ITEMS BURST LATENCY)
    set(low 1)
    set(high 4)
    if(DEFINED ARG_${range})
      set(most 1000)
      if(range STREQUAL "LATENCY")
        set(most 64)
      endif()
      if(NOT ARG_${range} MATCHES "^([1-9][0-9]*)(\\.\\.([1-9][0-9]*))?$")
        message(FATAL_ERROR "add_kernel_cosim: ${range} must be MIN..MAX or N cycles from 1 to ${most}, not '${ARG_${range}}'")
      endif()
      set(low ${CMAKE_MATCH_1})
      set(high ${CMAKE_MATCH_1})
      if(CMAKE_MATCH_3)
        set(high ${CMAKE_MATCH_3})
      endif()
      if(low GREATER high OR high GREATER most)
        message(FATAL_ERROR "add_kernel_cosim: ${range} must be MIN..MAX or N cycles from 1 to ${most}, not '${ARG_${range}}'")
      endif()
    endif()
    string(TOLOWER ${range} lower)
    set(${lower}_min ${low})
    set(${lower}_max ${high})
  endforeach()
  set(timed_ports FALSE)
  set(request_ports FALSE)
  if(port_kinds MATCHES "=(request|stream)")
    set(timed_ports TRUE)
  endif()
  if(port_kinds MATCHES "=request")
    set(request_ports TRUE)
  endif()
endmacro()

# The target and test name.qualify (run_kernel_cosim.cmake's step qualify): yosys's mutate makes
# MUTANTS (default 20) mutants of the circuit, seeded by SEED (default 1), all in one model behind
# the selector input kernel_cosim_mutant, which the harness name_mutants sets from +mutant=K (0,
# the circuit unchanged). Written at configure time into name.qualify/ (mutants.ys, mutants.txt,
# mutants.v); a circuit that yosys cannot read gets a name.qualify that refuses with yosys's error.
function(_kernel_cosim_qualify name circuit harness source_dir sources top_parameters runner record_stimuli)
  if(NOT DEFINED ARG_MUTANTS)
    set(ARG_MUTANTS 20)
  endif()
  if(NOT ARG_MUTANTS MATCHES "^[1-9][0-9]?[0-9]?$")
    message(FATAL_ERROR "add_kernel_cosim: MUTANTS must be 1 to 999, not '${ARG_MUTANTS}'")
  endif()
  if(NOT DEFINED ARG_SEED)
    set(ARG_SEED 1)
  endif()
  if(NOT ARG_SEED MATCHES "^[0-9]+$" OR ARG_SEED GREATER 2147483647)
    message(FATAL_ERROR "add_kernel_cosim: SEED must be a whole number from 0 to 2147483647, not '${ARG_SEED}'")
  endif()
  set(time_limit 0)
  if(DEFINED ARG_TIME_LIMIT)
    if(NOT ARG_TIME_LIMIT MATCHES "^[1-9][0-9]*$" OR ARG_TIME_LIMIT GREATER 86400)
      message(FATAL_ERROR "add_kernel_cosim: TIME_LIMIT must be 1 to 86400 seconds, not '${ARG_TIME_LIMIT}'")
    endif()
    set(time_limit ${ARG_TIME_LIMIT})
  endif()
  find_program(KERNEL_COSIM_YOSYS yosys)
  if(NOT KERNEL_COSIM_YOSYS)
    message(FATAL_ERROR "add_kernel_cosim: QUALIFY needs yosys, which is not found")
  endif()
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${name}.qualify")
  file(MAKE_DIRECTORY "${dir}")
  # The circuit as the model has it (its parameters set, one module), mutated at every listed
  # place, each mutation on when the selector holds its number; run in dir, which the files
  # written are named from (yosys takes no quotes around an output file's name).
  set(script)
  foreach(source IN LISTS sources)
    string(APPEND script "read_verilog -sv \"${source}\"\n")
  endforeach()
  foreach(parameter IN LISTS top_parameters)
    string(REGEX REPLACE "=.*" "" parameter_name "${parameter}")
    string(REGEX REPLACE "^[^=]*=" "" value "${parameter}")
    string(APPEND script "chparam -set ${parameter_name} ${value} ${ARG_TOP}\n")
  endforeach()
  string(APPEND script "hierarchy -check -top ${ARG_TOP}\nproc\nflatten\nopt_clean\n"
         "mutate -list ${ARG_MUTANTS} -seed ${ARG_SEED} -ctrl kernel_cosim_mutant 16 1 -o mutants.txt\n"
         "script mutants.txt\nwrite_verilog -noattr mutants.v\n")
  file(WRITE "${dir}/mutants.ys" "${script}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sources})
  file(REMOVE "${dir}/mutants.txt" "${dir}/mutants.v")
  execute_process(COMMAND "${KERNEL_COSIM_YOSYS}" -q "${dir}/mutants.ys" RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE err WORKING_DIRECTORY "${dir}")
  set(refused)
  set(mutants 0)
  if(NOT status STREQUAL "0" OR NOT EXISTS "${dir}/mutants.v")
    # yosys's own message: "ERROR: ..." (the file and line it could not read, where it says them).
    string(REGEX MATCH "[^\n]*ERROR:[^\n]*" refused "${out}${err}")
    string(REGEX REPLACE "^ERROR: *" "" refused "${refused}")
    if(NOT refused)
      string(STRIP "${out}${err}" refused)
    endif()
    set(refused "yosys cannot read the circuit (${dir}/mutants.ys): ${refused}")
  else()
    # yosys writes each of the circuit's assertions as a combinational block on registers that hold
    # its enable and condition; Verilator runs such a block again while its logic settles (a vector
    # that the mutants' selector splits reads as a loop to it), and it fails on values half
    # settled. Checked at the falling edge, the registers have settled.
    file(READ "${dir}/mutants.v" written)
    string(REPLACE "\n  always @* if (" "\n  always @(negedge i_clk) if (" written "${written}")
    file(WRITE "${dir}/mutants.v" "${written}")
    file(STRINGS "${dir}/mutants.txt" listed)
    list(LENGTH listed mutants)
    _kernel_cosim_equivalence("${declaration}" ${ARG_TOP} "${dir}/equivalence.v")
    _kernel_cosim_harness(${name}_mutants ${name}_mutants "${circuit}, ${mutants} mutants" ${ARG_TOP} "${harness}"
                          "${source_dir}" "${dir}/mutants.v"
                          "--assert;--x-assign;unique;--x-initial;unique;-O3;-Wno-fatal;-Wno-lint;-Wno-style"
                          KERNEL_COSIM_MUTANT_SELECT=kernel_cosim_mutant KERNEL_COSIM_MUTANTS=${mutants})
  endif()
  if(NOT ARG_QUALIFY_CLASS)
    set(ARG_QUALIFY_CLASS suite)
  endif()
  set(prove)
  if(DEFINED ARG_PROVE_DEPTH)
    if(timed_ports)
      message(FATAL_ERROR "add_kernel_cosim: PROVE_DEPTH proves survivors equivalent on memory ports alone, "
                          "and ${ARG_NAME} has request or stream ports (${port_kinds})")
    endif()
    if(NOT ARG_PROVE_DEPTH MATCHES "^[1-9][0-9]?$")
      message(FATAL_ERROR "add_kernel_cosim: PROVE_DEPTH must be 1 to 99 cycles, not '${ARG_PROVE_DEPTH}'")
    endif()
    set(prove -DPROVE_DEPTH=${ARG_PROVE_DEPTH} -DYOSYS=${KERNEL_COSIM_YOSYS} -DEQUIVALENCE=${dir}/equivalence.v
        -DMUTANTS_V=${dir}/mutants.v)
  endif()
  set(given)
  if(DEFINED ARG_QUALIFY_RECORDING)
    get_filename_component(given "${ARG_QUALIFY_RECORDING}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    set(given "-DRECORDING=${given}")
  endif()
  set(command ${CMAKE_COMMAND} -DSTEP=qualify -DTEST=${name}.qualify -DNAME=${name} -DCLASS=${ARG_QUALIFY_CLASS} ${prove}
      ${given}
      -DPROGRAM=$<TARGET_FILE:${record_stimuli}> -DKERNEL=${ARG_KERNEL} -DCALLS=${ARG_CALLS} -DSEED=${ARG_SEED}
      -DLIST=${dir}/mutants.txt -DTIME_LIMIT=${time_limit} -DJOBS=${KERNEL_COSIM_QUALIFY_JOBS} -DWORK=${dir}/work)
  set(depends ${record_stimuli})
  if(refused)
    list(APPEND command "-DREFUSED=${refused}")
  else()
    list(APPEND command -DHARNESS=$<TARGET_FILE:${name}_mutants>)
    list(APPEND depends ${name}_mutants)
  endif()
  list(APPEND command -P ${runner})
  add_custom_target(${name}.qualify COMMAND ${command} DEPENDS ${depends} VERBATIM USES_TERMINAL)
  if(BUILD_TESTING AND NOT ARG_NO_TESTS)
    add_test(NAME ${name}.qualify COMMAND ${command})
    set_tests_properties(${name}.qualify PROPERTIES LABELS "cosim;qualify")
  endif()
endfunction()

# Writes to path the module kernel_cosim_equivalence: the circuit top of mutants.v twice, unchanged
# and as mutant K (its parameter), on the same inputs; trigger is high in a cycle where the two
# drive what the interface reads differently: done, the result and each scalar output with done,
# each memory port's enables, and its addresses and write data while enabled.
function(_kernel_cosim_equivalence declaration top path)
  kernel_declaration_read(FILE "${declaration}" PREFIX eq)
  set(inputs i_rst i_start)
  set(outputs o_done)
  foreach(scalar IN LISTS eq_SCALARS)
    list(APPEND inputs i_${scalar})
  endforeach()
  set(differs "g_o_done != m_o_done")
  foreach(sampled IN LISTS eq_RESULT eq_SCALAR_OUTPUTS)
    list(APPEND outputs o_${sampled})
    string(APPEND differs " || g_o_done && g_o_${sampled} != m_o_${sampled}")
  endforeach()
  foreach(array IN LISTS eq_ARRAYS)
    list(APPEND inputs i_${array}_read_data)
    list(APPEND outputs o_${array}_read_en o_${array}_read_addr o_${array}_write_en o_${array}_write_addr
         o_${array}_write_data)
    string(APPEND differs " ||\n      g_o_${array}_read_en != m_o_${array}_read_en"
           " || g_o_${array}_read_en && g_o_${array}_read_addr != m_o_${array}_read_addr"
           " ||\n      g_o_${array}_write_en != m_o_${array}_write_en"
           " || g_o_${array}_write_en && (g_o_${array}_write_addr != m_o_${array}_write_addr"
           " || g_o_${array}_write_data != m_o_${array}_write_data)")
  endforeach()
  set(text "module kernel_cosim_equivalence #(parameter K = 1) (input wire i_clk")
  foreach(port IN LISTS inputs)
    string(APPEND text ", input wire [63:0] ${port}")
  endforeach()
  string(APPEND text ", output wire trigger);\n")
  set(connections ".i_clk(i_clk)")
  foreach(port IN LISTS inputs)
    string(APPEND connections ", .${port}(${port})")
  endforeach()
  foreach(copy IN ITEMS g m)
    set(wired "${connections}")
    foreach(port IN LISTS outputs)
      string(APPEND text "  wire [63:0] ${copy}_${port};\n")
      string(APPEND wired ", .${port}(${copy}_${port})")
    endforeach()
    set(select "16'd0")
    if(copy STREQUAL "m")
      set(select "K[15:0]")
    endif()
    string(APPEND text "  ${top} ${copy}(${wired}, .kernel_cosim_mutant(${select}));\n")
  endforeach()
  string(APPEND text "  assign trigger = ${differs};\nendmodule\n")
  file(WRITE "${path}" "${text}")
endfunction()

# The executable target: the harness linked with the Verilated model of top from sources (Verilator
# flags flags), its help naming harness_name and circuit; definitions are the model's own further
# compile definitions.
function(_kernel_cosim_harness target harness_name circuit top harness source_dir sources flags)
  add_executable(${target} "${source_dir}/verilated_circuit.cpp")
  target_link_libraries(${target} PRIVATE kernel_cosim_verilated ${harness})
  target_compile_definitions(${target} PRIVATE
    KERNEL_COSIM_CIRCUIT="${circuit}"
    KERNEL_COSIM_NAME="${harness_name}" KERNEL_COSIM_READ_LATENCY=${ARG_READ_LATENCY}
    KERNEL_COSIM_KERNEL="${ARG_KERNEL}" KERNEL_COSIM_DEF="kernels/${ARG_KERNEL}/${ARG_KERNEL}.def"
    KERNEL_COSIM_LATENCY_BUDGET="${ARG_LATENCY_BUDGET}" KERNEL_COSIM_CYCLE_LIMIT=${ARG_CYCLE_LIMIT}
    KERNEL_COSIM_WAIVE="${waived}"
    KERNEL_COSIM_PORTS="${port_kinds}"
    "KERNEL_COSIM_TIMING=port_timing{${stall}, ${burst_min}, ${burst_max}, ${latency_min}, ${latency_max}}"
    KERNEL_COSIM_COMPARE="${ARG_COMPARE_TEXT}"
    KERNEL_COSIM_MODEL=V${target} KERNEL_COSIM_MODEL_HEADER="V${target}.h" ${ARGN})
  _kernel_cosim_model_options(options)
  target_compile_options(${target} PRIVATE ${options})
  # Verilated once, tracing through the VCD tracer, which writes both formats (cosim/waveform.h).
  verilate(${target} SOURCES ${sources} TOP_MODULE ${top} PREFIX V${target} TRACE VERILATOR_ARGS ${flags})
  # The Verilator runtime that verilate() adds to the target is kernel_cosim_verilated's, compiled
  # once for every circuit.
  get_target_property(own ${target} SOURCES)
  get_target_property(shared kernel_cosim_verilated SOURCES)
  list(REMOVE_ITEM own ${shared})
  set_property(TARGET ${target} PROPERTY SOURCES ${own})
  # The model's files (as many as Verilator splits it into) and the circuit's file are compiled as
  # one: each of them alone spends most of its time reading the same Verilator headers.
  list(FILTER own INCLUDE REGEX "[.]cpp$")
  set_source_files_properties(${own} PROPERTIES UNITY_GROUP kernel_cosim_model)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

# Sets out to what the model's code and the Verilator runtime are compiled with: Verilator's code
# is not held to the project's warnings, and is built without debug information (outside Debug
# builds) at the build type's -O (-O2): on the project's circuit, -O1 to -O3 and -Os compile in
# the same time and run as fast, -O0 runs four times slower. A circuit's real arithmetic rounds each
# operation, as the simulator's semantics have it: no compiler fuses a multiply and an add
# (-ffp-contract=off), whatever the machine's instructions.
function(_kernel_cosim_model_options out)
  set(${out} -ffp-contract=off -Wno-pedantic -Wno-unused-parameter -Wno-unused-const-variable -Wno-unused-variable
      -Wno-sign-compare
      $<$<CXX_COMPILER_ID:Clang>:-Wno-bool-operation> $<$<NOT:$<CONFIG:Debug>>:-g0> PARENT_SCOPE)
endfunction()

# kernel_cosim_verilated, once in a project: the Verilator runtime (what verilate() adds to each
# model), the waveform writer and the print hook, as objects that every circuit's harness links.
function(_kernel_cosim_runtime harness source_dir)
  if(TARGET kernel_cosim_verilated)
    return()
  endif()
  find_package(ZLIB REQUIRED)
  set(include "${VERILATOR_ROOT}/include")
  add_library(kernel_cosim_verilated OBJECT
    "${include}/verilated.cpp" "${include}/verilated_vcd_c.cpp" "${include}/verilated_threads.cpp"
    "${include}/verilated_fst_c.cpp"  # for GTKWave's FST writer, fstapi.c, which it includes
    "${source_dir}/waveform.cpp" "${source_dir}/verilator_print.cpp")
  if(TSAN)
    target_sources(kernel_cosim_verilated PRIVATE "${source_dir}/tsan_suppressions.cpp")
  endif()
  # The runtime, and the model's code that links it, print through the harness
  # (cosim/verilator_print.h), so that an assertion's message reaches its report.
  target_include_directories(kernel_cosim_verilated PUBLIC "${include}" "${include}/vltstd")
  target_compile_definitions(kernel_cosim_verilated PUBLIC VL_PRINTF=kernel_cosim_print
                             PRIVATE VM_COVERAGE=0 VM_SC=0 VM_TRACE=1 VM_TRACE_VCD=1 VM_TRACE_FST=0)
  _kernel_cosim_model_options(options)
  target_compile_options(kernel_cosim_verilated PUBLIC -include "${source_dir}/verilator_print.h"
                         PRIVATE ${options})
  target_link_libraries(kernel_cosim_verilated PUBLIC ${harness} ${VERILATOR_MT_CFLAGS} ZLIB::ZLIB)
  # Verilator's FST writer (GTKWave's fstapi.c) stores through unaligned pointers on purpose; the
  # sanitizer build holds the project's code to alignment, not that file.
  if(SANITIZE)
    set_source_files_properties("${include}/verilated_fst_c.cpp" PROPERTIES COMPILE_OPTIONS -fno-sanitize=alignment)
  endif()
endfunction()

# The target name.coverage: the coverage data of name's tests merged (run_kernel_cosim.cmake's
# step coverage).
function(_kernel_cosim_coverage_target name runner)
  find_program(KERNEL_COSIM_VERILATOR_COVERAGE verilator_coverage HINTS "${VERILATOR_ROOT}/bin" $ENV{VERILATOR_ROOT}/bin)
  find_program(KERNEL_COSIM_GENHTML genhtml)
  if(NOT KERNEL_COSIM_VERILATOR_COVERAGE)
    message(FATAL_ERROR "add_kernel_cosim: COVERAGE needs verilator_coverage, which is not found")
  endif()
  set(genhtml)
  if(KERNEL_COSIM_GENHTML)
    set(genhtml "-DGENHTML=${KERNEL_COSIM_GENHTML}")
  endif()
  add_custom_target(${name}.coverage
    COMMAND ${CMAKE_COMMAND} -DSTEP=coverage -DTEST=${name}.coverage -DNAME=${name} -DHARNESS=$<TARGET_FILE:${name}>
            -DWORK=${CMAKE_CURRENT_BINARY_DIR}/${name}.tests -DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/${name}.coverage
            -DPROGRAM=${KERNEL_COSIM_VERILATOR_COVERAGE} ${genhtml} -P ${runner}
    DEPENDS ${name} VERBATIM USES_TERMINAL)
endfunction()

# Verilator takes a file's name from its own `line directives, which end at a space or a double
# quote: a source whose path holds one is linted under a cut name, and -Wall's DECLFILENAME then
# fails on a circuit that has none of it. The lint runs in the folder of the CMakeLists, so such a
# source is named by its path from there, or else by a link to its folder in the build folder
# (name.lint/I), as long as the path to that has neither; failing both, DECLFILENAME alone is
# waived (out_waivers), which cannot check a cut name (a file's own name with a space or a quote
# is no module's, and fails it).
function(_kernel_cosim_lint_paths name out_sources out_waivers)
  set(paths)
  set(waivers)
  set(index 0)
  foreach(source IN LISTS ARGN)
    if(source MATCHES "[ \"]")
      get_filename_component(folder "${source}" DIRECTORY)
      get_filename_component(file "${source}" NAME)
      set(link "${CMAKE_CURRENT_BINARY_DIR}/${name}.lint/${index}")
      file(RELATIVE_PATH relative "${CMAKE_CURRENT_SOURCE_DIR}" "${source}")
      file(RELATIVE_PATH linked "${CMAKE_CURRENT_SOURCE_DIR}" "${link}/${file}")
      if(NOT relative MATCHES "[ \"]")
        set(source "${relative}")
      elseif(NOT linked MATCHES "[ \"]")
        file(MAKE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/${name}.lint")
        file(REMOVE "${link}")
        file(CREATE_LINK "${folder}" "${link}" SYMBOLIC)
        set(source "${linked}")
      elseif(NOT file MATCHES "[ \"]")
        set(waivers -Wno-DECLFILENAME)
      endif()
    endif()
    list(APPEND paths "${source}")
    math(EXPR index "${index} + 1")
  endforeach()
  set(${out_sources} ${paths} PARENT_SCOPE)
  set(${out_waivers} ${waivers} PARENT_SCOPE)
endfunction()
