# kernel_interface_check(NAME name TOP module SOURCES file... READ_LATENCY cycles
#                        DECLARATION def_file [PARAMETERS NAME=VALUE...] [VERILATOR_ARGS arg...]
#                        OUT_PARAMETERS variable)
# Reads the top module with Verilator (--xml-only, at configure time, before anything is built)
# and stops the configuration, one line per port, unless it has every port of the kernel
# interface that the kernel's declaration (its .def file) gives, with the right direction and
# width: a memory port for each array of its length, an input for each scalar input, an output
# for each scalar output and for the result. Sets `variable` to PARAMETERS with READ_LATENCY=cycles and each of the declaration's
# constants (SAMPLE_COUNT=1000 for histogram) added where the top module has parameters of those
# names, so that its defaults never decide them; a PARAMETERS entry that gives one of them another
# value is refused. The sources are configure dependencies, so
# that an edited circuit is checked again. The program kernel_interface runs the same check
# (kernel_interface_verify, through kernel_interface_tool.cmake) and prints the interface as a
# module header (kernel_interface_skeleton).
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/kernel_declaration.cmake)

function(kernel_interface_check)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "NAME;TOP;READ_LATENCY;DECLARATION;OUT_PARAMETERS;PORTS"
                        "SOURCES;PARAMETERS;VERILATOR_ARGS")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_SOURCES})
  kernel_interface_verify(WHO "${ARG_NAME}" TOP "${ARG_TOP}" SOURCES ${ARG_SOURCES}
                          READ_LATENCY ${ARG_READ_LATENCY} DECLARATION "${ARG_DECLARATION}" PORTS "${ARG_PORTS}"
                          PARAMETERS ${ARG_PARAMETERS} VERILATOR_ARGS ${ARG_VERILATOR_ARGS}
                          WORK "${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.interface"
                          OUT_PARAMETERS parameters OUT_ERROR error OUT_MISMATCH mismatch)
  if(error)
    # Lines that start with a space are printed as they are, not wrapped.
    message(FATAL_ERROR " ${error}")
  endif()
  set(${ARG_OUT_PARAMETERS} ${parameters} PARENT_SCOPE)
endfunction()

