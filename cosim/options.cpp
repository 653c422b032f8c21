/*
 * Turns the command line into cosim_options in three steps: +name=value arguments are split off
 * for the circuit, CLI11 parses the rest straight into the caller's struct, and then a rule
 * between options is checked. Help and version are answered here, with 0 for the caller to exit
 * with; nullopt means that the run goes on. A bad command line throws a usage failure, by which
 * time out may be partly filled.
 */
#include "cosim/options.h"

#include <CLI/CLI.hpp>
#include <cstdio>

#include "cosim/circuit.h"
#include "recording/failure.h"

std::optional<int> parse_options(int argc, char** argv, cosim_options& out) {
    CLI::App app(
        "Drives the circuit of this build (simulated by Verilator) with every transaction of the input "
        "vectors through the kernel interface: after a reset, for each call it loads the memories, starts "
        "the circuit, serves its memory ports every cycle and checks the interface's rules until done, then "
        "reads the bins back. Writes the circuit's results as output_hist.dat and output_end.dat into the "
        "output directory and compares them with the C++ kernel's. Prints each difference in the kernel's "
        "terms (the first 10 unless --all), then one summary line. On the first failing transaction the "
        "output directory gets a fresh repro directory holding just it, and the command that reruns it "
        "with a waveform is printed.\n\n"
        "Exit status: 0 equal, 1 different or a broken rule of the interface (a protocol failure, a failed "
        "assertion, a hang), 2 trouble (unreadable or inconsistent vectors, a bad command line, an output "
        "that cannot be written).",
        HARNESS_NAME);
    app.set_version_flag("--version", std::string(HARNESS_NAME) + " " + KERNEL_COSIM_VERSION);
    // CLI11 writes through these references while parsing; capture_default_str() puts the value
    // that out holds now into the help text, so defaults must be set before this call.
    app.add_option("--inputs", out.inputs, "recorded inputs")->capture_default_str();
    app.add_option("--expected", out.expected, "recorded outputs to compare with")->capture_default_str();
    app.add_option("--output", out.output, "where the circuit's results go")->capture_default_str();
    app.add_option("--wave", out.wave, "write a waveform of the run: FILE.fst (FST) or FILE.vcd (VCD)");
    app.add_option("--wave-transaction", out.wave_transaction,
                   "only of the cycles of the transactions numbered K (with --wave)")
        ->check(CLI::Range(INT32_MIN, INT32_MAX));
    app.add_option("--cycle-limit", out.cycle_limit, "cycles from start to done before a call counts as hung")
        ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1} << 40))
        ->capture_default_str();
    app.add_option("--seed", out.seed, "seed of the random initial values of the circuit's registers")
        ->check(CLI::Range(std::uint32_t{1}, std::uint32_t{INT32_MAX}))
        ->capture_default_str();
    app.add_flag("--all", out.all, "show every difference");
    // The flag is the reverse of out.shrink, so it lands in a local and is turned round after
    // parsing.
    bool no_shrink = false;
    app.add_flag("--no-shrink", no_shrink,
                 "put the first failing transaction into the repro set as recorded, not shrunk");
    app.add_option("--shrink-time", out.shrink_seconds, "seconds that shrinking may take at most")
        ->check(CLI::Range(0.0, 3600.0))
        ->capture_default_str();
    app.add_option(
        "--report", out.report,
        "write a self-contained HTML page of the run: summary, coverage of the inputs, and a chart "
        "of the bins of the first failing transactions");
    app.add_option("--junit", out.junit, "write a JUnit XML report, one test case per transaction");

    // +name=value arguments go to the circuit (Verilator's $value$plusargs), as simulators take them.
    std::vector<std::string> args;
    bool options_ended = false;
    // Last argument first, without the program's name; the loop below walks the list backwards,
    // and so in command-line order.
    for (int i = argc - 1; i >= 1; --i) {
        args.emplace_back(argv[i]);
    }
    std::vector<std::string> kept;
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
        // From "--" on, nothing counts as a plusarg: +a=1 --all -- +b gives the plusarg +a=1 and
        // keeps --all, -- and +b. A lone + is kept too.
        options_ended = options_ended || *it == "--";
        if (!options_ended && it->size() > 1 && (*it)[0] == '+') {
            out.plusargs.push_back(*it);
        } else {
            kept.push_back(*it);
        }
    }
    // CLI11's parse() of a vector takes the arguments in reverse, from the back.
    std::reverse(kept.begin(), kept.end());
    try {
        // Help and version arrive as exceptions derived from ParseError, so their handlers must
        // come before its own.
        app.parse(kept);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::CallForVersion&) {
        std::printf("%s\n", app.version().c_str());
        return 0;
    } catch (const CLI::ParseError& e) {
        throw failure(failure_kind::usage, e.what());
    }
    out.shrink = !no_shrink;
    // Checked once everything is parsed, so the two options may come in either order.
    if (out.wave_transaction && out.wave.empty()) {
        throw failure(failure_kind::usage, "--wave-transaction goes with --wave");
    }
    return std::nullopt;
}
