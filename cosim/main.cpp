// The co-simulation harness: drives a circuit that implements the kernel interface from recorded
// input vectors, one call at a time, writes its results as vector files and checks them against
// the C++ kernel's recorded outputs.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calls/junit.h"
#include "calls/output_file.h"
#include "calls/recorded_calls.h"
#include "calls/recording_lock.h"
#include "calls/text.h"
#include "cosim/call_source.h"
#include "cosim/circuit.h"
#include "cosim/kernel_terms.h"
#include "cosim/options.h"
#include "cosim/output_writer.h"
#include "cosim/report.h"
#include "cosim/run_record.h"
#include "cosim/shrink_circuit.h"
#include "cosim/simulation.h"
#include "project_version.h"
#include "recording/failure.h"
#include "recording/ports.h"
#include "recording/vector_file.h"

namespace {

constexpr int EQUAL = 0;
constexpr int FAILED = 1;   // a difference or a broken rule of the interface
constexpr int TROUBLE = 2;  // the run could not be made

// Throws a system failure unless path is a readable regular file; when its directory is missing
// too, the failure says where a run starts, as the test bench's does.
void require_readable(const std::string& path) {
    struct stat s {};
    if (stat(path.c_str(), &s) != 0) {
        const int error = errno;
        if (error == ENOENT && stat(directory_of(path).c_str(), &s) != 0) {
            throw failure(failure_kind::system,
                          system_failure(path, error).what() + std::string(" (start ") + HARNESS_NAME +
                              " from a directory whose parent holds INPUT_VECTORS and C_OUT, or name them "
                              "with --inputs and --expected)");
        }
        throw system_failure(path, error);
    }
    if (!S_ISREG(s.st_mode)) {
        throw failure(failure_kind::system, path + ": not a regular file");
    }
    if (access(path.c_str(), R_OK) != 0) {
        throw system_failure(path, errno);
    }
}

// Throws a usage failure when no transaction of the kernel's first input file is numbered k.
void require_transaction(const kernel_declaration& kernel, const std::string& inputs, std::int32_t k) {
    vector_reader reader(port_file_in(inputs, recorded_inputs_of(kernel).front()));
    vector_transaction t;
    while (reader.next(t)) {
        if (t.number == k) {
            return;
        }
    }
    if (reader.problem()) {
        throw *reader.problem();
    }
    throw failure(failure_kind::usage, "--wave-transaction " + std::to_string(k) + ": " + inputs +
                                           " holds no transaction numbered " + std::to_string(k));
}

// The command that reruns the repro set in directory repro with a waveform.
std::string rerun_command(const char* program, const std::string& repro, const cosim_options& opt) {
    cosim_options rerun = opt;
    rerun.inputs = repro + "/INPUT_VECTORS";
    rerun.expected = repro + "/C_OUT";
    rerun.output = repro + "/RTL_OUT";
    rerun.wave = repro + "/wave.fst";
    rerun.wave_transaction.reset();
    return command_line_of(program, rerun);
}

// The command that reruns the whole run with a waveform of transaction k only.
std::string rerun_transaction(const char* program, std::int32_t k, const cosim_options& opt) {
    cosim_options rerun = opt;
    rerun.wave = opt.output + "/wave.fst";
    rerun.wave_transaction = k;
    return command_line_of(program, rerun);
}

// The first failing transaction, kept until the run's end, when it is shrunk.
struct first_failure {
    kernel_call call;
    std::uint64_t position;  // among the input files' calls, from 0
    failure_mode mode;       // as it failed in the run
    kernel_values expected, actual;
    std::vector<std::string> differences;
    std::string over_budget;  // the line of a call over the latency budget
};

// The page of a transaction as recorded (not shrunk): its stimulus, its n and the C++ kernel's
// outputs for it.
report_failure recorded_page(const kernel_terms& terms, const kernel_call& call, const kernel_values& expected) {
    report_failure page(call.values.kernel());
    page.call = call;
    page.n = page.original_n = terms.n_of(call.values);
    page.expected = expected;
    return page;
}

// "transaction 7: 1520 cycles for n = 1000, over the budget of n + 8".
std::string over_budget_line(std::int32_t number, std::int32_t n, std::uint64_t cycles,
                             const latency_budget& budget) {
    return "transaction " + std::to_string(number) + ": " + std::to_string(cycles) + " cycles for n = " +
           std::to_string(n) + ", over the budget of " + budget.text();
}

// A row of the --profile file: transaction, n, cycles, cycles per item (empty without items).
std::string profile_row(std::int32_t number, std::int32_t n, std::uint64_t cycles) {
    char row[96];
    if (n > 0) {
        std::snprintf(row, sizeof row, "%d,%d,%llu,%.3f\n", number, n,
                      static_cast<unsigned long long>(cycles), static_cast<double>(cycles) / n);
    } else {
        std::snprintf(row, sizeof row, "%d,%d,%llu,\n", number, n, static_cast<unsigned long long>(cycles));
    }
    return row;
}

// "cycles per call min 2, mean 420.5, max 1003; per sample min 1.003, mean 1.500, max 3.000".
std::string describe_profile(const timing_profile& profile, const std::string& item) {
    char text[256];
    const int length =
        std::snprintf(text, sizeof text, "cycles per call min %llu, mean %.1f, max %llu",
                      static_cast<unsigned long long>(profile.min_cycles()), profile.mean_cycles(),
                      static_cast<unsigned long long>(profile.max_cycles()));
    if (profile.sampled()) {
        std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length),
                      "; per %s min %.3f, mean %.3f, max %.3f", item.c_str(), profile.min_per_sample(),
                      profile.mean_per_sample(), profile.max_per_sample());
    }
    return text;
}

