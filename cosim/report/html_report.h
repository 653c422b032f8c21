#pragma once
// A co-simulation's report as one self-contained HTML page: no script, no network, the charts
// as inline SVG. It takes plain data, so that any harness or regression can fill it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calls/coverage.h"
#include "calls/recorded_calls.h"
#include "cosim/terms/kernel_terms.h"

// A rule of the kernel interface that the circuit broke, as the run stopped on it.
struct rule_break {
    std::string kind;                    // "protocol", "assertion" or "hang"
    std::string rule;                    // a protocol rule's name (cosim/simulate/rules.def); empty for the others
    std::string port;                    // the port or signal; empty when none is named
    std::string message;                 // what happened, in words
    std::uint64_t cycle = 0;             // counted from the reset cycle
    std::optional<std::int32_t> progress;  // the last item of the progress port read (kernel_terms)
};

// The cycles of a call in which the harness held one port's ready or valid low (its stalls), as
// the page shows them in a row.
struct stall_row {
    std::string port;                   // the array's name, "val"
    std::string signal;                 // the signal held low, "i_val_valid"
    std::vector<std::uint64_t> cycles;  // of the call, from its start (0), increasing
    std::vector<int> latencies;         // each read's latency in cycles, a request port's
};

// One failing transaction as the report shows it: the stimulus (shrunk, when it was), what the
// C++ kernel and the circuit left on the ports for it (or the rule it broke), and how to see it
// again.
struct report_failure {
    // A failure of a call of kernel, all zero.
    explicit report_failure(const kernel_declaration& kernel) : call(kernel), expected(kernel), actual(kernel) {}

    kernel_call call;                                 // the stimulus shown
    std::int32_t n = 0;                               // its n (kernel_terms::n_of)
    std::int32_t original_n = 0;                      // n of the transaction as recorded
    kernel_values expected;                           // the C++ kernel's outputs for call
    kernel_values actual;                             // the circuit's
    std::vector<std::string> explanations;            // a line per difference, in the kernel's terms
    std::string shrink_note;                          // e.g. "shrunk transaction 12 from n = 1000 to n = 2"
    std::string rerun_command;                        // reruns the repro set
    std::optional<rule_break> broken = std::nullopt;  // set instead of outputs when it broke a rule
    std::vector<stall_row> stalls;                    // the harness's stalls in it, a row per port
    std::uint64_t cycles = 0;                         // the cycles that the rows span: from its start (0) to its end
};

// A failing transaction's line in the table of every failing transaction.
struct failing_transaction {
    std::int32_t number = 0;
    std::int32_t n = 0;
    std::string first;              // its first difference, or the rule it broke
    std::uint64_t differences = 0;  // 0 for a broken rule or a call only over its latency budget
    bool broke_rule = false;
};

// One circuit's run over a recording.
struct report_circuit {
    std::string name;                         // e.g. "cosim_broken"
    std::uint64_t transactions = 0;           // simulated
    std::uint64_t failing = 0;                // transactions with a difference or a broken rule
    std::uint64_t differences = 0;            // over every transaction
    bool stopped_on_rule = false;             // the run stopped where the circuit broke a rule
    std::uint64_t stale = 0;                  // transactions whose expected outputs the kernel does not compute
    std::vector<std::string> stale_lines;     // the first LISTED_FAILURES of them, a line each
    std::vector<report_failure> failures;     // the first few failing transactions, shown in full
    std::vector<failing_transaction> listed;  // the first LISTED_FAILURES of them, in run order

    // Adds a line to the table of failing transactions while fewer than LISTED_FAILURES are
    // listed; the page counts the others from `failing`.
    void list(failing_transaction row);

    // How many failing transactions the table lists at most, however many fail.
    static constexpr std::size_t LISTED_FAILURES = 100;
};

// Cycles from start to done of every call, gathered in memory bounded by the largest n (one
// entry per n, which the kernel's limits bound), however many calls a run has. The cycles in
// which the harness's stalls held a call up are counted apart: the rest are the circuit's own.
class timing_profile {
public:
    // One call of n items that took cycles, waited of them held up by the harness's stalls; n is
    // taken as the items a call processes (0 for a negative n).
    void add(std::int32_t n, std::uint64_t cycles, std::uint64_t waited = 0);

    std::uint64_t calls() const { return calls_; }

