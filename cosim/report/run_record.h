#pragma once
// What a harness run reports beyond its text on stdout: a JUnit test case per transaction,
// streamed as the run goes, and the data of the HTML page (counts, the timing profile and the
// first few failing transactions), so that its memory does not grow with the run's length.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calls/junit.h"
#include "cosim/report/html_report.h"

// How long one call took: cycles from its start to its done, and the seconds it took to simulate;
// waited of the cycles were spent waiting on the harness's stalls.
struct call_timing {
    std::uint64_t cycles = 0;
    double seconds = 0;
    std::uint64_t waited = 0;
};

// The header of the --profile file, with the kernel's item: "transaction,n,cycles,cycles_per_sample,
// waiting,own_cycles_per_sample".
std::string profile_header(const std::string& item);

// A row of the --profile file: transaction, n, cycles, cycles per item, the cycles spent waiting
// on the harness's stalls (waited), the circuit's own cycles per item (both per item empty
// without items).
std::string profile_row(std::int32_t number, std::int32_t n, std::uint64_t cycles, std::uint64_t waited = 0);

// "cycles per call min 2, mean 420.5, max 1003; per sample min 1.003, mean 1.500, max 3.000",
// and when some call waited on the harness's stalls, "; waiting per call min 0, mean 12.5, max
// 40; own cycles per sample min 1.003, mean 1.100, max 1.250".
std::string describe_profile(const timing_profile& profile, const std::string& item);

// The record of one harness run, fed a call at a time: its JUnit report and its HTML page.
class run_record {
public:
    // For the harness build `harness` (e.g. "cosim_broken") of the kernel of terms in the run that
    // `run` describes (its timing profile empty): the page measures the coverage of run.inputs.
    // With a JUnit report when junit is not empty, whose temporary file is created here. Throws a
    // system failure.
    run_record(const kernel_terms& terms, std::string harness, report_run run, const std::string& junit = "");

    // A call of n items that ran from start to done in cycles, waited of them held up by the
    // harness's stalls, for the timing profile.
    void timed(std::int32_t n, std::uint64_t cycles, std::uint64_t waited = 0);

    // A transaction whose outputs equal the recorded ones, in its time.
    void passed(const kernel_call& call, call_timing timing = {});

    // A transaction that failed, in its time: differences, a line each in the kernel's terms, and
    // over_budget, the line of a call over the latency budget (one of the two at least not empty).
    void failed(const kernel_call& call, const std::vector<std::string>& differences, call_timing timing = {},
                const std::string& over_budget = "");

    // A transaction whose recorded outputs are not what the C++ kernel computes from its inputs,
    // as line says, in its time: an erroneous test case, listed on the page apart. The circuit
    // is judged against the kernel's outputs: differences and over_budget as for failed(), which
    // make it a failing transaction too when either is not empty.
    void stale(const kernel_call& call, const std::string& line, const std::vector<std::string>& differences,
               call_timing timing = {}, const std::string& over_budget = "");

    // A transaction that broke a rule of the kernel interface (a protocol failure, an assertion,
    // a hang) after `seconds` of simulation, described by message, shown first on the page as
    // `shown` (its rule set): the run stops there.
    void broke_rule(const std::string& message, report_failure shown, double seconds = 0);

    // A transaction after the one that broke a rule, not run: listed in the JUnit report as skipped.
    void skipped(const kernel_call& call);

    // A failing transaction to show on the page; the first REPORTED_FAILURES are kept.
    void show(report_failure failure);
    // Whether show() would still keep a failure: fewer than REPORTED_FAILURES are kept so far.
    bool wants_more_shown() const;

    // The run's first failing transaction (shrunk, once the run is over): shown before the others,
    // the last of which goes if there are too many.
    void show_first(report_failure failure);

    // The calls' timing so far: cycles per call and per item, and cycles against n.
    const timing_profile& profile() const { return run_.timing; }

    // The circuit's code coverage of the run, for the page.
    void code_coverage(report_code_coverage coverage) { code_coverage_ = std::move(coverage); }

    // Puts the JUnit report in place, when there is one. Throws a system failure.
    void finish_junit();

    // The HTML page, with the coverage of the inputs measured afresh. Throws a failure when the
    // page cannot be written or the inputs cannot be read.
    void write_html(const std::string& path) const;

    // How many failing transactions the page shows at most.
    static constexpr std::size_t REPORTED_FAILURES = 3;

private:
    // The test case's name: "transaction N", with the call's position in the recording beside
    // the number ("transaction 0 (call 12)") when an earlier call had a number as large, so that
    // names stay unique when a recording repeats numbers.
    std::string case_name(const kernel_call& call);
    // The test case's text: over_budget, then the first JUNIT_DIFFERENCES differences and their count.
    static std::string details_of(const std::vector<std::string>& differences, const std::string& over_budget);
    // The page's count and table of failing transactions.
    void count_failing(const kernel_call& call, const std::vector<std::string>& differences,
                       const std::string& over_budget);

    const kernel_terms& terms_;
    report_run run_;
    std::optional<report_code_coverage> code_coverage_;
    std::unique_ptr<junit_report> junit_;
    std::uint64_t position_ = 0;              // calls named so far
    std::optional<std::int32_t> largest_;     // the largest number named plainly
    std::optional<std::int32_t> stopped_at_;  // the transaction that broke a rule
    report_circuit circuit_;  // named after the harness build
};
