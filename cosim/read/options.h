#pragma once
// The harness's command line.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cosim/compare/latency_budget.h"
#include "cosim/simulate/rules.h"
#include "cosim/simulate/schedule.h"
#include "cosim/terms/kernel_terms.h"
#include "recording/kernel_declaration.h"

// The formats that a waveform can be written in.
enum class wave_format { fst, vcd };

// The format that a waveform's path asks for by its extension, .fst or .vcd in either case; none
// for any other.
std::optional<wave_format> wave_format_of(const std::string& path);

// What the command line asks of a run, with the defaults of a run without options.
struct cosim_options {
    std::string inputs = "../INPUT_VECTORS";
    std::string expected = "../C_OUT";
    std::string output = "../RTL_OUT";
    std::string wave;  // FST or VCD by its extension; none when empty
    std::optional<std::int32_t> wave_transaction;
    std::uint64_t cycle_limit = 0;  // cycles from start to done; parse_options: the circuit's by default
    std::uint32_t seed = 1;
    bool all = false;
    bool shrink = true;                    // shrink the first failing transaction before writing its repro
    bool first_failure = false;            // run no call after the first failing one
    double shrink_seconds = 3;             // at most this long
    std::string report;                    // an HTML page of the run; none when empty
    std::string junit;                     // a JUnit report, a test case per transaction; none when empty
    std::vector<std::string> plusargs;     // +name=value arguments, handed to the circuit
    std::string profile;                   // a CSV file of every call's cycles; none when empty
    std::optional<latency_budget> budget;  // a call over it fails; the circuit's own by default
    std::vector<std::string> compare;      // --compare PORT=RULE, as given, each one checked
    std::string coverage;                  // the circuit's coverage data (.dat) at the run's end; none when empty
    std::string coverage_summary;          // an lcov file to summarise instead of a run; none when empty
    std::string call_lines;                // the circuit's lines that each call reached; none when empty
    rule_set waived;                       // the rules not checked: the circuit's WAIVE and each --waive
    run_timing timing;                     // of the request and stream ports; the circuit's by default
    std::string stalls;                    // the stalls to replay (a repro set's stalls.txt); none when empty
};

// The rules that the names in text (separated by spaces or commas) name; throws a usage failure
// for a name of no rule, or a text of no name, naming it, `where` it was given, and every rule.
rule_set rules_named(const std::string& text, const std::string& where);

// The timing that --stall, --burst and --latency give, each word of theirs "VALUE" for every port
// or "PORT=VALUE" for one (a port's own over every port's, whatever their order), on top of
// defaults, for the circuit whose arrays' ports `ports` lists (port_kinds.h) of the kernel.
// Throws a usage failure naming the option for a value out of its range (a stall from 0 to 0.95,
// bursts of 1 to MAX_BURST cycles, latencies of 1 to MAX_REQUEST_LATENCY, MIN..MAX or one number),
// a port that is no request or stream port (a latency: no request port), or any of them on a
// circuit without such ports.
run_timing parse_timing(const kernel_declaration& kernel, std::string_view ports, const port_timing& defaults,
                        const std::vector<std::string>& stall, const std::vector<std::string>& burst,
                        const std::vector<std::string>& latency);

// word as a POSIX shell reads it back unchanged: as it is when it holds only characters that no
// shell treats specially (and is not empty), else in single quotes, a quote inside as '\''.
std::string shell_word(const std::string& word);

// The command, each word quoted for a POSIX shell, that runs program (argv[0]) with opt's
// directories, waveform, cycle limit, latency budget, seed, the rules it waives beyond the
// circuit's own, the timing of its request and stream ports (every port's, then each port's own
// that differs, where the circuit has such ports), the stalls to replay and +NAME=VALUE
// arguments: pasted, it runs exactly that.
std::string command_line_of(const std::string& program, const cosim_options& opt);

// The terms of the circuit's kernel as this run compares its outputs: by the kernel's declaration,
// then the circuit's COMPARE (CIRCUIT_COMPARE), then opt.compare, a later rule for a port in place
// of an earlier one. Throws a system failure for a COMPARE of the circuit that the kernel refuses.
const kernel_terms& run_terms(const cosim_options& opt);

// The options of argv, or the exit status when the program is to stop at once: 0 after --help
// or --version (printed on stdout). Throws a usage failure, naming the option, for anything else
// that it cannot take.
std::optional<int> parse_options(int argc, char** argv, cosim_options& out);