# kernel_interface_port_kinds(DECLARATION def_file [WHO name] [INTERFACE kind] [PORTS ARRAY=KIND...]
#                            OUT variable)
# Sets `variable` to the port of each array that is not a memory, as the harness reads them
# (cosim/simulate/port_kinds.h): "feature=stream:n weight=stream:n hist=request", in declaration
# order; empty when every array is a memory. INTERFACE is every array's kind (memory unless
# given), PORTS an array's own: memory, request, stream, or stream:n (a stream of the call's
# first n items, n as the kernel's terms count a call's work). Stops the configuration, naming
# WHO, for an array that the kernel has not, a kind that is none, and a stream of an array that
# the kernel both reads and writes (a stream carries an array one way); with OUT_ERROR, sets that
# variable to the message instead (empty when nothing is wrong).
function(kernel_interface_port_kinds)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "DECLARATION;WHO;INTERFACE;OUT;OUT_ERROR" "PORTS")
  if(ARG_OUT_ERROR)
    set(${ARG_OUT_ERROR} "" PARENT_SCOPE)
  endif()
  set(who)
  if(ARG_WHO)
    set(who "${ARG_WHO}: ")
  endif()
  kernel_declaration_read(FILE "${ARG_DECLARATION}" PREFIX kinds)
  set(default memory)
  if(ARG_INTERFACE)
    set(default ${ARG_INTERFACE})
  endif()
  if(NOT default MATCHES "^(memory|request|stream|stream:n)$")
    _kernel_interface_refuse_kinds("${who}INTERFACE ${default}: the kinds are memory, request, stream and stream:n")
    return()
  endif()
  foreach(array IN LISTS kinds_ARRAYS)
    set(kind_${array} ${default})
  endforeach()
  foreach(entry IN LISTS ARG_PORTS)
    if(NOT entry MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=(.*)$" OR NOT CMAKE_MATCH_1 IN_LIST kinds_ARRAYS)
      list(JOIN kinds_ARRAYS ", " arrays)
      _kernel_interface_refuse_kinds("${who}PORTS ${entry}: expected ARRAY=KIND for an array of the kernel (${arrays})")
      return()
    endif()
    set(array ${CMAKE_MATCH_1})
    set(kind ${CMAKE_MATCH_2})
    if(NOT kind MATCHES "^(memory|request|stream|stream:n)$")
      _kernel_interface_refuse_kinds("${who}PORTS ${entry}: the kinds are memory, request, stream and stream:n")
      return()
    endif()
    set(kind_${array} ${kind})
  endforeach()
  set(listed)
  foreach(array IN LISTS kinds_ARRAYS)
    if(kind_${array} MATCHES "^stream" AND kinds_ARRAY_${array}_DIRECTION MATCHES "^(inout|scratch)$")
      _kernel_interface_refuse_kinds("${who}${array} is read and written, and a stream carries an array one way: make it memory or request")
      return()
    endif()
    if(NOT kind_${array} STREQUAL "memory")
      list(APPEND listed "${array}=${kind_${array}}")
    endif()
  endforeach()
  list(JOIN listed " " listed)
  set(${ARG_OUT} "${listed}" PARENT_SCOPE)
endfunction()

# What kernel_interface_port_kinds refuses: the OUT_ERROR variable set to it where one is given,
# else the configuration stopped.
macro(_kernel_interface_refuse_kinds message)
  if(ARG_OUT_ERROR)
    set(${ARG_OUT_ERROR} "${message}" PARENT_SCOPE)
  else()
    message(FATAL_ERROR "${message}")
  endif()
endmacro()

# kernel_element_width(type variable)
# Sets `variable` to the bits of a value of the element type: a memory's word of an array of it,
# a scalar input of it (8, 16, 32 or 64).
function(kernel_element_width type variable)
  if(type MATCHES "^u?int(8|16|32|64)$")
    set(${variable} ${CMAKE_MATCH_1} PARENT_SCOPE)
  elseif(type STREQUAL "float")
    set(${variable} 32 PARENT_SCOPE)
  elseif(type STREQUAL "double")
    set(${variable} 64 PARENT_SCOPE)
  else()
    message(FATAL_ERROR "kernel_element_width: no element type ${type}")
  endif()
endfunction()

# kernel_interface_ports(DECLARATION def_file PREFIX prefix [PORTS "ARRAY=KIND ..."])
# The kernel interface that a declaration gives, each array reached through the port of its kind
# in PORTS (as kernel_interface_port_kinds sets it; a memory where it names none), in the caller:
# prefix_PORTS, each port as three entries (name, input or output, width in bits: an array's data
# and a scalar as wide as its element type) in the interface's order; prefix_ARRAY_<name>_ADDRESS,
# the bits of each memory's addresses; prefix_ARRAY_<name>_KIND, its port's kind (memory, request,
# stream or stream:n); prefix_SIZES, the sizes of the arrays behind addresses (memory and request
# ports) as the check's message states them ("addresses of 10 bits for 1000 words"; empty for
# none); and everything kernel_declaration_read sets.
function(kernel_interface_ports)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "DECLARATION;PREFIX;PORTS" "")
  set(p ${ARG_PREFIX})
  kernel_declaration_read(FILE "${ARG_DECLARATION}" PREFIX kernel)
  set(forwarded kernel_CONSTANTS kernel_ARRAYS kernel_SCALARS kernel_SCALAR_OUTPUTS kernel_RESULT kernel_RESULT_TYPE)
  foreach(constant IN LISTS kernel_CONSTANTS)
    list(APPEND forwarded kernel_CONSTANT_${constant})
  endforeach()
  foreach(memory IN LISTS kernel_ARRAYS)
    list(APPEND forwarded kernel_ARRAY_${memory}_DIRECTION kernel_ARRAY_${memory}_LENGTH
         kernel_ARRAY_${memory}_EXPRESSION kernel_ARRAY_${memory}_TYPE)
  endforeach()
  foreach(scalar IN LISTS kernel_SCALARS kernel_SCALAR_OUTPUTS)
    list(APPEND forwarded kernel_SCALAR_${scalar}_TYPE)
  endforeach()
  foreach(variable IN LISTS forwarded)
    string(REGEX REPLACE "^kernel_" "${p}_" name ${variable})
    set(${name} "${${variable}}" PARENT_SCOPE)
  endforeach()

  # The interface: each port with its direction and width (README, "The kernel interface").
  set(interface i_clk input 1 i_rst input 1 i_start input 1)
  foreach(scalar IN LISTS kernel_SCALARS)
    kernel_element_width(${kernel_SCALAR_${scalar}_TYPE} bits)
    list(APPEND interface i_${scalar} input ${bits})
  endforeach()
  list(APPEND interface o_done output 1)
  if(kernel_RESULT)
    kernel_element_width(${kernel_RESULT_TYPE} bits)
    list(APPEND interface o_${kernel_RESULT} output ${bits})
  endif()
  foreach(scalar IN LISTS kernel_SCALAR_OUTPUTS)
    kernel_element_width(${kernel_SCALAR_${scalar}_TYPE} bits)
    list(APPEND interface o_${scalar} output ${bits})
  endforeach()
  # Each array's memory port, its addresses just wide enough for its words; the sizes as the
  # configuration's message states them, one entry per length.
  set(sizes)
  string(REPLACE " " ";" port_entries "${ARG_PORTS}")
  foreach(memory IN LISTS kernel_ARRAYS)
    set(kind memory)
    foreach(entry IN LISTS port_entries)
      if(entry MATCHES "^${memory}=(.*)$")
        set(kind ${CMAKE_MATCH_1})
      endif()
    endforeach()
    set(${p}_ARRAY_${memory}_KIND ${kind} PARENT_SCOPE)
    set(length ${kernel_ARRAY_${memory}_LENGTH})
    set(address 1)
    set(words 2)
    while(words LESS length)
      math(EXPR address "${address} + 1")
      math(EXPR words "${words} * 2")
    endwhile()
    set(${p}_ARRAY_${memory}_ADDRESS ${address} PARENT_SCOPE)
    kernel_element_width(${kernel_ARRAY_${memory}_TYPE} bits)
    if(kind MATCHES "^stream")
      if(kernel_ARRAY_${memory}_DIRECTION STREQUAL "in")
        list(APPEND interface i_${memory}_valid input 1 i_${memory}_data input ${bits} o_${memory}_ready output 1)
      else()
        list(APPEND interface o_${memory}_valid output 1 o_${memory}_data output ${bits} i_${memory}_ready input 1)
      endif()
      continue()
    endif()
    set(size "${address} bits for ${length} words")
    if(NOT size IN_LIST sizes)
      list(APPEND sizes "${size}")
      set(size_${address}_${length})
    endif()
    list(APPEND size_${address}_${length} ${memory})
    if(kind STREQUAL "request")
      list(APPEND interface o_${memory}_req_valid output 1 o_${memory}_req_addr output ${address})
      if(NOT kernel_ARRAY_${memory}_DIRECTION STREQUAL "in")
        list(APPEND interface o_${memory}_req_write_en output 1 o_${memory}_req_write_data output ${bits})
      endif()
      list(APPEND interface i_${memory}_req_ready input 1 i_${memory}_resp_valid input 1
           i_${memory}_resp_data input ${bits})
      continue()
    endif()
    list(APPEND interface o_${memory}_read_en output 1 o_${memory}_read_addr output ${address}
         i_${memory}_read_data input ${bits} o_${memory}_write_en output 1
         o_${memory}_write_addr output ${address} o_${memory}_write_data output ${bits})
  endforeach()
  list(LENGTH sizes size_count)
  if(size_count EQUAL 0)
    set(sized)
  elseif(size_count EQUAL 1)
    set(sized "addresses of ${sizes}")
  else()
    set(sized)
    foreach(size IN LISTS sizes)
      string(REGEX MATCH "^([0-9]+) bits for ([0-9]+)" parts "${size}")
      list(JOIN size_${CMAKE_MATCH_1}_${CMAKE_MATCH_2} ", " memories)
      list(APPEND sized "${size} (${memories})")
    endforeach()
    list(JOIN sized "; " sized)
    set(sized "addresses of ${sized}")
  endif()
  set(${p}_PORTS ${interface} PARENT_SCOPE)
  set(${p}_SIZES "${sized}" PARENT_SCOPE)
