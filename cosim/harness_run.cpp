/*
 * Runs recorded calls on a simulated circuit, checks each call's outputs and cycles, and ends in a
 * verdict, reports and an exit status. A call goes from read to simulate, which fills result_, and
 * then to compare, or to compare_broken when result_ holds a failure. These keep the running
 * totals, and first_ holds the first failing call. After the calls, finish_calls closes the
 * circuit's files and commits the outputs; shrink_first writes the repro set, and its page goes to
 * report or report_broken. shrink_first destroys the circuit, so no call can be simulated after
 * it.
 */
#include "cosim/harness_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdio>

#include "calls/text.h"
#include "cosim/compare/explain.h"
#include "cosim/coverage/line_coverage.h"
#include "cosim/shrink/repro_set.h"
#include "cosim/report/run_report.h"
#include "cosim/shrink/shrink_circuit.h"

namespace {

// The circuit of a run, its waveform's file said once it is open.
std::unique_ptr<circuit> announced(std::unique_ptr<circuit> c, const cosim_options& opt) {
    // The circuit is an argument, so it is already made here; if making it throws, this line is
    // not printed.
    if (!opt.wave.empty()) {
        std::printf("%s: waveform in %s\n", HARNESS_NAME, opt.wave.c_str());
    }
    return c;
}

// ", stall 0.25 in bursts of 1 to 4 cycles, latency 1 to 4 (vec: no stalls, latency 2)": the
// timing of the run's request and stream ports, each port's own that differs after every port's;
// empty for a circuit without such ports.
std::string timing_summary(const kernel_declaration& kernel, const run_timing& timing) {
    const std::vector<array_plan> plans = array_plans(kernel, CIRCUIT_PORTS);
    if (!has_timed_ports(plans)) return "";
    std::string text = ", " + timing_text(timing.all, has_request_ports(plans));
    std::string own;
    for (const auto& [name, port] : timing.ports) {
        // Ports with the same timing as all are left out, so the brackets appear only when some
        // port differs.
        if (port == timing.all) continue;
        bool request = false;
        for (const array_plan& p : plans) request = request || (kernel.ports[p.index].name == name && p.kind == port_kind::request);
        own += (own.empty() ? "" : "; ") + name + ": " + timing_text(port, request);
    }
    return own.empty() ? text : text + " (" + own + ")";
}

// The run's setup of the circuit and its schedules: each port's answers drawn from the seed, or
// replayed from --stalls (whose ports must be the circuit's request and stream ports), and
// written down in trace either way.
circuit_setup run_setup(const kernel_declaration& kernel, const cosim_options& opt, bool timed,
                        const std::shared_ptr<schedule_trace>& trace) {
    circuit_setup setup{opt.seed, opt.wave, opt.plusargs, opt.waived, opt.timing};
    if (opt.stalls.empty()) {
        setup.schedules = recording_schedules(trace);
        return setup;
    }
    if (!timed) {
        throw failure(failure_kind::usage, "--stalls " + opt.stalls + ": " + HARNESS_NAME +
                                               "'s circuit has no request or stream port to stall");
    }
    auto list = std::make_shared<const stall_list>(read_stall_list(opt.stalls));
    const std::vector<array_plan> plans = array_plans(kernel, CIRCUIT_PORTS);
    // All ports in the list are checked while the harness is being constructed, so a misspelt name
    // ends the run before a call is simulated.
    for (const call_stalls& call : list->calls) {
        for (const port_stalls& p : call.ports) {
            const bool known = std::any_of(plans.begin(), plans.end(), [&](const array_plan& a) {
                // A memory port is refused even when its name is right, since it is neither a
                // request nor a stream port.
                return a.kind != port_kind::memory && kernel.ports[a.index].name == p.port;
            });
            if (!known) {
                throw failure(failure_kind::usage, "--stalls " + opt.stalls + ": call " + std::to_string(call.call) +
                                                       ": " + p.port + " is no request or stream port of " +
                                                       HARNESS_NAME + "'s circuit");
            }
        }
    }
    setup.schedules = listed_schedules(std::move(list), {}, trace);
    return setup;
}

}  // namespace