    // Cycles per call over every call: the fewest, the mean and the most; 0 without a call.
    std::uint64_t min_cycles() const { return min_cycles_; }
    double mean_cycles() const;
    std::uint64_t max_cycles() const { return max_cycles_; }

    // Whether some call had n > 0, so that the figures per item (kernel_terms::item) below
    // mean something.
    bool sampled() const { return sampled_ != 0; }

    // Cycles per item over the calls with n > 0: the fewest of a call, the mean over all their
    // items, the most of a call; 0 without such a call.
    double min_per_sample() const { return sampled_ ? min_per_sample_ : 0; }
    double mean_per_sample() const;
    double max_per_sample() const { return max_per_sample_; }

    // Whether some call waited on the harness's stalls, so that the figures below differ from
    // those above.
    bool waited() const { return max_waited_ != 0; }

    // Cycles per call spent waiting on the harness's stalls: the fewest, the mean and the most.
    std::uint64_t min_waited() const { return min_waited_; }
    double mean_waited() const;
    std::uint64_t max_waited() const { return max_waited_; }

    // The circuit's own cycles (those not spent waiting) per item, as the figures per item above.
    double min_own_per_sample() const { return sampled_ ? min_own_per_sample_ : 0; }
    double mean_own_per_sample() const;
    double max_own_per_sample() const { return max_own_per_sample_; }

    // For each n that some call had, in increasing order: the fewest and most cycles it took,
    // and the fewest and most of its own.
    struct span {
        std::int32_t n;
        std::uint64_t fewest, most;
        std::uint64_t fewest_own = fewest, most_own = most;
    };
    std::vector<span> spans() const;

private:
    std::uint64_t calls_ = 0, sampled_ = 0, cycles_ = 0, samples_ = 0;
    std::uint64_t min_cycles_ = 0, max_cycles_ = 0, all_cycles_ = 0;
    std::uint64_t min_waited_ = 0, max_waited_ = 0, all_waited_ = 0, sampled_waited_ = 0;
    double min_per_sample_ = 0, max_per_sample_ = 0, min_own_per_sample_ = 0, max_own_per_sample_ = 0;
    std::vector<std::optional<span>> by_n_;  // indexed by n, grown to the largest n seen
};

// The facts of a run that the page's summary names.
struct report_run {
    std::string date;        // when the run was made, e.g. "2026-12-18 22:40 UTC"
    std::string version;     // the harness's version
    std::string inputs;      // the recording's input directory, as an absolute path
    std::string expected;    // its expected outputs' directory, as an absolute path
    std::uint32_t seed = 1;  // of the filler values
    int read_latency = 1;    // of the circuit's memories, in cycles
    std::string waived;      // the rules of the interface left unchecked, "a, b"; empty for none
    timing_profile timing;   // of the calls simulated
};

// The circuit's code coverage in a run that wrote it (--coverage): its summary line and the
// lines never reached, each with its source text.
struct report_code_coverage {
    struct line {
        std::string file;  // the source's own name
        int number = 0;
        std::string text;  // as the source has it, "" when it cannot be read
    };
    std::string summary;  // "20 of 21 lines reached; never reached: covered_histogram.sv:66"
    std::vector<line> never_reached;
    std::size_t more = 0;  // lines never reached beyond those listed
};

// Everything on the page.
struct html_report {
    const kernel_terms* terms = nullptr;  // of the kernel whose calls ran: its tables and charts
    std::string title;
    report_run run;
    std::vector<report_circuit> circuits;
    std::uint64_t coverage_calls = 0;
    std::vector<coverage_point> coverage;  // empty: no coverage table
    std::optional<report_code_coverage> code_coverage;  // none: the run wrote no code coverage
};

// The words of the charted array (kernel_terms::chart_port) charted for a failure: each differing
// word with its neighbours on either side, in increasing order, at most `limit` of them (the
// differing ones kept first when they do not all fit). Empty when no word differs, or when the
// kernel writes no array.
std::vector<std::int32_t> charted_bins(const report_failure& failure, const kernel_terms& terms,
                                       std::size_t limit = 10);

// The page: a verdict, then every failing transaction (a table of their first differences, then
// the first few in full), then the run's summary, then the coverage folded into a <details>, and
// the circuit's lines never reached beside it, when there is code coverage.
// Each differing word of a chart (an element of the charted array) is an SVG rect of class "differing" with
// data-bin set to its index, behind the bars (class "expected" and "actual").
std::string render_html(const html_report& report);