endfunction()

# kernel_interface_verify(WHO name [TOP module] SOURCES file... READ_LATENCY cycles
#                         DECLARATION def_file [PARAMETERS NAME=VALUE...] [VERILATOR_ARGS arg...]
#                         WORK folder OUT_PARAMETERS variable OUT_ERROR variable OUT_MISMATCH variable
#                         [OUT_TOP variable])
# kernel_interface_check's work, without stopping: sets the OUT_ERROR variable to what is wrong
# (its lines start with WHO, empty when nothing is) and OUT_MISMATCH to TRUE when that is the
# circuit's ports breaking the interface, FALSE for a circuit that could not be read or
# contradictory PARAMETERS. Without TOP, the top module is the one Verilator finds (one, or an
# error that asks for TOP); OUT_TOP is set to the top module's name. Verilator works in WORK.
function(kernel_interface_verify)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "WHO;TOP;READ_LATENCY;DECLARATION;WORK;OUT_PARAMETERS;OUT_ERROR;OUT_MISMATCH;OUT_TOP;PORTS"
                        "SOURCES;PARAMETERS;VERILATOR_ARGS")
  set(who "${ARG_WHO}")
  set(${ARG_OUT_ERROR} "" PARENT_SCOPE)
  set(${ARG_OUT_MISMATCH} FALSE PARENT_SCOPE)
  kernel_interface_ports(DECLARATION "${ARG_DECLARATION}" PREFIX kernel PORTS "${ARG_PORTS}")
  foreach(constant IN LISTS kernel_CONSTANTS)
    set(ARG_${constant} ${kernel_CONSTANT_${constant}})
  endforeach()
  set(work "${ARG_WORK}")

  _kernel_interface_read("${who}" "${work}" "${ARG_TOP}" "${ARG_SOURCES}" "${ARG_PARAMETERS}"
                         "${ARG_VERILATOR_ARGS}")
  if(read_error)
    set(${ARG_OUT_ERROR} "${read_error}" PARENT_SCOPE)
    return()
  endif()
  # What add_kernel_cosim was given decides the parameters of these names, not the defaults.
  set(parameters ${ARG_PARAMETERS})
  set(added FALSE)
  foreach(parameter IN ITEMS READ_LATENCY ${kernel_CONSTANTS})
    if(NOT parameter IN_LIST top_parameters)
      continue()
    endif()
    set(wanted ${ARG_${parameter}})
    unset(given)
    foreach(entry IN LISTS ARG_PARAMETERS)
      if(entry MATCHES "^${parameter}=(.*)$")
        set(given "${CMAKE_MATCH_1}")
      endif()
    endforeach()
    if(NOT DEFINED given)
      list(APPEND parameters "${parameter}=${wanted}")
      set(added TRUE)
    elseif(NOT given STREQUAL wanted)
      string(CONCAT error "${who}: PARAMETERS sets ${parameter}=${given}, but the circuit runs with "
                          "${parameter} ${wanted} (${parameter} is set from add_kernel_cosim's own value)")
      set(${ARG_OUT_ERROR} "${error}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  if(added)
    _kernel_interface_read("${who}" "${work}" "${top}" "${ARG_SOURCES}" "${parameters}"
                           "${ARG_VERILATOR_ARGS}")
    if(read_error)
      set(${ARG_OUT_ERROR} "${read_error}" PARENT_SCOPE)
      return()
    endif()
  endif()

  set(problems)
  set(expected_ports)
  _kernel_interface_last_port(last)
  foreach(at RANGE 0 ${last} 3)
    _kernel_interface_port_at(${at})
    list(APPEND expected_ports ${port})
    _kernel_interface_bits(needed ${width})
    if(NOT DEFINED port_${port}_direction)
      list(APPEND problems "${port}: missing, the interface needs an ${direction} of ${needed}")
      continue()
    endif()
    set(found_direction ${port_${port}_direction})
    set(found_width ${port_${port}_width})
    if(found_width STREQUAL "array")
      list(APPEND problems "${port}: an unpacked array, the interface needs ${needed}")
    elseif(found_width STREQUAL "unknown")
      list(APPEND problems "${port}: of a type whose width Verilator does not state, the interface needs ${needed}")
    elseif(NOT found_direction STREQUAL direction)
      _kernel_interface_bits(found ${found_width})
      if(found_width EQUAL width)
        list(APPEND problems "${port}: an ${found_direction}, the interface needs an ${direction}")
      else()
        list(APPEND problems "${port}: an ${found_direction} of ${found}, the interface needs an ${direction} of ${needed}")
      endif()
    elseif(NOT found_width EQUAL width)
      _kernel_interface_bits(found ${found_width})
      list(APPEND problems "${port}: ${found}, the interface needs ${width}")
    endif()
  endforeach()
  # An input that the harness does not know stays undriven; an extra output is only not looked at.
  foreach(port IN LISTS top_ports)
    if(NOT port IN_LIST expected_ports AND NOT port_${port}_direction STREQUAL "output")
      list(APPEND problems "${port}: an ${port_${port}_direction} that the interface does not have (the harness would not drive it)")
    endif()
  endforeach()
  if(problems)
    list(JOIN problems "\n  " lines)
    set(facts "README, \"The kernel interface\"")
    if(kernel_SIZES)
      string(APPEND facts "; ${kernel_SIZES}")
    endif()
    if(ARG_PORTS)
      string(APPEND facts "; ports ${ARG_PORTS}")
    endif()
    string(CONCAT error "${who}: the top module ${top} does not have the kernel interface "
                        "(${facts}):\n  ${lines}")
    set(${ARG_OUT_ERROR} "${error}" PARENT_SCOPE)
    set(${ARG_OUT_MISMATCH} TRUE PARENT_SCOPE)
    return()
  endif()
  set(${ARG_OUT_PARAMETERS} ${parameters} PARENT_SCOPE)
  if(ARG_OUT_TOP)
    set(${ARG_OUT_TOP} ${top} PARENT_SCOPE)
  endif()
endfunction()

# "1 bit", "32 bits".
function(_kernel_interface_bits out width)
  if(width EQUAL 1)
    set(${out} "1 bit" PARENT_SCOPE)
  else()
    set(${out} "${width} bits" PARENT_SCOPE)
  endif()
endfunction()

# out = width times the bits of the range [left:right] (either way round).
function(_kernel_interface_span out width left right)
  if(left LESS right)
    math(EXPR width "${width} * (${right} - ${left} + 1)")
  else()
    math(EXPR width "${width} * (${left} - ${right} + 1)")
  endif()
  set(${out} ${width} PARENT_SCOPE)
endfunction()

# Runs Verilator on the sources for the top module (top empty: the one that Verilator finds) and
# sets, in the caller: top (its name), top_parameters (the names of its parameters, not the local
# ones), top_ports, and for each port port_NAME_direction (input, output, inout) and
# port_NAME_width (bits, "array" for an unpacked array, "unknown" for a type this reader does not
# follow); or read_error, what went wrong, empty when nothing did.
function(_kernel_interface_read who work top sources parameters verilator_args)
  set(read_error "" PARENT_SCOPE)
  set(flags)
  foreach(parameter IN LISTS parameters)
    list(APPEND flags "-G${parameter}")
  endforeach()
  if(top)
    list(APPEND flags --top-module ${top})
    set(named "the top module ${top} of ${sources}")
  else()
    set(named "${sources}")
  endif()
  file(MAKE_DIRECTORY "${work}")
  execute_process(
    COMMAND "${VERILATOR_BIN}" --xml-only --xml-output "${work}/top.xml" --Mdir "${work}"
            ${verilator_args} -Wno-fatal ${flags} ${sources}
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    set(read_error "${who}: Verilator cannot read ${named}:\n${output}" PARENT_SCOPE)
    return()
  endif()
  file(READ "${work}/top.xml" xml)
  if(NOT top)
    # The top-level cells: their hierarchical names have no dot.
    string(REGEX MATCHALL "<cell [^>]* hier=\"[^\".]+\"" cells "${xml}")
    set(tops)
    foreach(cell IN LISTS cells)
      if(cell MATCHES " submodname=\"([^\"]+)\"")
        list(APPEND tops ${CMAKE_MATCH_1})
      endif()
    endforeach()
    list(LENGTH tops count)
    if(count EQUAL 0)
      set(read_error "${who}: holds no module" PARENT_SCOPE)
      return()
    elseif(count GREATER 1)
      list(JOIN tops ", " tops)
      set(read_error "${who}: ${count} top modules, ${tops}: name the circuit's with --top" PARENT_SCOPE)
      return()
    endif()
    set(top ${tops})
  endif()
  set(top ${top} PARENT_SCOPE)
  string(REGEX MATCH "<module [^>]* name=\"${top}\"[^>]*>" tag "${xml}")
  string(FIND "${xml}" "${tag}" begin)
  if(NOT tag OR begin EQUAL -1)
    set(read_error "${who}: Verilator's description of ${sources} (${work}/top.xml) has no module ${top}" PARENT_SCOPE)
    return()
  endif()
  string(SUBSTRING "${xml}" ${begin} -1 module)
  string(FIND "${module}" "</module>" end)
  string(SUBSTRING "${module}" 0 ${end} module)

  # The types, by id: <basicdtype id=.. left=.. right=..>, or a reference to another type.
  string(REGEX MATCHALL "<[a-z]+dtype [^>]*>" tags "${xml}")
  foreach(tag IN LISTS tags)
    if(tag MATCHES " id=\"([0-9]+)\"")
      set(type_${CMAKE_MATCH_1} "${tag}")
    endif()
  endforeach()

  set(names)
  set(ports)
  string(REGEX MATCHALL "<var [^>]*>" vars "${module}")
  foreach(var IN LISTS vars)
    if(NOT var MATCHES " name=\"([^\"]+)\"")
      continue()
    endif()
    set(name "${CMAKE_MATCH_1}")
    if(var MATCHES " param=\"true\"")
      list(APPEND names ${name})
    endif()
    # Ports have a pin index; the arguments of tasks and functions have a direction only.
    if(NOT var MATCHES " pinIndex=" OR NOT var MATCHES " dir=\"([a-z]+)\"")
      continue()
    endif()
    list(APPEND ports ${name})
    set(port_${name}_direction ${CMAKE_MATCH_1} PARENT_SCOPE)
    string(REGEX MATCH " dtype_id=\"([0-9]+)\"" id_attribute "${var}")
    set(id ${CMAKE_MATCH_1})
    set(width 1)
    while(TRUE)
      set(tag "${type_${id}}")
      if(tag MATCHES "^<basicdtype ")
        if(tag MATCHES " left=\"([0-9]+)\" right=\"([0-9]+)\"")
          _kernel_interface_span(width ${width} ${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
        endif()
        break()
      elseif(tag MATCHES "^<(refdtype|enumdtype) .* sub_dtype_id=\"([0-9]+)\"")
        set(id ${CMAKE_MATCH_2})
      elseif(tag MATCHES "^<packarraydtype .* sub_dtype_id=\"([0-9]+)\"")
        set(sub ${CMAKE_MATCH_1})
        # Its range follows the tag: two constants, written like 32'sh3.
        string(FIND "${xml}" "${tag}" at)
        string(SUBSTRING "${xml}" ${at} 600 range)
        if(NOT range MATCHES "<range[^>]*>[^<]*<const [^>]* name=\"[0-9]+&apos;s?h([0-9a-f]+)\"[^>]*>[^<]*<const [^>]* name=\"[0-9]+&apos;s?h([0-9a-f]+)\"")
          set(width unknown)
          break()
        endif()
        math(EXPR left "0x${CMAKE_MATCH_1}")
        math(EXPR right "0x${CMAKE_MATCH_2}")
        _kernel_interface_span(width ${width} ${left} ${right})
        set(id ${sub})
      elseif(tag MATCHES "^<unpackarraydtype ")
        set(width array)
        break()
      else()
        set(width unknown)
        break()
      endif()
    endwhile()
    set(port_${name}_width ${width} PARENT_SCOPE)
  endforeach()
  set(top_parameters ${names} PARENT_SCOPE)
  set(top_ports ${ports} PARENT_SCOPE)
endfunction()

# kernel_interface_skeleton(DECLARATION def_file KERNEL name MODULE module [READ_LATENCY cycles]
#                           [PORTS "ARRAY=KIND ..."] OUT variable)
# Sets `variable` to the interface of the declaration's kernel as SystemVerilog: `default_nettype
# none, the rules as comments, and a module of that name with the parameters READ_LATENCY (cycles,
# default 1) and the kernel's constants (at their values) and every port of
# kernel_interface_ports (each array's of its kind in PORTS), its direction and width, around an
# empty body. kernel_interface_check accepts it with the same PORTS.
function(kernel_interface_skeleton)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "DECLARATION;KERNEL;MODULE;READ_LATENCY;OUT;PORTS" "")
  kernel_interface_ports(DECLARATION "${ARG_DECLARATION}" PREFIX kernel PORTS "${ARG_PORTS}")
  set(k ${ARG_KERNEL})
  if(NOT DEFINED ARG_READ_LATENCY)
    set(ARG_READ_LATENCY 1)
  endif()
  # "READ_LATENCY, N and NNZ".
  set(set_ones READ_LATENCY ${kernel_CONSTANTS})
  list(POP_BACK set_ones last_one)
  list(JOIN set_ones ", " set_ones)
  if(set_ones)
    set(set_ones "${set_ones} and ${last_one}")
  else()
    set(set_ones "${last_one}")
  endif()
  set(written FALSE)
  set(out_only FALSE)
  set(scratch FALSE)
  # The arrays by their ports' kinds.
  set(memories)
  set(requests)
  set(written_requests)
  set(sources)
  set(sinks)
  foreach(memory IN LISTS kernel_ARRAYS)
    set(kind ${kernel_ARRAY_${memory}_KIND})
    if(kind STREQUAL "request")
      list(APPEND requests ${memory})
      if(NOT kernel_ARRAY_${memory}_DIRECTION STREQUAL "in")
        list(APPEND written_requests ${memory})
      endif()
      continue()
    elseif(kind MATCHES "^stream" AND kernel_ARRAY_${memory}_DIRECTION STREQUAL "in")
      list(APPEND sources ${memory})
      continue()
    elseif(kind MATCHES "^stream")
      list(APPEND sinks ${memory})
      continue()
    endif()
    list(APPEND memories ${memory})
    if(NOT kernel_ARRAY_${memory}_DIRECTION STREQUAL "in")
      set(written TRUE)
    endif()
    if(kernel_ARRAY_${memory}_DIRECTION STREQUAL "out")
      set(out_only TRUE)
    endif()
    if(kernel_ARRAY_${memory}_DIRECTION STREQUAL "scratch")
      set(scratch TRUE)
    endif()
  endforeach()
  set(timed FALSE)
  if(requests OR sources OR sinks)
    set(timed TRUE)
  endif()

  set(text "`default_nettype none\n\n")
  string(APPEND text
    "// The kernel interface of ${k} (README, \"The kernel interface\").\n"
    "// add_kernel_cosim checks the ports before it builds anything, as\n"
    "// `kernel_interface ${k} --check FILE.sv` does; the harness checks the rules every cycle.\n"
    "//\n"
    "// Handshake, everything at the rising edge of i_clk:\n"
    "// - i_rst: synchronous reset, active high; high for one rising edge before the first call only.\n"
    "// - i_start: high for exactly one cycle, only while the circuit is idle; starts a call.\n"
    "// - o_done: high for exactly one cycle, once per call and after the cycle of i_start; the call\n"
    "//   is complete.\n"
    "// - Idle, between the reset and the first start and between done and the next start: every\n")
  if(timed)
    string(APPEND text
      "//   enable, request and output stream's valid low, o_done low. The harness leaves two idle\n"
      "//   cycles after the reset and after each done, and starts the next call in the third.\n")
  else()
    string(APPEND text
      "//   enable low, o_done low. The harness leaves two idle cycles after the reset and after each\n"
      "//   done, and starts the next call in the third.\n")
  endif()
  foreach(scalar IN LISTS kernel_SCALARS)
    string(APPEND text
      "// - i_${scalar}: ${scalar}, sampled at the rising edge where i_start is high (unspecified otherwise).\n")
  endforeach()
  if(kernel_RESULT)
    string(APPEND text "// - o_${kernel_RESULT}: ${kernel_RESULT}, the result, sampled in the cycle of done.\n")
  endif()
  foreach(scalar IN LISTS kernel_SCALAR_OUTPUTS)
    string(APPEND text "// - o_${scalar}: ${scalar}, written by the kernel, sampled in the cycle of done.\n")
  endforeach()
  if(memories AND NOT timed)
    string(APPEND text "// Memories, one per array, each with a read side and a write side (X below):\n")
  elseif(memories)
    list(JOIN memories ", " named)
    string(APPEND text "// Memories (X below: ${named}), each with a read side and a write side:\n")
  endif()
  if(memories)
    string(APPEND text
      "// - o_X_read_en high reads word o_X_read_addr at this rising edge; i_X_read_data is that word\n"
      "//   exactly READ_LATENCY cycles later, and filler drawn from --seed in any other cycle.\n"
      "// - A read returns the word as it was before any write at the same edge (read-first).\n")
    if(written)
      string(APPEND text
        "// - o_X_write_en high writes o_X_write_data to word o_X_write_addr at this rising edge.\n")
    endif()
    string(APPEND text
      "// - An address with its enable high is below the memory's length.\n"
      "// - All of a call's memory traffic happens from its start cycle to the cycle before done; in\n"
      "//   the cycle of done every enable is low.\n"
      "// - The memory of an array that the kernel only reads is never written: o_X_write_en stays low.\n"
      "// - The harness loads the memories before the start and reads them after done, in no simulated\n"
      "//   cycle.")
    if(out_only)
      string(APPEND text
        " A memory that the kernel writes and does not read holds a pattern drawn from\n"
        "//   --seed at the start, never the recording's values.")
    endif()
    if(scratch)
      string(APPEND text
        "\n// - A scratch memory is the kernel's working memory: it holds a pattern drawn from --seed at\n"
        "//   the start, may be read and written freely, and is neither recorded nor compared.")
    endif()
    string(APPEND text "\n")
    if(written)
      string(APPEND text
        "// - Two writes to one word in one cycle cannot be expressed; the harness has no check for them.\n")
    endif()
  endif()
  if(requests)
    list(JOIN requests ", " named)
    string(APPEND text
      "// Request ports (X below: ${named}), each a memory behind a handshake:\n"
      "// - o_X_req_valid high asks to read word o_X_req_addr, below the array's length.\n")
    if(written_requests)
      string(APPEND text
        "// - With o_X_req_write_en high it asks to write o_X_req_write_data there instead (the port of\n"
        "//   an array that the kernel only reads has neither).\n")
    endif()
    string(APPEND text
      "// - A request is taken at a rising edge where i_X_req_ready is high too, and reads or writes\n"
      "//   the word there; until then it is held, unchanged, and o_X_req_valid does not depend on\n"
      "//   i_X_req_ready in the same cycle.\n"
      "// - Each read taken comes back, in the order taken, on i_X_resp_data in a cycle where\n"
      "//   i_X_resp_valid is high, 1 or more cycles after the edge that took it (a latency drawn from\n"
      "//   --latency for each read); there is no response ready: take it when it comes. A write gets\n"
      "//   no response. i_X_resp_data is filler while i_X_resp_valid is low.\n"
      "// - i_X_req_ready is low in stalls drawn from --seed (--stall, --burst) and while 64 reads are\n"
      "//   in flight; no request in the cycle of done, and done only once every read taken has come\n"
      "//   back.\n")
  endif()
  if(sources)
    list(JOIN sources ", " named)
    string(APPEND text
      "// Input streams (X below: ${named}), the array's elements in index order (a stream:n port's\n"
      "// first n items alone, n as the kernel's terms count a call's work):\n"
      "// - i_X_valid high offers the next element on i_X_data; it is taken at a rising edge where\n"
      "//   o_X_ready is high too, and the element after it is offered from the next cycle on.\n"
      "// - i_X_valid is low in stalls drawn from --seed (--stall, --burst), after the last element and\n"
      "//   while idle; i_X_data is filler while it is low. No element is taken in the cycle of done,\n"
      "//   and every element before done.\n")
  endif()
  if(sinks)
    list(JOIN sinks ", " named)
    string(APPEND text
      "// Output streams (X below: ${named}), the array's elements in index order:\n"
      "// - o_X_valid high offers the next element on o_X_data; it is taken at a rising edge where\n"
      "//   i_X_ready is high too; until then o_X_valid stays high and o_X_data unchanged, and\n"
      "//   o_X_valid does not depend on i_X_ready in the same cycle. i_X_ready is low in stalls drawn\n"
      "//   from --seed (--stall, --burst).\n"
      "// - No o_X_valid after the last element, in the cycle of done or while idle; every element is\n"
      "//   taken before done.\n")
  endif()
  string(APPEND text
    "// Ports: these directions and widths, packed (an unpacked array is refused). An input or inout\n"
    "// that is not here is refused (nothing would drive it); an output that is not here is ignored.\n"
    "// Parameters: add_kernel_cosim sets ${set_ones} where the module has\n"
    "// parameters of these names, whatever their defaults; READ_LATENCY is 1 to 8.\n")

  string(APPEND text "module ${ARG_MODULE} #(\n")
  set(parameters "    parameter int READ_LATENCY = ${ARG_READ_LATENCY}")
  foreach(constant IN LISTS kernel_CONSTANTS)
    string(APPEND parameters ",\n    parameter int ${constant} = ${kernel_CONSTANT_${constant}}")
  endforeach()
  string(APPEND text "${parameters}\n) (\n")

  set(lines)
  _kernel_interface_last_port(last)
  foreach(at RANGE 0 ${last} 3)
    _kernel_interface_port_at(${at})
    # Before each array's ports, what its memory holds and who writes it.
    foreach(memory IN LISTS kernel_ARRAYS)
      if(port MATCHES "^[io]_${memory}_(read_en|req_valid|valid)$")
        set(length ${kernel_ARRAY_${memory}_LENGTH})
        set(expression "${kernel_ARRAY_${memory}_EXPRESSION}")
        set(words "${length} words")
        if(NOT expression STREQUAL length)
          set(words "${expression} = ${length} words")
        endif()
        if(NOT kernel_ARRAY_${memory}_TYPE STREQUAL "int32")
          string(APPEND words " of ${kernel_ARRAY_${memory}_TYPE}")
        endif()
        set(use_in "only read")
        set(use_inout "read and written")
        set(use_out "written whole, not read by the kernel")
        set(use_scratch "the kernel's scratch, neither recorded nor compared")
        set(use "${use_${kernel_ARRAY_${memory}_DIRECTION}}")
        set(reached "${kernel_ARRAY_${memory}_ADDRESS}-bit addresses")
        if(kernel_ARRAY_${memory}_KIND STREQUAL "request")
          string(APPEND reached " behind requests")
        elseif(kernel_ARRAY_${memory}_KIND STREQUAL "stream:n")
          set(reached "a stream of the call's first n")
        elseif(kernel_ARRAY_${memory}_KIND STREQUAL "stream")
          set(reached "a stream of them all")
        endif()
        list(APPEND lines "" "    // ${memory}: ${words}, ${reached}, ${use}")
      endif()
    endforeach()
    if(direction STREQUAL "input")
      set(declared "input  wire logic ")
    else()
      set(declared "output logic      ")
    endif()
    set(range "")
    if(width GREATER 1)
      math(EXPR top_bit "${width} - 1")
      set(range "[${top_bit}:0]")
      # Scalars and the result of a signed integer type are signed, as the kernel's values are.
      if(port MATCHES "^o_(.*)$" AND CMAKE_MATCH_1 STREQUAL kernel_RESULT AND kernel_RESULT_TYPE MATCHES "^int")
        set(range "signed ${range}")
      endif()
      foreach(scalar IN LISTS kernel_SCALARS kernel_SCALAR_OUTPUTS)
        if(port MATCHES "^[io]_${scalar}$" AND kernel_SCALAR_${scalar}_TYPE MATCHES "^int")
          set(range "signed ${range}")
        endif()
      endforeach()
    endif()
    string(LENGTH "${range}" used)
    math(EXPR pad "14 - ${used}")
    string(REPEAT " " ${pad} spaces)
    list(APPEND lines "    ${declared}${range}${spaces}${port}")
  endforeach()
  # Commas after every port but the last; comment and blank lines take none.
  set(body "")
  set(pending "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^    (input|output)")
      if(pending)
        string(APPEND body "${pending},\n")
      endif()
      set(pending "${line}")
    else()
      if(pending)
        string(APPEND body "${pending},\n")
        set(pending "")
      endif()
      string(APPEND body "${line}\n")
    endif()
  endforeach()
  string(APPEND body "${pending}\n")
  string(APPEND text "${body});\nendmodule\n")
  set(${ARG_OUT} "${text}" PARENT_SCOPE)
endfunction()

# Sets `out` to the index of the last port's entry in kernel_PORTS (port, direction, width, ...),
# for foreach(at RANGE 0 ${out} 3).
macro(_kernel_interface_last_port out)
  list(LENGTH kernel_PORTS _kernel_interface_count)
  math(EXPR ${out} "${_kernel_interface_count} - 1")
endmacro()

# Sets port, direction and width to those of the entry of kernel_PORTS at index `at`.
macro(_kernel_interface_port_at at)
  math(EXPR _kernel_interface_at "${at} + 1")
  list(GET kernel_PORTS ${at} port)
  list(GET kernel_PORTS ${_kernel_interface_at} direction)
  math(EXPR _kernel_interface_at "${at} + 2")
  list(GET kernel_PORTS ${_kernel_interface_at} width)
endmacro()