// Later members are built from earlier ones: timed_ from kernel_, setup_ from timed_ and trace_,
// circuit_ from setup_, and simulation_ from circuit_. C++ initializes members in the order the
// class declares them, not in the order of this list, so the declarations must keep these
// dependencies. trace_ is shared with the schedules, which is how compare can later read the
// stalls of a call.
harness_run::harness_run(const char* program, const kernel_terms& terms, const cosim_options& opt)
    : program_(program),
      terms_(terms),
      kernel_(terms.kernel.declaration),
      opt_(opt),
      outputs_(kernel_, opt.output),
      source_(kernel_, opt.inputs, opt.expected),
      timed_(has_timed_ports(array_plans(kernel_, CIRCUIT_PORTS))),
      trace_(std::make_shared<schedule_trace>()),
      setup_(run_setup(kernel_, opt, timed_, trace_)),
      circuit_(announced(make_circuit(setup_), opt)),
      simulation_(make_simulation(*circuit_, terms, CIRCUIT_READ_LATENCY, opt.cycle_limit, setup_)),
      record_(terms, HARNESS_NAME, run_facts(opt), opt.junit),
      result_(std::make_unique<call_result>(kernel_)),
      shown_(opt.all ? UINT64_MAX : 10) {
    if (!opt.profile.empty()) {
        profile_.emplace(opt.profile);
        profile_->write(profile_header(std::string(terms.item)));
    }
    if (!opt.call_lines.empty()) {
        call_lines_.emplace(opt.call_lines);
        // The process id keeps harnesses that run at the same time from overwriting each other's
        // counts.
        call_coverage_ = (std::filesystem::temp_directory_path() /
                          ("kernel_cosim_call_" + std::to_string(getpid()) + ".dat"))
                             .string();
    }
}

// Gives the next recorded call, or null after the last one. Both ways of failing drain the outputs
// first, and a call beyond the limits is refused here, before it reaches the circuit.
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
    // Without a wave_transaction each call is traced; with one, tracing is off for the others.
    circuit_->set_tracing(!opt_.wave_transaction || *opt_.wave_transaction == call.number);
    const auto started = std::chrono::steady_clock::now();
    simulation_->run(call, *result_);
    // The clock stops before the coverage work below, so the time is that of the simulation alone.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (call_lines_) {
        // The call's own counts: written, read back and set to 0 for the next call.
        circuit_->write_coverage(call_coverage_);
        const std::vector<covered_file> files =
            parse_verilator_coverage(read_coverage_file(call_coverage_), call_coverage_);
        // The row is the call number followed by tab-separated PATH:LINE fields. As the parser
        // keeps the fewest count of a line's points, a line is listed only if all its points ran
        // in this call.
        std::string line = std::to_string(call.number);
        for (const covered_file& file : files) {
            for (const auto& [number, hits] : file.hits) {
                if (hits > 0) line += "\t" + file.path + ":" + std::to_string(number);
            }
        }
        call_lines_->write(line + "\n");
        circuit_->zero_coverage();
    }
    return seconds;
}

void harness_run::show_line(const std::string& line) {
    // A line about to be printed first has the outputs drained, so a write failure of an earlier
    // call comes out ahead of it. Lines past the limit skip this.
    if (lines_shown_ < shown_) {
        outputs_.drain();  // before printing
    }
    // Lines past the limit are counted too: the 11th raises lines_shown_ to 11 and prints nothing,
    // and report sees from 11 > 10 that some were held back.
    if (++lines_shown_ <= shown_) {
        std::printf("%s\n", line.c_str());
    }
}