// What became of the first failing transaction's repro set.
struct repro_outcome {
    std::string holds;      // what the set holds: "just it", "it after the 1 call before it that it needs"
    std::string path;       // where it was written; empty when it could not be
    std::string unwritten;  // why not, then
};

// Shrinks the first failing transaction (after the fewest calls before it that it needs, when
// it does not fail alone), writes the repro set of what came out into base (or base-2 ...), runs
// it again as its rerun would and says whether it fails so. A set that cannot be written is
// said so in the outcome, and the page then shows the transaction as recorded.
repro_outcome write_repro_set(const char* program, const kernel_terms& terms, const first_failure& first,
                              const std::string& base, const cosim_options& opt, report_failure* shown) {
    const circuit_setup setup{opt.seed, "", opt.plusargs};
    repro_search search{first.mode, opt.shrink, {}, 64};
    search.limits.time = std::chrono::milliseconds(static_cast<std::int64_t>(opt.shrink_seconds * 1000));
    // A call whose outputs are right and whose latency alone is over the budget has nothing to
    // shrink towards: its repro set holds it as recorded.
    const bool latency_only = !first.mode.any();
    repro_plan plan{{}, first.call, {}};
    if (latency_only) {
        plan.notes.push_back("did not shrink transaction " + std::to_string(first.call.number) +
                             ": only its latency is over the budget");
    } else {
        plan = plan_repro(
            first.call, [&] { return calls_before(opt.inputs, first.position, search.held); }, search, setup,
            opt.cycle_limit);
    }
    for (const std::string& note : plan.notes) {
        std::printf("%s\n", note.c_str());
    }
    std::vector<kernel_call> calls = plan.earlier;
    calls.push_back(plan.call);
    repro_outcome out;
    out.holds = plan.earlier.empty() ? "just it"
                                     : "it after the " + plural(plan.earlier.size(), "call") +
                                           " before it that it needs";
    try {
        fresh_directory set(base);
        try {
            write_repro(set.path(), calls,
                        std::string(HARNESS_NAME) + " (seed " + std::to_string(opt.seed) + "): transaction " +
                            std::to_string(first.call.number) + " fails; this set holds " + out.holds);
        } catch (const failure& f) {
            throw set.named_as_free(f);
        }
        out.path = set.publish();
    } catch (const failure& f) {
        if (f.kind() != failure_kind::system) throw;
        out.unwritten = f.what();
    }
    if (!out.path.empty()) {
        if (const auto why = latency_only ? std::nullopt
                                          : does_not_reproduce(out.path, first.mode, setup, opt.cycle_limit)) {
            std::printf("%s does not reproduce the failure of transaction %d: %s\n", out.path.c_str(),
                        first.call.number, why->c_str());
        }
    }
    if (shown != nullptr) {
        std::vector<std::string> explanations = first.differences;
        if (!first.over_budget.empty()) explanations.insert(explanations.begin(), first.over_budget);
        *shown = recorded_page(terms, first.call, first.expected);
        shown->actual = first.actual;
        shown->explanations = std::move(explanations);
        if (!out.path.empty() && !(plan.call.values == first.call.values)) {
            call_on_circuit after = explain_after(plan.earlier, plan.call, setup, opt.cycle_limit);
            if (after.actual) {
                shown->call = plan.call;
                shown->n = terms.n_of(plan.call.values);
                shown->expected = expected_outputs(plan.call);
                shown->actual = *after.actual;
                shown->explanations = std::move(after.differences);
                shown->shrink_note = plan.notes.back();
            } else if (!first.mode.broken_rule.empty()) {  // the shrunk stimulus that breaks it too
                shown->call = plan.call;
                shown->n = terms.n_of(plan.call.values);
                shown->shrink_note = plan.notes.back();
            }
        }
        shown->rerun_command = out.path.empty() ? rerun_transaction(program, first.call.number, opt)
                                                : rerun_command(program, out.path, opt);
    }
    return out;
}

