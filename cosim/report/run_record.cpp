/*
 * Turns the outcome of each call into a JUnit case, streamed as the run goes, and into one
 * circuit's counts, table lines and few full failures, from which write_html builds the page. The
 * outcome methods take a name from case_name even without a JUnit report, and that call advances
 * the position counter, so they must be called once per call in run order. timed() alone feeds the
 * timing profile; the call_timing given to the outcome methods reaches only the JUnit cases. The
 * functions at the end format the profile as text.
 */
#include "cosim/report/run_record.h"

#include <cstdio>

#include "calls/coverage.h"
#include "calls/output_file.h"
#include "calls/text.h"
#include "recording/failure.h"

namespace {

// Differences that a JUnit failure carries in its text.
constexpr std::size_t JUNIT_DIFFERENCES = 10;

// The time of a test case, and the call's latency in cycles (and per item, when it had items:
// the figure cycles_per_sample, cycles_per_non-zero ...); when the harness's stalls held it up,
// those cycles (waiting) and its own per item too.
junit_case_facts facts_of(const kernel_terms& terms, const kernel_call& call, call_timing timing) {
    // With 1003 cycles, 3 of them waited, and n = 1000, the figures are cycles 1003, per item
    // 1.003, waiting 3 and own per item 1.000. An n of 0 or less leaves out both figures per item,
    // which also avoids dividing by zero.
    junit_case_facts facts{timing.seconds, {{"cycles", std::to_string(timing.cycles)}}};
    const std::int32_t n = terms.n_of(call.values);
    char per_item[48];
    if (n > 0) {
        std::snprintf(per_item, sizeof per_item, "%.3f", static_cast<double>(timing.cycles) / n);
        facts.figures.emplace_back("cycles_per_" + std::string(terms.item), per_item);
    }
    // Left out without waiting, when the own figure would equal the one above. The subtraction is
    // unsigned, so waited must not exceed cycles.
    if (timing.waited != 0) {
        facts.figures.emplace_back("waiting", std::to_string(timing.waited));
        if (n > 0) {
            std::snprintf(per_item, sizeof per_item, "%.3f", static_cast<double>(timing.cycles - timing.waited) / n);
            facts.figures.emplace_back("own_cycles_per_" + std::string(terms.item), per_item);
        }
    }
    return facts;
}

}  // namespace

// terms is kept by reference and must outlive the record.
run_record::run_record(const kernel_terms& terms, std::string harness, report_run run, const std::string& junit)
    : terms_(terms), run_(std::move(run)) {
    circuit_.name = std::move(harness);
    if (!junit.empty()) {
        // Uses circuit_.name because harness has already been moved from. A null junit_ means that
        // no JUnit report was asked for, which every outcome method tests.
        junit_ = std::make_unique<junit_report>(junit, circuit_.name, circuit_.name);
    }
}

std::string run_record::case_name(const kernel_call& call) {
    ++position_;
    // Only a number above every earlier plain one is sure to be new, so no set of used numbers is
    // needed. Numbers 0, 1, 0 give "transaction 0", "transaction 1" and "transaction 0 (call 3)".
    // A smaller number gets its position even if it never appeared before: 5, 3 gives "transaction
    // 3 (call 2)".
    if (!largest_ || call.number > *largest_) {
        largest_ = call.number;
        return "transaction " + std::to_string(call.number);
    }
    return "transaction " + std::to_string(call.number) + " (call " + std::to_string(position_) + ")";
}

void run_record::timed(std::int32_t n, std::uint64_t cycles, std::uint64_t waited) {
    run_.timing.add(n, cycles, waited);
}

void run_record::passed(const kernel_call& call, call_timing timing) {
    const std::string name = case_name(call);
    if (junit_) junit_->add_passed(name, facts_of(terms_, call, timing));
    ++circuit_.transactions;
}

std::string run_record::details_of(const std::vector<std::string>& differences, const std::string& over_budget) {
    std::string details = over_budget.empty() ? "" : over_budget + "\n";
    // The count below covers all differences, not just those listed: 12 differences give ten lines
    // and a count of 12.
    for (std::size_t k = 0; k < differences.size() && k < JUNIT_DIFFERENCES; ++k) {
        details += differences[k] + "\n";
    }
    if (!differences.empty()) {
        details += plural(differences.size(), "difference");
    }
    return details;
}

void run_record::count_failing(const kernel_call& call, const std::vector<std::string>& differences,
                               const std::string& over_budget) {
    // The first difference stands for the call; only without one does the budget line take its
    // place. Such a call adds 1 to failing and 0 to differences.
    const std::string& message = differences.empty() ? over_budget : differences.front();
    circuit_.list({call.number, terms_.n_of(call.values), message, differences.size()});
    ++circuit_.failing;
    circuit_.differences += differences.size();
}

void run_record::failed(const kernel_call& call, const std::vector<std::string>& differences,
                        call_timing timing, const std::string& over_budget) {
    const std::string name = case_name(call);
    // The case is opened, filled and closed in one go, so that no other call's case can come
    // between.
    if (junit_) {
        const std::string& message = differences.empty() ? over_budget : differences.front();
        junit_->open_case(name, false, message, facts_of(terms_, call, timing));
        junit_->add_details(details_of(differences, over_budget));
        junit_->close_case();
    }
    count_failing(call, differences, over_budget);
    ++circuit_.transactions;
}