// Judges one simulated call: counts it, compares its outputs with the recording, checks the
// latency budget, and passes the verdict to record_. The call fails if outputs differ or the
// budget is exceeded; a stale recording is tracked apart from that.
void harness_run::compare(const recorded_call& recorded, double seconds) {
    const kernel_call& call = recorded.call;
    const kernel_values& expected = recorded.expected;
    const std::int32_t n = terms_.n_of(call.values);
    // The place of this call among those compared, from 0; call.number is the recording's own
    // number.
    const std::uint64_t position = transactions_++;
    // Limited to cycles, so that the unsigned subtraction below cannot wrap.
    const std::uint64_t waited = std::min(result_->waited, result_->cycles);
    const std::uint64_t own = result_->cycles - waited;  // what the latency budget applies to
    record_.timed(n, result_->cycles, waited);
    const std::int64_t processed = std::max<std::int32_t>(n, 0);
    samples_ += static_cast<std::uint64_t>(processed);
    cycles_ += result_->cycles;
    // Signed, since a circuit may need fewer cycles than it has samples: 733 own cycles for n =
    // 1000 give -267.
    worst_overhead_ = std::max(worst_overhead_, static_cast<std::int64_t>(own) - processed);
    outputs_.append(call.number, result_->outputs);
    if (profile_) {
        profile_->write(profile_row(call.number, n, result_->cycles, waited));
    }
    std::vector<std::string> lines =
        terms_.differences(call, expected, result_->outputs, simulation_->last_writes());
    // Outputs that differ from the recorded ones are checked against the C++ kernel's: where
    // the recording is not what the kernel computes, the circuit is judged by the kernel.
    std::optional<kernel_values> computed;
    std::string stale;
    // The C++ kernel is run only for a call that differs, so a call equal to its recording costs
    // no kernel run.
    if (!lines.empty()) {
        computed = expected_outputs(call);
        const std::string disagreement = recorded_disagreement(terms_, expected, *computed);
        if (disagreement.empty()) {
            // The recording is what the kernel computes, so the call is judged by the recording
            // and the differences stand.
            computed.reset();
        } else {
            stale = opt_.expected + " transaction " + std::to_string(call.number) +
                    " is not what the kernel computes from " + opt_.inputs + ": " + disagreement +
                    "; the recorded outputs are stale or edited";
            // The differences are taken again, now against the kernel. They can become empty: the
            // circuit is then right and only the recording is stale.
            lines = terms_.differences(call, *computed, result_->outputs, simulation_->last_writes());
            if (stale_transactions_++ == 0) first_stale_ = call.number;
        }
    }
    // Waiting does not count against the budget. With n + 8, n = 100, 120 cycles and 15 of them
    // waited, own is 105, within 108, so there is no line.
    const std::string over = opt_.budget && own > opt_.budget->cycles_for(n)
                                 ? over_budget_line(call.number, n, result_->cycles, *opt_.budget, waited)
                                 : "";
    if (!stale.empty()) show_line(stale);
    for (const std::string& line : lines) show_line(line);
    if (!over.empty()) show_line(over);
    // differences_ counts lines and differing_ counts calls; report prints both, as in "3
    // differences in 2 transactions".
    differences_ += lines.size();
    differing_ += lines.empty() ? 0 : 1;
    over_budget_ += over.empty() ? 0 : 1;
    const call_timing timing{result_->cycles, seconds, waited};
    const kernel_values& judged = computed ? *computed : expected;
    // Stale comes first, so a call whose outputs match the kernel but not the recording is not
    // recorded as passed.
    if (!stale.empty()) {
        record_.stale(call, stale, lines, timing, over);
    } else if (lines.empty() && over.empty()) {
        record_.passed(call, timing);
    } else {
        record_.failed(call, lines, timing, over);
    }
    // A call that is merely stale ends here and does not raise failing_; end_with still keeps the
    // run from ending well.
    if (lines.empty() && over.empty()) return;
    const kernel_values& actual = result_->outputs;
    // The first failing call is kept whole for shrink_first, which writes its repro set after the
    // run. Later ones become report pages at once, for as long as record_ wants more.
    if (failing_++ == 0) {
        first_ = std::make_unique<first_failure>(
            first_failure{call, position, failure_of(call, {actual, ""}), judged, actual, lines, over});
        if (timed_) {
            first_->stalls = trace_->last();
            first_->cycles = trace_->cycles();
        }
    } else if (record_.wants_more_shown()) {
        report_failure page = recorded_page(terms_, call, judged);
        page.actual = actual;
        page.explanations = lines;
        if (!over.empty()) page.explanations.insert(page.explanations.begin(), over);
        page.rerun_command = rerun_transaction(program_, call.number, opt_);
        if (timed_) {
            page.stalls = stall_rows(kernel_, trace_->last());
            page.cycles = trace_->cycles();
        }
        record_.show(std::move(page));
    }
}

