#pragma once
// A co-simulation's report as one self-contained HTML page: no script, no network, the charts
// as inline SVG. It takes plain data, so that any harness or regression can fill it.

#include <cstdint>
#include <string>
#include <vector>

#include "calls/coverage.h"
#include "calls/recorded_calls.h"
#include "cosim/shrink.h"

// One failing transaction as the report shows it: the stimulus (shrunk, when it was), what the
// C++ kernel and the circuit left on the ports for it, and how to see it again.
struct report_failure {
    kernel_call call;                       // the stimulus shown
    std::int32_t original_n = 0;            // n of the transaction as recorded
    kernel_outputs expected;                // the C++ kernel's outputs for call
    kernel_outputs actual;                  // the circuit's
    std::vector<std::string> explanations;  // a line per difference, in the kernel's terms
    std::string shrink_note;                // e.g. "shrunk transaction 12 from n = 1000 to n = 2"
    std::string rerun_command;              // reruns the repro set
};

// One circuit's run over a recording.
struct report_circuit {
    std::string name;                      // e.g. "cosim_broken"
    std::uint64_t transactions = 0;        // simulated
    std::uint64_t failing = 0;             // transactions with a difference
    std::uint64_t differences = 0;         // over every transaction
    std::vector<report_failure> failures;  // the first few failing transactions
};

// Everything on the page.
struct html_report {
    std::string title;
    std::string inputs;  // the recording's input directory
    std::vector<report_circuit> circuits;
    std::uint64_t coverage_calls = 0;
    std::vector<coverage_point> coverage;  // empty: no coverage table
};

// Bins charted for a failure: every differing bin and every bin that a processed sample names,
// in increasing order, at most `limit` of them with the differing ones first in line.
std::vector<std::int32_t> charted_bins(const report_failure& failure, std::size_t limit = 40);

// The page. Each differing bin of a chart is an SVG rect of class "differing" with data-bin set
// to the bin, behind the bars (class "expected" and "actual") and a label "bin B".
std::string render_html(const html_report& report);