// What the page's summary says of this run, before any call.
report_run run_facts(const cosim_options& opt) {
    report_run facts;
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    char date[32];
    gmtime_r(&now, &utc);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", &utc);
    facts.date = date;
    facts.version = PROJECT_VERSION_TEXT;
    facts.inputs = std::filesystem::absolute(opt.inputs).lexically_normal().string();
    facts.expected = std::filesystem::absolute(opt.expected).lexically_normal().string();
    facts.seed = opt.seed;
    facts.read_latency = CIRCUIT_READ_LATENCY;
    return facts;
}

// The rule that f broke, as the page shows it.
rule_break rule_of(const call_failure& f) {
    static constexpr const char* KINDS[] = {"protocol", "assertion", "hang"};
    return {KINDS[static_cast<int>(f.what)], f.port, f.message, f.cycle, f.progress};
}

// The JUnit report, the timing profile and the page, when asked for: each written even when an
// earlier one could not be, and the first that could not be returned, so that the verdict still
// comes out before it ends the run.
std::optional<failure> write_reports(run_record& record, std::optional<output_file>& profile,
                                     const cosim_options& opt) {
    std::optional<failure> unwritten;
    const auto attempt = [&](const auto& write) {
        try {
            write();
        } catch (const failure& f) {
            if (!unwritten) unwritten = f;
        }
    };
    attempt([&] { record.finish_junit(); });
    if (profile) {
        attempt([&] { profile->commit(); });
    }
    if (!opt.report.empty()) {
        attempt([&] {
            record.write_html(opt.report);
            std::printf("%s: report in %s\n", HARNESS_NAME, opt.report.c_str());
        });
    }
    return unwritten;
}