// Handles a call that broke a rule of the kernel interface; result_->failure must be set. It does
// not raise transactions_, so the totals leave this call out and transactions_ is its position
// from 0.
void harness_run::compare_broken(const recorded_call& recorded) {
    outputs_.drain();
    const std::string broken = describe_failure(terms_, recorded.call, *result_->failure, opt_.seed);
    std::printf("%s\n", broken.c_str());
    if (!first_) {  // else the repro set is of the earlier transaction that differed
        // The recorded outputs stand for both the judged and the actual ones, with no differences
        // and no budget line; the broken rule is what describes the failure.
        first_ = std::make_unique<first_failure>(first_failure{recorded.call,
                                                               transactions_,
                                                               {{}, broken_rule(*result_->failure)},
                                                               recorded.expected,
                                                               recorded.expected,
                                                               {},
                                                               {}});
        if (timed_) {
            first_->stalls = trace_->last();
            first_->cycles = trace_->cycles();
        }
        // Tells report_broken that the page from shrink_first is already this call's, so it needs
        // no second one.
        first_broke_rule_ = true;
    }
}

void harness_run::finish_calls() {
    // A run without calls is an error rather than a success, and it is thrown before the outputs
    // are committed.
    if (transactions_ == 0) {
        throw failure(failure_kind::malformed, "nothing to simulate: " + opt_.inputs + " holds no transaction");
    }
    // This comes before the commit, so if writing coverage throws, the outputs are left
    // uncommitted.
    finish_circuit();
    outputs_.commit();
}

void harness_run::finish_circuit() {
    // finish_calls and shrink_first both come here, and the second call does nothing. The flag is
    // set before the work, so a step that threw is not tried again.
    if (circuit_finished_) return;
    circuit_finished_ = true;
    circuit_->finish_waveform();
    if (call_lines_) {
        std::remove(call_coverage_.c_str());
        call_lines_->commit();
        std::printf("%s: the lines of each call in %s\n", HARNESS_NAME, opt_.call_lines.c_str());
    }
    if (!opt_.coverage.empty()) {
        // The counts come from the live circuit, so this must run before shrink_first resets it.
        circuit_->write_coverage(opt_.coverage);
        struct stat written {};
        // A path written through (a FIFO, /dev/stdout) is not read back.
        if (!opt_.report.empty() && stat(opt_.coverage.c_str(), &written) == 0 && S_ISREG(written.st_mode)) {
            record_.code_coverage(code_coverage_page(
                parse_verilator_coverage(read_coverage_file(opt_.coverage), opt_.coverage)));
        }
        std::printf("%s: coverage data in %s\n", HARNESS_NAME, opt_.coverage.c_str());
    }
}

// Needs first_ to be set, which shrink_first checks. An empty path means that no repro set was
// written, and the user gets the command for the whole run instead.
void harness_run::print_repro(const repro_outcome& repro) const {
    if (repro.path.empty()) {
        std::printf("transaction %d is the first to fail; no repro set is written: %s. To see it in a "
                    "waveform, rerun the whole run:\n  %s\n",
                    first_->call.number, terminal_text(repro.unwritten).c_str(),
                    rerun_transaction(program_, first_->call.number, opt_).c_str());
    } else {
        std::printf("transaction %d is the first to fail; %s holds %s. To rerun it with a waveform:\n  %s\n",
                    first_->call.number, repro.path.c_str(), repro.holds.c_str(),
                    rerun_command(program_, repro.path, opt_, repro.stalls).c_str());
    }
}

std::optional<report_failure> harness_run::shrink_first() {
    // Without a failing call nothing is shrunk, and the circuit is kept.
    if (!first_) return std::nullopt;
    // Shrinking builds circuits of its own; Verilator does not take two models' lifetimes
    // overlapping with one ending before the other (it loses the first one's scopes).
    finish_circuit();
    circuit_.reset();
    report_failure page(kernel_);
    // write_repro_set runs first, as the argument, and is given the address of the page that is
    // returned; its outcome is then printed.
    print_repro(write_repro_set(program_, terms_, *first_, repro_base(opt_.output), opt_, &page));
    return page;
}

