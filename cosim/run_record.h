#pragma once
// What a harness run reports beyond its text on stdout: a JUnit test case per transaction and
// the data of the HTML page, gathered transaction by transaction and written at the end.

#include <cstdint>
#include <string>
#include <vector>

#include "calls/junit.h"
#include "cosim/html_report.h"

class run_record {
public:
    // For the harness build `harness` (e.g. "cosim_broken") in the run that `run` describes (its
    // timing profile empty): the page measures the coverage of run.inputs.
    run_record(std::string harness, report_run run);

    // A call of n samples that ran from start to done in cycles, for the timing profile.
    void timed(std::int32_t n, std::uint64_t cycles);

    // A transaction whose outputs equal the recorded ones.
    void passed(const kernel_call& call);

    // A transaction with differences, a line each in the kernel's terms (at least one).
    void failed(const kernel_call& call, const std::vector<std::string>& differences);

    // A transaction that broke a rule of the kernel interface (a protocol failure, an assertion,
    // a hang), described by message, shown first on the page as `shown` (its rule set): the run
    // stops there.
    void broke_rule(const std::string& message, report_failure shown);

    // A failing transaction to show on the page; the first REPORTED_FAILURES are kept.
    void show(report_failure failure);
    bool wants_more_shown() const;

    // The run's first failing transaction (shrunk, once the run is over): shown before the others,
    // the last of which goes if there are too many.
    void show_first(report_failure failure);

    // The JUnit report, one test case per transaction, named "transaction N". Throws a system failure.
    void write_junit(const std::string& path) const;

    // The HTML page, with the coverage of the inputs measured afresh. Throws a failure when the
    // page cannot be written or the inputs cannot be read.
    void write_html(const std::string& path) const;

    // How many failing transactions the page shows at most.
    static constexpr std::size_t REPORTED_FAILURES = 3;

private:
    std::string harness_;
    report_run run_;
    struct test_case {
        std::string name;  // "transaction N"
        bool failed;
        std::string message, details;
    };
    std::vector<test_case> cases_;
    report_circuit circuit_;
};
