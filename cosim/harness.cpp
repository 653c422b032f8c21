// cosim: drives the kernel circuit from recorded input vectors, one transaction at a time, writes
// its results as vector files and checks them against the C++ kernel's recorded outputs.

#include <verilated.h>
#include <verilated_vcd_c.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Vhistogram_top.h"
#include "calls/recorded_calls.h"
#include "calls/text.h"
#include "kernel/compute.h"
#include "recording/ports.h"
#include "recording/vector_file.h"
#include "vectors/commands.h"

namespace fs = std::filesystem;

namespace {

// Shown on stdout by --help and handed to usage_error for a bad command line. The directories and
// the cycle limit it names repeat the initialisers in options, and its "first 10" repeats the
// value of shown in main, so these places have to change together.
constexpr const char* USAGE =
    R"(usage: cosim [--inputs DIR] [--expected DIR] [--output DIR] [--vcd FILE [--vcd-transaction K]]
             [--cycle-limit N] [--all]

Drives the histogram circuit (simulated) with every transaction of the input vectors: loads its
memories, starts it, clocks it until done and reads the bins back. Writes the circuit's results
as output_hist.dat and output_end.dat into the output directory and compares them with the C++
kernel's, transaction by transaction. Prints each difference in the kernel's terms (the first 10
unless --all), then one summary line.

  --inputs DIR          recorded inputs (default ../INPUT_VECTORS)
  --expected DIR        recorded outputs to compare with (default ../C_OUT)
  --output DIR          where the circuit's results go (default ../RTL_OUT)
  --vcd FILE            write a waveform of the run (VCD, for GTKWave)
  --vcd-transaction K   only of the cycles of transactions numbered K
  --cycle-limit N       cycles from start to done before a transaction counts as hung
                        (default 4096)

On the first failing transaction the output directory gets repro/, a vector set of that one
transaction, and the command that reruns it with a waveform is printed.

Exit status: 0 equal, 1 different, 2 trouble (unreadable or inconsistent vectors, a hung
transaction, an output that cannot be written).
)";

// parse_options overwrites these defaults field by field; the relative directories are resolved
// against the working directory. An empty vcd means no waveform. vcd_transaction is optional
// rather than a reserved number because the option accepts every 32-bit value, negative ones
// included, as a transaction number.
struct options {
    std::string inputs = "../INPUT_VECTORS";
    std::string expected = "../C_OUT";
    std::string output = "../RTL_OUT";
    std::string vcd;
    std::optional<std::int32_t> vcd_transaction;
    std::uint64_t cycle_limit = 4096;
    bool all = false;
};

// Returns the exit status as well as printing, so that main can stop with "return trouble(...)".
// The message goes to stderr, which keeps stdout for the differences and the summary line.
int trouble(const std::string& message) {
    std::fprintf(stderr, "cosim: %s\n", message.c_str());
    return TROUBLE;
}

// The circuit and its clock, with an optional waveform.
class circuit {
public:
    // The order matters to Verilator: tracing is enabled on the context before the model is built,
    // and the model is attached to the trace before the file is opened. The one cycle with i_rst
    // high at the end is the only reset of the run; later transactions start from whatever state
    // the previous one left behind.
    explicit circuit(const std::string& vcd) {
        context_.traceEverOn(!vcd.empty());
        model_ = std::make_unique<Vhistogram_top>(&context_);
        if (!vcd.empty()) {
            trace_ = std::make_unique<VerilatedVcdC>();
            model_->trace(trace_.get(), 99);
            trace_->open(vcd.c_str());
            tracing_ = true;
        }
        model_->i_rst = 1;
        tick();
        model_->i_rst = 0;
    }
    // The circuit is a local of main, so this also runs on the early returns, and the waveform of
    // a hung transaction is closed before the program exits.
    ~circuit() {
        if (trace_) {
            trace_->close();
        }
        model_->final();
    }

    Vhistogram_top& io() { return *model_; }
    // Without an open trace this stays false whatever is asked, because dump() dereferences trace_
    // whenever tracing_ is set.
    void set_tracing(bool on) { tracing_ = on && trace_; }

