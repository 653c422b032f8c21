/*
 * Collects a run's outcomes in memory and writes both reports on request: write_junit replays the
 * stored cases in the order they came, and write_html renders the counts and the failures kept.
 * Both are const and only read the record, so they can be called in either order once the last
 * call is in.
 */
#include "cosim/run_record.h"

#include <cerrno>
#include <cstdio>

#include "calls/coverage.h"
#include "calls/output_file.h"
#include "recording/failure.h"

namespace {

// Differences that a JUnit failure carries in its text.
constexpr std::size_t JUNIT_DIFFERENCES = 10;

std::string case_name(const kernel_call& call) {
    return "transaction " + std::to_string(call.number);
}

}  // namespace

run_record::run_record(std::string harness, report_run run)
    : harness_(std::move(harness)), run_(std::move(run)) {
    // Copied from harness_, since the parameter has been moved from; write_junit uses harness_
    // again.
    circuit_.name = harness_;
}

void run_record::timed(std::int32_t n, std::uint64_t cycles) {
    run_.timing.add(n, cycles);
}

void run_record::passed(const kernel_call& call) {
    // Passed calls are stored too, so the list grows by one case per call.
    cases_.push_back({case_name(call), false, "", ""});
    ++circuit_.transactions;
}

void run_record::failed(const kernel_call& call, const std::vector<std::string>& differences) {
    test_case c{case_name(call), true, "", ""};
    // The fallback word keeps the message from being empty when no difference is given.
    c.message = differences.empty() ? "different" : differences.front();
    for (std::size_t k = 0; k < differences.size() && k < JUNIT_DIFFERENCES; ++k) {
        c.details += differences[k] + "\n";
    }
    // Counts all differences, so 12 of them give ten lines followed by "12 differences".
    c.details +=
        std::to_string(differences.size()) + (differences.size() == 1 ? " difference" : " differences");
    // Reads c.message, so it must come before c is moved into the list.
    circuit_.list({call.number, call.n, c.message, differences.size()});
    cases_.push_back(std::move(c));
    ++circuit_.transactions;
    ++circuit_.failing;
    circuit_.differences += differences.size();
}

void run_record::broke_rule(const std::string& message, report_failure shown) {
    // The message serves as the details too, as there are no differences to list.
    cases_.push_back({case_name(shown.call), true, message, message});
    ++circuit_.transactions;
    ++circuit_.failing;
    circuit_.stopped_on_rule = true;
    circuit_.list({shown.call.number, shown.call.n, message, 0});
    // Last, because it moves shown away after its call has been read above.
    show_first(std::move(shown));
}

void run_record::show(report_failure failure) {
    if (wants_more_shown()) circuit_.failures.push_back(std::move(failure));
}

void run_record::show_first(report_failure failure) {
    // The new failure goes in front and the last one drops out when there are too many, so a full
    // list still takes it.
    circuit_.failures.insert(circuit_.failures.begin(), std::move(failure));
    if (circuit_.failures.size() > REPORTED_FAILURES) circuit_.failures.pop_back();
}

bool run_record::wants_more_shown() const {
    return circuit_.failures.size() < REPORTED_FAILURES;
}

void run_record::write_junit(const std::string& path) const {
    // The report exists only during this call; finish() comes after the last case has been closed.
    junit_report report(path, harness_, harness_);
    for (const test_case& c : cases_) {
        if (!c.failed) {
            report.add_passed(c.name);
            continue;
        }
        report.open_case(c.name, false, c.message);
        report.add_details(c.details);
        report.close_case();
    }
    report.finish();
}

void run_record::write_html(const std::string& path) const {
    html_report report;
    report.title = harness_ + " on " + run_.inputs;
    report.run = run_;
    report.circuits.push_back(circuit_);
    // Measured and rendered before the output file is opened, so a failure here comes before any
    // output is begun.
    const coverage_counter coverage = measure_coverage(run_.inputs);
    report.coverage_calls = coverage.calls();
    report.coverage = coverage.points();
    const std::string page = render_html(report);
    output_file file(path);
    file.write(page);
    file.commit();
}