// The read stage's checks before any call: every file of the recording readable, the waveform's
// transaction in it, no output on the recording, the output directory there.
void check_recording(const kernel_declaration& kernel, const cosim_options& opt) {
    for (const port& p : recorded_inputs_of(kernel)) {
        require_readable(port_file_in(opt.inputs, p));
    }
    for (const port& p : recorded_outputs_of(kernel)) {
        require_readable(port_file_in(opt.expected, p));
    }
    if (opt.wave_transaction) {
        require_transaction(kernel, opt.inputs, *opt.wave_transaction);
    }
    // The whole recording is read: its outputs beside the inputs too, wherever --expected is.
    const named_path inputs{"--inputs", opt.inputs}, expected{"--expected", opt.expected},
        recorded{"", recorded_outputs_beside(opt.inputs)}, recorded_inputs{"", rest_of_recording(opt.expected)};
    for (const named_path& output : {named_path{"--output", opt.output}, named_path{"--wave", opt.wave},
                                     named_path{"--report", opt.report}, named_path{"--junit", opt.junit},
                                     named_path{"--profile", opt.profile}}) {
        if (!output.path.empty()) {
            refuse_writing_on(output, {inputs, expected, recorded, recorded_inputs});
        }
    }
    if (mkdir(opt.output.c_str(), 0777) != 0 && errno != EEXIST) {
        throw system_failure("cannot create", opt.output, errno);
    }
}

// The circuit of a run, its waveform's file said once it is open.
std::unique_ptr<circuit> announced(std::unique_ptr<circuit> c, const cosim_options& opt) {
    if (!opt.wave.empty()) {
        std::printf("%s: waveform in %s\n", HARNESS_NAME, opt.wave.c_str());
    }
    return c;
}

// One run over a checked recording, in its stages: each call read, simulated on the circuit
// and compared with the recorded outputs; then the first failing call shrunk into its repro set;
// then the reports and the verdict. A call that breaks a rule of the interface ends the calls.
class harness_run {
public:
    harness_run(const char* program, const kernel_terms& terms, const cosim_options& opt);

    // Read: the next recorded call within the kernel's limits, or nullptr after the last.
    const recorded_call* read();
    // Simulate: runs call on the circuit; the seconds it took.
    double simulate(const kernel_call& call);
    // Whether the call just simulated broke a rule of the interface.
    bool broke_rule() const { return result_->failure.has_value(); }
    // Compare: the call just simulated against its recorded outputs (and the C++ kernel's, where
    // they differ), its differences printed and recorded; the first failing one kept.
    void compare(const recorded_call& recorded, double seconds);
    // Compare, for a call that broke a rule: the rule printed; the call kept as the first
    // failing one unless an earlier one differed.
    void compare_broken(const recorded_call& recorded);
    // Simulate, at the end of the calls: the waveform closed, the outputs put in place. Throws
    // a malformed failure for a recording without a call.
    void finish_calls();
    // Shrink: the first failing call, if any, shrunk into its repro set; its page.
    std::optional<report_failure> shrink_first();
    // Report: the page of the first failing call first, the reports, the summary line; the exit
    // status (after a report that could not be written or a stale recording, that failure).
    int report(std::optional<report_failure> first_page);
    // Report, for a run stopped at the call that broke a rule: as report(), with first_page the
    // page of the first failing call (that one or an earlier one).
    int report_broken(const recorded_call& recorded, report_failure first_page, double seconds);

private:
    int end_with(int status) const;
    // Prints line unless the lines shown are at their limit, after the outputs written so far.
    void show_line(const std::string& line);
    void print_repro(const repro_outcome& repro) const;

    const char* program_;
    const kernel_terms& terms_;
    const kernel_declaration& kernel_;
    const cosim_options& opt_;
    output_writer outputs_;
    call_source source_;
    std::unique_ptr<circuit> circuit_;
    std::unique_ptr<kernel_simulation> simulation_;
    run_record record_;
    std::optional<output_file> profile_;
    std::unique_ptr<call_result> result_;
    std::unique_ptr<first_failure> first_;
    bool first_broke_rule_ = false;  // the first failing call is the one that broke a rule
    std::uint64_t transactions_ = 0, samples_ = 0, cycles_ = 0, differences_ = 0, failing_ = 0;
    std::uint64_t differing_ = 0, over_budget_ = 0, lines_shown_ = 0, stale_transactions_ = 0;
    std::int32_t first_stale_ = 0;
    std::int64_t worst_overhead_ = INT64_MIN;
    std::uint64_t shown_;
    std::optional<failure> unwritten_report_;
};