    // One clock cycle: a rising edge, then a falling one.
    void tick() {
        // Inputs that a caller set since the last tick are taken by this rising edge. The outputs
        // it reads after tick() are those settled after the falling edge, with the clock low.
        model_->i_clk = 1;
        model_->eval();
        dump();
        model_->i_clk = 0;
        model_->eval();
        dump();
    }

private:
    void dump() {
        // Time advances even while tracing is off, two steps per cycle, so the cycles of a single
        // traced transaction keep their position in the whole run and timestamps in the file only
        // grow.
        ++time_;
        if (tracing_) {
            trace_->dump(time_);
        }
    }

    // Members are destroyed in reverse order, so the trace goes before the model it is attached
    // to, and the model before the context whose address it was given. Keep the context first.
    VerilatedContext context_;
    std::unique_ptr<Vhistogram_top> model_;
    std::unique_ptr<VerilatedVcdC> trace_;
    bool tracing_ = false;
    std::uint64_t time_ = 0;
};

// When hung is set, only cycles is meaningful: hist still holds its initial zeros and end is 0, so
// a caller has to test hung before comparing anything.
struct circuit_result {
    std::vector<std::int32_t> hist = std::vector<std::int32_t>(SAMPLE_COUNT);
    std::int32_t end = 0;
    std::uint64_t cycles = 0;  // from start to done
    bool hung = false;
};

// Runs one transaction in three phases: load the memories, start and wait for done, read the bins
// back. All three memories are loaded side by side, one address per cycle, and completely, so
// nothing of the previous transaction's bins remains. Signed values cross the ports as their
// 32-bit patterns (-1 travels as 0xFFFFFFFF) and are cast back on the way out.
circuit_result run_call(circuit& c, const kernel_call& call, std::uint64_t cycle_limit) {
    Vhistogram_top& io = c.io();
    io.i_load_en = 1;
    for (int a = 0; a < SAMPLE_COUNT; ++a) {
        io.i_load_addr = static_cast<std::uint32_t>(a);
        io.i_load_feature = static_cast<std::uint32_t>(call.feature[static_cast<std::size_t>(a)]);
        io.i_load_weight = static_cast<std::uint32_t>(call.weight[static_cast<std::size_t>(a)]);
        io.i_load_hist = static_cast<std::uint32_t>(call.hist[static_cast<std::size_t>(a)]);
        c.tick();
    }
    // Loading ends in the same cycle in which start and n are presented. Start is high for exactly
    // one rising edge.
    io.i_load_en = 0;
    io.i_start = 1;
    io.i_n = static_cast<std::uint32_t>(call.n);
    c.tick();
    io.i_start = 0;
    circuit_result r;
    // With a limit of 4096 the circuit gets 4096 cycles after the start cycle; if done is still
    // low then, the count reaches 4097 and the transaction is reported as hung.
    while (!io.o_done) {
        if (++r.cycles > cycle_limit) {
            r.hung = true;
            return r;
        }
        c.tick();
    }
    // The loop counted only the cycles after the start cycle. If done is already high after the
    // start cycle the total is 1; if it takes 7 more cycles, the total is 8. Loading and reading
    // back are not counted.
    ++r.cycles;  // the start cycle
    r.end = static_cast<std::int32_t>(io.o_end);
    for (int a = 0; a < SAMPLE_COUNT; ++a) {
        // The address has to be in place before the edge, and the bin is read after it, so each
        // bin costs one cycle.
        io.i_host_read_addr = static_cast<std::uint32_t>(a);
        c.tick();
        r.hist[static_cast<std::size_t>(a)] = static_cast<std::int32_t>(io.o_host_read_hist);
    }
    return r;
}