// Gives status back, or throws in its place. An unwritten report is thrown ahead of stale
// recordings when both happened.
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

// Ends a run that a broken rule stopped. first_page is what shrink_first gave, so it shows either
// this call or an earlier one that differed, and first_broke_rule_ tells which.
int harness_run::report_broken(const recorded_call& recorded, report_failure first_page, double seconds) {
    const kernel_call& call = recorded.call;
    std::printf("%s: stopped at transaction %d: the circuit broke the kernel interface (seed %u)\n", HARNESS_NAME,
                call.number, opt_.seed);
    report_failure page = std::move(first_page);
    // An earlier call failed first: its page is shown as it is, and a new one is made for the call
    // that broke the rule.
    if (!first_broke_rule_) {  // that one first on the page, then this one
        record_.show_first(std::move(page));
        page = recorded_page(terms_, call, recorded.expected);
        page.rerun_command = rerun_transaction(program_, call.number, opt_);
        if (timed_) {
            page.stalls = stall_rows(kernel_, trace_->last());
            page.cycles = trace_->cycles();
        }
    }
    const std::string broken = describe_failure(terms_, call, *result_->failure, opt_.seed);
    page.explanations = {broken};
    page.broken = rule_of(*result_->failure);
    record_.broke_rule(broken, std::move(page), seconds);
    // The rest of the recording is read only for --junit, and those calls are listed without being
    // simulated.
    if (!opt_.junit.empty()) {
        // The calls after it, read on (and so checked), are listed as not run.
        while (const recorded_call* rest = source_.next()) {
            record_.skipped(rest->call);
        }
    }
    // A report that cannot be written is kept here and thrown by end_with, once the other reports
    // are out.
    unwritten_report_ = write_reports(record_, profile_, opt_);
    return end_with(FAILED);
}

int harness_run::report(std::optional<report_failure> first_page) {
    if (first_page) record_.show_first(std::move(*first_page));
    // Calls with n of 0 or less add no samples, so samples_ can be 0 after a whole run; the test
    // avoids dividing by it.
    const double per_sample = samples_ ? static_cast<double>(cycles_) / static_cast<double>(samples_) : 0.0;
    std::string verdict = "equal to " + opt_.expected;
    // failing_ covers both differences and budget overruns. Stale calls are tested separately, as
    // they can occur with failing_ at 0.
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
        // The 10 in this text must stay equal to the limit set in the constructor. With --all the
        // limit is UINT64_MAX, so the note is not printed.
        verdict += std::string(lines_shown_ > shown_ ? " (the first 10 shown; --all shows every one)" : "") +
                   " (seed " + std::to_string(opt_.seed) + ")";
    }
    unwritten_report_ = write_reports(record_, profile_, opt_);
    const std::string item(terms_.item);
    // A circuit that needs fewer cycles than it has items is "n - 267", not "n + -267".
    const std::string beyond_n = (worst_overhead_ < 0 ? "n - " : "n + ") +
                                 std::to_string(worst_overhead_ < 0 ? -worst_overhead_ : worst_overhead_);
    // The cycles per item include waiting, while the "at most" figure is from own cycles alone;
    // the word "own" is added when the profile has waiting. The temporary strings behind c_str()
    // live until printf returns.
    std::printf("%s: %s, %s, %.3f cycles per %s, at most %s %scycles%s, read latency %d%s; %s: %s\n",
                HARNESS_NAME, plural(transactions_, "transaction").c_str(), plural(samples_, item).c_str(),
                per_sample, item.c_str(), beyond_n.c_str(),
                record_.profile().waited() ? "own " : "",
                opt_.budget ? (" (budget " + opt_.budget->text() + ")").c_str() : "", CIRCUIT_READ_LATENCY,
                timing_summary(kernel_, opt_.timing).c_str(), describe_profile(record_.profile(), item).c_str(),
                verdict.c_str());
    // With stale recordings alone the status passed is EQUAL, but end_with throws instead of
    // returning it.
    return end_with(failing_ == 0 ? EQUAL : FAILED);
}