harness_run::harness_run(const char* program, const kernel_terms& terms, const cosim_options& opt)
    : program_(program),
      terms_(terms),
      kernel_(terms.kernel.declaration),
      opt_(opt),
      outputs_(kernel_, opt.output),
      source_(kernel_, opt.inputs, opt.expected),
      circuit_(announced(make_circuit({opt.seed, opt.wave, opt.plusargs}), opt)),
      simulation_(make_simulation(*circuit_, terms, CIRCUIT_READ_LATENCY, opt.cycle_limit, opt.seed)),
      record_(terms, HARNESS_NAME, run_facts(opt), opt.junit),
      result_(std::make_unique<call_result>(kernel_)),
      shown_(opt.all ? UINT64_MAX : 10) {
    if (!opt.profile.empty()) {
        profile_.emplace(opt.profile);
        profile_->write("transaction,n,cycles,cycles_per_" + std::string(terms.item) + "\n");
    }
}

const recorded_call* harness_run::read() {
    const recorded_call* recorded = nullptr;
    // A failure to write the outputs of an earlier transaction comes first, as if they had been
    // written before this one was read.
    try {
        recorded = source_.next();
    } catch (...) {
        outputs_.drain();
        throw;
    }
    if (recorded != nullptr) {
        if (const auto problem = limits_problem(recorded->call, opt_.inputs)) {
            outputs_.drain();
            throw *problem;
        }
    }
    return recorded;
}