// One bin's difference, explained by what went into it.
std::string explain_bin(const kernel_call& call, int bin, std::int32_t expected, std::int32_t actual) {
    std::string text = "transaction " + std::to_string(call.number) + ", bin " + std::to_string(bin) +
                       ": expected " + show_value(expected) + ", actual " + show_value(actual) +
                       "; the bin started at " + std::to_string(call.hist[static_cast<std::size_t>(bin)]);
    // All matching samples are collected before any is shown, so that the number left out is
    // exact: 11 samples give 8 in the text and "and 3 more". A negative n gives no samples. The
    // loop relies on main having checked n against the limits first.
    std::vector<std::string> samples;
    for (std::int32_t i = 0; i < call.n; ++i) {
        if (call.feature[static_cast<std::size_t>(i)] == bin) {
            samples.push_back(std::to_string(i) + " (weight " +
                              std::to_string(call.weight[static_cast<std::size_t>(i)]) + ")");
        }
    }
    if (samples.empty()) {
        return text + "; no sample named it";
    }
    text += "; samples that named it: ";
    constexpr std::size_t SHOWN = 8;
    for (std::size_t k = 0; k < samples.size() && k < SHOWN; ++k) {
        text += (k ? ", " : "") + samples[k];
    }
    if (samples.size() > SHOWN) {
        text += " and " + std::to_string(samples.size() - SHOWN) + " more";
    }
    return text;
}

// The one-transaction vector set of a failing call: its inputs and the expected outputs.
bool write_repro(const std::string& dir, const kernel_call& call, const vector_transaction& hist,
                 const vector_transaction& end) {
    std::error_code error;
    fs::create_directories(dir + "/" + std::string(INPUT_DIRECTORY_NAME), error);
    fs::create_directories(dir + "/" + std::string(OUTPUT_DIRECTORY_NAME), error);
    kernel_call inputs = call;
    for (const port& p : ports::all) {
        const std::string path = port_file_under(dir, p);
        // Output ports default to the histogram's values and only the end port is switched to its
        // own, so a further output port in ports::all would be written with the bins unless it
        // gets a case here.
        std::span<const std::int32_t> values = hist.values;
        if (p.direction == port_direction::input) {
            values = inputs.values_of(p);
        } else if (p.file_name == ports::end.file_name) {
            values = end.values;
        }
        int error = create_vector_file(path.c_str());
        // The transaction keeps its original number in the new set, so a rerun's messages name the
        // same transaction as this run.
        if (error == 0) {
            error = append_transaction(path.c_str(), call.number, values);
        }
        if (error != 0) {
            std::fprintf(stderr, "cosim: cannot write %s: %s\n", path.c_str(), std::strerror(error));
            return false;
        }
    }
    return true;
}

// Reads the options into opt; returns the exit status when the program should stop there.
std::optional<int> parse_options(const std::vector<std::string>& args, options& opt) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Null for the last argument. The options without a value are handled before the null
        // test, which is why --all may come last while --inputs may not.
        const std::string* value = i + 1 < args.size() ? &args[i + 1] : nullptr;
        long long number = 0;
        if (a == "--help" || a == "-h") {
            std::fputs(USAGE, stdout);
            return SAME;
        } else if (a == "--all") {
            opt.all = true;
            continue;
        } else if (!value) {
            return usage_error(a.rfind("--", 0) == 0 ? a + " needs a value" : "unexpected argument " + a,
                               USAGE, "cosim");
        } else if (a == "--inputs" || a == "--expected" || a == "--output" || a == "--vcd") {
            (a == "--inputs"     ? opt.inputs
             : a == "--expected" ? opt.expected
             : a == "--output"   ? opt.output
                                 : opt.vcd) = *value;
        } else if (a == "--vcd-transaction" && parse_integer(*value, INT32_MIN, INT32_MAX, number)) {
            opt.vcd_transaction = static_cast<std::int32_t>(number);
        } else if (a == "--cycle-limit" && parse_integer(*value, 1, 1LL << 40, number)) {
            opt.cycle_limit = static_cast<std::uint64_t>(number);
        } else if (a == "--vcd-transaction" || a == "--cycle-limit") {
            return usage_error(a + " takes a whole number, not '" + *value + "'", USAGE, "cosim");
        } else {
            return usage_error("unexpected argument " + a, USAGE, "cosim");
        }
        // Skips the value just consumed. --all takes none and therefore continues past this line.
        ++i;
    }
    if (opt.vcd_transaction && opt.vcd.empty()) {
        return usage_error("--vcd-transaction goes with --vcd", USAGE, "cosim");
    }
    return std::nullopt;
}