void run_record::stale(const kernel_call& call, const std::string& line, const std::vector<std::string>& differences,
                       call_timing timing, const std::string& over_budget) {
    const std::string name = case_name(call);
    if (junit_) {
        // Passes true where failed() passes false, which sets a stale recording apart from a
        // failure of the circuit.
        junit_->open_case(name, true, line, facts_of(terms_, call, timing));
        const std::string details = details_of(differences, over_budget);
        junit_->add_details(line + (details.empty() ? "" : "\n" + details));
        junit_->close_case();
    }
    // A call can count as both stale and failing, so the two counts may add up to more than
    // transactions. With no difference and no budget line it is stale only.
    if (!differences.empty() || !over_budget.empty()) count_failing(call, differences, over_budget);
    if (circuit_.stale_lines.size() < report_circuit::LISTED_FAILURES) circuit_.stale_lines.push_back(line);
    ++circuit_.stale;
    ++circuit_.transactions;
}

void run_record::broke_rule(const std::string& message, report_failure shown, double seconds) {
    const std::string name = case_name(shown.call);
    if (junit_) {
        junit_->open_case(name, false, message, {seconds, {}});
        junit_->add_details(message);
        junit_->close_case();
    }
    // Kept for the text of the calls skipped after this one. It is read here, like the table line
    // below, before shown is moved away in the last step.
    stopped_at_ = shown.call.number;
    ++circuit_.transactions;
    ++circuit_.failing;
    circuit_.stopped_on_rule = true;
    // The 0 and true mark a broken rule: no outputs were compared, so the circuit's sum of
    // differences stays as it was.
    circuit_.list({shown.call.number, terms_.n_of(shown.call.values), message, 0, true});
    show_first(std::move(shown));
}

void run_record::skipped(const kernel_call& call) {
    // Naming still advances the position, but a skipped call is not added to transactions, which
    // counts simulated calls only.
    const std::string name = case_name(call);
    if (junit_) {
        junit_->add_skipped(name,
                            "not run: the run stopped at transaction " +
                                std::to_string(stopped_at_.value_or(0)) +
                                ", which broke the kernel interface",
                            {0.0, {}});
    }
}

void run_record::show(report_failure failure) {
    // Failures beyond the limit are dropped silently; the counts and the table are kept elsewhere
    // and do not depend on this.
    if (wants_more_shown()) circuit_.failures.push_back(std::move(failure));
}

void run_record::show_first(report_failure failure) {
    // Inserting before trimming lets the new failure in even when the list is full: with A, B, C
    // kept, X leaves X, A, B.
    circuit_.failures.insert(circuit_.failures.begin(), std::move(failure));
    if (circuit_.failures.size() > REPORTED_FAILURES) circuit_.failures.pop_back();
}

bool run_record::wants_more_shown() const {
    return circuit_.failures.size() < REPORTED_FAILURES;
}

void run_record::finish_junit() {
    if (junit_) junit_->finish();
}

void run_record::write_html(const std::string& path) const {
    html_report report;
    report.terms = &terms_;
    report.title = circuit_.name + " on " + run_.inputs;
    report.run = run_;
    report.circuits.push_back(circuit_);
    // Reads the recording's inputs again, so they must still be in place when the page is written.
    const measured_coverage coverage = measure_coverage(terms_.kernel, run_.inputs);
    report.coverage_calls = coverage.calls;
    report.coverage = coverage.points;
    report.code_coverage = code_coverage_;
    // Rendered before the output file is opened, so that a failure to measure the coverage comes
    // before any output is begun.
    const std::string page = render_html(report);
    output_file file(path);
    file.write(page);
    file.commit();
}

std::string profile_header(const std::string& item) {
    // The six columns must keep the order in which profile_row writes its fields.
    return "transaction,n,cycles,cycles_per_" + item + ",waiting,own_cycles_per_" + item + "\n";
}

std::string profile_row(std::int32_t number, std::int32_t n, std::uint64_t cycles, std::uint64_t waited) {
    char row[160];
    // %llu needs exactly this type, which std::uint64_t is not on every platform.
    const auto c = static_cast<unsigned long long>(cycles), w = static_cast<unsigned long long>(waited);
    // Number 7 with n = 4, 10 cycles and 2 waited gives "7,4,10,2.500,2,2.000". With n = 0, 2
    // cycles and no wait it gives "7,0,2,,0,": the empty fields keep their commas, so the columns
    // stay aligned.
    if (n > 0) {
        std::snprintf(row, sizeof row, "%d,%d,%llu,%.3f,%llu,%.3f\n", number, n, c, static_cast<double>(cycles) / n,
                      w, static_cast<double>(cycles - waited) / n);
    } else {
        std::snprintf(row, sizeof row, "%d,%d,%llu,,%llu,\n", number, n, c, w);
    }
    return row;
}

std::string describe_profile(const timing_profile& profile, const std::string& item) {
    char text[256];
    std::snprintf(text, sizeof text, "cycles per call min %llu, mean %.1f, max %llu",
                  static_cast<unsigned long long>(profile.min_cycles()), profile.mean_cycles(),
                  static_cast<unsigned long long>(profile.max_cycles()));
    std::string out = text;
    // Without a call of n > 0 the figures per item mean nothing and are left out, here and in the
    // waiting part below.
    if (profile.sampled()) {
        std::snprintf(text, sizeof text, "; per %s min %.3f, mean %.3f, max %.3f", item.c_str(),
                      profile.min_per_sample(), profile.mean_per_sample(), profile.max_per_sample());
        out += text;
    }
    if (profile.waited()) {
        std::snprintf(text, sizeof text, "; waiting per call min %llu, mean %.1f, max %llu",
                      static_cast<unsigned long long>(profile.min_waited()), profile.mean_waited(),
                      static_cast<unsigned long long>(profile.max_waited()));
        out += text;
        if (profile.sampled()) {
            std::snprintf(text, sizeof text, "; own cycles per %s min %.3f, mean %.3f, max %.3f", item.c_str(),
                          profile.min_own_per_sample(), profile.mean_own_per_sample(),
                          profile.max_own_per_sample());
            out += text;
        }
    }
    return out;
}