double harness_run::simulate(const kernel_call& call) {
    circuit_->set_tracing(!opt_.wave_transaction || *opt_.wave_transaction == call.number);
    const auto started = std::chrono::steady_clock::now();
    simulation_->run(call, *result_);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

void harness_run::show_line(const std::string& line) {
    if (lines_shown_ < shown_) {
        outputs_.drain();  // before printing
    }
    if (++lines_shown_ <= shown_) {
        std::printf("%s\n", line.c_str());
    }
}

void harness_run::compare(const recorded_call& recorded, double seconds) {
    const kernel_call& call = recorded.call;
    const kernel_values& expected = recorded.expected;
    const std::int32_t n = terms_.n_of(call.values);
    const std::uint64_t position = transactions_++;
    record_.timed(n, result_->cycles);
    const std::int64_t processed = std::max<std::int32_t>(n, 0);
    samples_ += static_cast<std::uint64_t>(processed);
    cycles_ += result_->cycles;
    worst_overhead_ = std::max(worst_overhead_, static_cast<std::int64_t>(result_->cycles) - processed);
    outputs_.append(call.number, result_->outputs);
    if (profile_) {
        profile_->write(profile_row(call.number, n, result_->cycles));
    }
    std::vector<std::string> lines =
        terms_.differences(call, expected, result_->outputs, simulation_->last_writes());
    // Outputs that differ from the recorded ones are checked against the C++ kernel's: where
    // the recording is not what the kernel computes, the circuit is judged by the kernel.
    std::optional<kernel_values> computed;
    std::string stale;
    if (!lines.empty()) {
        computed = expected_outputs(call);
        const std::string disagreement = recorded_disagreement(terms_, expected, *computed);
        if (disagreement.empty()) {
            computed.reset();
        } else {
            stale = opt_.expected + " transaction " + std::to_string(call.number) +
                    " is not what the kernel computes from " + opt_.inputs + ": " + disagreement +
                    "; the recorded outputs are stale or edited";
            lines = terms_.differences(call, *computed, result_->outputs, simulation_->last_writes());
            if (stale_transactions_++ == 0) first_stale_ = call.number;
        }
    }
    const std::string over = opt_.budget && result_->cycles > opt_.budget->cycles_for(n)
                                 ? over_budget_line(call.number, n, result_->cycles, *opt_.budget)
                                 : "";
    if (!stale.empty()) show_line(stale);
    for (const std::string& line : lines) show_line(line);
    if (!over.empty()) show_line(over);
    differences_ += lines.size();
    differing_ += lines.empty() ? 0 : 1;
    over_budget_ += over.empty() ? 0 : 1;
    const call_timing timing{result_->cycles, seconds};
    const kernel_values& judged = computed ? *computed : expected;
    if (!stale.empty()) {
        record_.stale(call, stale, lines, timing, over);
    } else if (lines.empty() && over.empty()) {
        record_.passed(call, timing);
    } else {
        record_.failed(call, lines, timing, over);
    }
    if (lines.empty() && over.empty()) return;
    const kernel_values& actual = result_->outputs;
    if (failing_++ == 0) {
        first_ = std::make_unique<first_failure>(
            first_failure{call, position, failure_of(call, {actual, ""}), judged, actual, lines, over});
    } else if (record_.wants_more_shown()) {
        report_failure page = recorded_page(terms_, call, judged);
        page.actual = actual;
        page.explanations = lines;
        if (!over.empty()) page.explanations.insert(page.explanations.begin(), over);
        page.rerun_command = rerun_transaction(program_, call.number, opt_);
        record_.show(std::move(page));
    }
}

void harness_run::compare_broken(const recorded_call& recorded) {
    outputs_.drain();
    const std::string broken = describe_failure(terms_, recorded.call, *result_->failure, opt_.seed);
    std::printf("%s\n", broken.c_str());
    if (!first_) {  // else the repro set is of the earlier transaction that differed
        first_ = std::make_unique<first_failure>(first_failure{recorded.call,
                                                               transactions_,
                                                               {{}, broken_rule(*result_->failure)},
                                                               recorded.expected,
                                                               recorded.expected,
                                                               {},
                                                               {}});
        first_broke_rule_ = true;
    }
}

void harness_run::finish_calls() {
    if (transactions_ == 0) {
        throw failure(failure_kind::malformed, "nothing to simulate: " + opt_.inputs + " holds no transaction");
    }
    circuit_->finish_waveform();
    outputs_.commit();
}

void harness_run::print_repro(const repro_outcome& repro) const {
    if (repro.path.empty()) {
        std::printf("transaction %d is the first to fail; no repro set is written: %s. To see it in a "
                    "waveform, rerun the whole run:\n  %s\n",
                    first_->call.number, terminal_text(repro.unwritten).c_str(),
                    rerun_transaction(program_, first_->call.number, opt_).c_str());
    } else {
        std::printf("transaction %d is the first to fail; %s holds %s. To rerun it with a waveform:\n  %s\n",
                    first_->call.number, repro.path.c_str(), repro.holds.c_str(),
                    rerun_command(program_, repro.path, opt_).c_str());
    }
}

std::optional<report_failure> harness_run::shrink_first() {
    if (!first_) return std::nullopt;
    // Shrinking builds circuits of its own; Verilator does not take two models' lifetimes
    // overlapping with one ending before the other (it loses the first one's scopes).
    circuit_->finish_waveform();
    circuit_.reset();
    report_failure page(kernel_);
    print_repro(write_repro_set(program_, terms_, *first_, repro_base(opt_.output), opt_, &page));
    return page;
}

int harness_run::end_with(int status) const {
    // A report that could not be written, then expected outputs that the kernel does not compute,
    // make the run's end trouble, once its verdict and the other reports are out.
    if (unwritten_report_) {
        throw *unwritten_report_;
    }
    if (stale_transactions_ != 0) {
        throw failure(failure_kind::malformed,
                      opt_.expected + " is not what the kernel computes from " + opt_.inputs + " in " +
                          plural(stale_transactions_, "transaction") +
                          (stale_transactions_ == 1 ? " (transaction " : " (the first: transaction ") +
                          std::to_string(first_stale_) + "): the recorded outputs are stale or edited");
    }
    return status;
}

int harness_run::report_broken(const recorded_call& recorded, report_failure first_page, double seconds) {
    const kernel_call& call = recorded.call;
    std::printf("%s: stopped at transaction %d: the circuit broke the kernel interface (seed %u)\n", HARNESS_NAME,
                call.number, opt_.seed);
    report_failure page = std::move(first_page);
    if (!first_broke_rule_) {  // that one first on the page, then this one
        record_.show_first(std::move(page));
        page = recorded_page(terms_, call, recorded.expected);
        page.rerun_command = rerun_transaction(program_, call.number, opt_);
    }
    const std::string broken = describe_failure(terms_, call, *result_->failure, opt_.seed);
    page.explanations = {broken};
    page.broken = rule_of(*result_->failure);
    record_.broke_rule(broken, std::move(page), seconds);
    if (!opt_.junit.empty()) {
        // The calls after it, read on (and so checked), are listed as not run.
        while (const recorded_call* rest = source_.next()) {
            record_.skipped(rest->call);
        }
    }
    unwritten_report_ = write_reports(record_, profile_, opt_);
    return end_with(FAILED);
}

int harness_run::report(std::optional<report_failure> first_page) {
    if (first_page) record_.show_first(std::move(*first_page));
    const double per_sample = samples_ ? static_cast<double>(cycles_) / static_cast<double>(samples_) : 0.0;
    std::string verdict = "equal to " + opt_.expected;
    if (failing_ != 0 || stale_transactions_ != 0) {
        std::vector<std::string> parts;
        if (differences_ != 0) {
            parts.push_back(plural(differences_, "difference") + " in " + plural(differing_, "transaction"));
        }
        if (over_budget_ != 0) {
            parts.push_back(plural(over_budget_, "transaction") + " over the latency budget of " +
                            opt_.budget->text());
        }
        if (stale_transactions_ != 0) {
            parts.push_back(plural(stale_transactions_, "transaction") + " of " + opt_.expected +
                            " not what the kernel computes");
        }
        verdict.clear();
        for (const std::string& part : parts) verdict += (verdict.empty() ? "" : ", ") + part;
        verdict += std::string(lines_shown_ > shown_ ? " (the first 10 shown; --all shows every one)" : "") +
                   " (seed " + std::to_string(opt_.seed) + ")";
    }
    unwritten_report_ = write_reports(record_, profile_, opt_);
    const std::string item(terms_.item);
    std::printf("%s: %s, %s, %.3f cycles per %s, at most n + %lld cycles%s, read latency %d; %s: %s\n",
                HARNESS_NAME, plural(transactions_, "transaction").c_str(), plural(samples_, item).c_str(),
                per_sample, item.c_str(), static_cast<long long>(worst_overhead_),
                opt_.budget ? (" (budget " + opt_.budget->text() + ")").c_str() : "", CIRCUIT_READ_LATENCY,
                describe_profile(record_.profile(), item).c_str(), verdict.c_str());
    return end_with(failing_ == 0 ? EQUAL : FAILED);
}

// A run: read, simulate and compare each call; shrink the first failing one; report.
int run(const char* program, const cosim_options& opt) {
    const kernel_terms& terms = terms_of(CIRCUIT_KERNEL);
    // The whole run reads one state of the recording: calls recorded meanwhile wait for it.
    const recording_read_lock reading({opt.inputs, opt.expected});
    check_recording(terms.kernel.declaration, opt);
    harness_run harness(program, terms, opt);
    while (const recorded_call* recorded = harness.read()) {
        const double seconds = harness.simulate(recorded->call);
        if (harness.broke_rule()) {
            harness.compare_broken(*recorded);
            std::optional<report_failure> first = harness.shrink_first();
            return harness.report_broken(*recorded, std::move(*first), seconds);
        }
        harness.compare(*recorded, seconds);
    }
    harness.finish_calls();
    return harness.report(harness.shrink_first());
}

}  // namespace

int main(int argc, char** argv) {
    try {
        cosim_options opt;
        const std::optional<int> answered = parse_options(argc, argv, opt);
        const int status = answered ? *answered : run(argv[0], opt);
        if (const int error = finish_stdout()) {
            std::fprintf(stderr, "%s: write error on standard output: %s\n", HARNESS_NAME, std::strerror(error));
            return TROUBLE;
        }
        return status;
    } catch (const failure& f) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", HARNESS_NAME, terminal_text(f.what()).c_str());
        return TROUBLE;
    }
}