// The recorded output of a call from one of the expected files into t; a message if there is none.
std::optional<std::string> next_expected(vector_reader& reader, vector_transaction& t,
                                         const kernel_call& call, std::size_t count) {
    // next() returns false both at the end of the file and on a failure; problem() tells the two
    // apart.
    if (!reader.next(t)) {
        return reader.problem() ? reader.problem()->what()
                                : reader.name() + " has no transaction for input transaction " +
                                      std::to_string(call.number);
    }
    // The expected files have to follow the inputs in the same order, number for number. The size
    // test is what allows differences_of to index every bin and values[0].
    if (t.number != call.number || t.values.size() != count) {
        return reader.name() + ":" + std::to_string(t.line) + ": transaction " + std::to_string(t.number) +
               " does not match input transaction " + std::to_string(call.number);
    }
    return std::nullopt;
}

// Every way in which the circuit's result differs from the recorded one, a line each.
std::vector<std::string> differences_of(const kernel_call& call, const circuit_result& r,
                                        const vector_transaction& hist, const vector_transaction& end) {
    std::vector<std::string> lines;
    for (int b = 0; b < SAMPLE_COUNT; ++b) {
        const auto bin = static_cast<std::size_t>(b);
        if (r.hist[bin] != hist.values[bin]) {
            lines.push_back(explain_bin(call, b, hist.values[bin], r.hist[bin]));
        }
    }
    if (r.end != end.values[0]) {
        lines.push_back("transaction " + std::to_string(call.number) + ", end: expected " +
                        std::to_string(end.values[0]) + ", actual " + std::to_string(r.end) + " (n is " +
                        std::to_string(call.n) + ")");
    }
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    Verilated::commandArgs(1, argv);
    options opt;
    if (const auto status = parse_options(std::vector<std::string>(argv + 1, argv + argc), opt)) {
        return *status;
    }

    std::error_code error;
    fs::create_directories(opt.output, error);
    if (error) {
        return trouble("cannot create " + opt.output + ": " + error.message());
    }
    // Removed before the run, so that a repro directory found afterwards belongs to this run and
    // not to an earlier one.
    const std::string repro = opt.output + "/repro";
    fs::remove_all(repro, error);
    call_outputs outputs(opt.output);
    try {
        outputs.start();
    } catch (const failure& f) {
        return trouble(f.what());
    }

    recorded_inputs inputs(opt.inputs);
    vector_reader expected_hist(port_file_in(opt.expected, ports::output_hist));
    vector_reader expected_end(port_file_in(opt.expected, ports::end));
    circuit c(opt.vcd);

    kernel_call call;
    vector_transaction hist, end;
    std::uint64_t transactions = 0, samples = 0, cycles = 0, differences = 0, failing = 0;
    std::int64_t worst_overhead = INT64_MIN;
    std::int32_t first_failing = 0;
    const std::uint64_t shown = opt.all ? UINT64_MAX : 10;
    while (inputs.next(call)) {
        // Both files are advanced before either result is looked at, which keeps them in step with
        // the inputs. If both have a problem, the histogram's is the one reported.
        for (const auto& problem : {next_expected(expected_hist, hist, call, SAMPLE_COUNT),
                                    next_expected(expected_end, end, call, 1)}) {
            if (problem) {
                return trouble(*problem);
            }
        }
        // Has to come before run_call and explain_bin, since explain_bin indexes the samples up to
        // n.
        if (const auto violation = find_limit_violation(call.feature, call.n)) {
            return trouble(inputs.directory() + ": transaction " + std::to_string(call.number) + ": " +
                           describe(*violation));
        }
        // Without --vcd-transaction every transaction is traced; with it, each one carrying that
        // number, should the number occur more than once.
        c.set_tracing(!opt.vcd_transaction || *opt.vcd_transaction == call.number);
        const circuit_result r = run_call(c, call, opt.cycle_limit);
        if (r.hung) {
            return trouble("transaction " + std::to_string(call.number) + " did not finish within " +
                           std::to_string(opt.cycle_limit) +
                           " cycles of its start; rerun with --vcd wave.vcd " + "--vcd-transaction " +
                           std::to_string(call.number) +
                           " to see where the circuit stops, or raise --cycle-limit");
        }
        ++transactions;
        // A negative n counts as zero samples, so all of its cycles are overhead. With n = 5 and 8
        // cycles the overhead is 3, printed as "n + 3".
        const std::int64_t processed = std::max<std::int32_t>(call.n, 0);
        samples += static_cast<std::uint64_t>(processed);
        cycles += r.cycles;
        worst_overhead = std::max(worst_overhead, static_cast<std::int64_t>(r.cycles) - processed);
        try {
            outputs.append(call.number, r.hist, r.end);
        } catch (const failure& f) {
            return trouble(f.what());
        }
        const std::vector<std::string> lines = differences_of(call, r, hist, end);
        for (const std::string& line : lines) {
            // Differences keep being counted after printing stops: 12 differences print 10 lines
            // and the summary still says 12.
            if (++differences <= shown) {
                std::printf("%s\n", line.c_str());
            }
        }
        // failing grows only for transactions that differ, and the repro set is written only for
        // the first of them.
        if (!lines.empty() && failing++ == 0) {
            if (!write_repro(repro, call, hist, end)) {
                return TROUBLE;
            }
            first_failing = call.number;
        }
    }
    // The loop above also ends when the inputs cannot be read further, so that case is separated
    // here from a regular end.
    if (inputs.problem()) {
        return trouble(inputs.problem()->what());
    }
    // The inputs are exhausted, so one more transaction in either expected file means that the
    // sets do not belong together.
    for (vector_reader* reader : {&expected_hist, &expected_end}) {
        vector_transaction& t = reader == &expected_hist ? hist : end;
        if (reader->next(t) || reader->problem()) {
            return trouble(reader->problem()
                               ? reader->problem()->what()
                               : reader->name() + " holds more transactions than " + inputs.directory());
        }
    }
    if (transactions == 0) {
        return trouble("nothing to simulate: " + inputs.directory() + " holds no transaction");
    }
    try {
        // Reached only after all three sets were read to their ends without trouble; each earlier
        // trouble return leaves the results uncommitted. Differences do not prevent the commit.
        outputs.commit();
    } catch (const failure& f) {
        return trouble(f.what());
    }
    if (failing != 0) {
        // The directory names in this command are spelled out and have to match those that
        // write_repro creates from INPUT_DIRECTORY_NAME and OUTPUT_DIRECTORY_NAME.
        std::printf(
            "transaction %d is the first to fail; %s holds just it. To rerun it with a waveform:\n"
            "  %s --inputs %s/INPUT_VECTORS --expected %s/C_OUT --output %s/RTL_OUT --vcd %s/wave.vcd\n",
            first_failing, repro.c_str(), argv[0], repro.c_str(), repro.c_str(), repro.c_str(),
            repro.c_str());
    }
    // Divides the cycles of all transactions, those with n of zero or less included, by the
    // samples. A run without samples prints 0 instead of dividing by zero.
    const double per_sample = samples ? static_cast<double>(cycles) / static_cast<double>(samples) : 0.0;
    const std::string verdict =
        failing == 0 ? "equal to " + opt.expected
                     : plural(differences, "difference") + " in " + plural(failing, "transaction") +
                           (differences > shown ? " (the first 10 shown; --all shows every one)" : "");
    std::printf("cosim: %s, %s, %.3f cycles per sample, at most n + %lld cycles: %s\n",
                plural(transactions, "transaction").c_str(), plural(samples, "sample").c_str(), per_sample,
                static_cast<long long>(worst_overhead), verdict.c_str());
    return failing == 0 ? SAME : DIFFERENT;
}
