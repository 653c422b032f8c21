#pragma once
// One run of the harness over a recording, in the order a run goes: read, simulate, compare,
// shrink, report.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "calls/output_file.h"
#include "cosim/read/call_source.h"
#include "cosim/simulate/circuit.h"
#include "cosim/report/html_report.h"
#include "cosim/terms/kernel_terms.h"
#include "cosim/read/options.h"
#include "cosim/simulate/output_writer.h"
#include "cosim/report/run_record.h"
#include "cosim/shrink/first_failure.h"
#include "cosim/simulate/simulation.h"
#include "cosim/simulate/stall_list.h"
#include "recording/failure.h"

// The harness's exit statuses.
inline constexpr int EQUAL = 0;
inline constexpr int FAILED = 1;   // a difference or a broken rule of the interface
inline constexpr int TROUBLE = 2;  // the run could not be made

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
    // Whether a call compared so far differed or went over the latency budget.
    bool failed() const { return failing_ != 0; }
    // Compare: the call just simulated against its recorded outputs (and the C++ kernel's, where
    // they differ), its differences printed and recorded; the first failing one kept.
    void compare(const recorded_call& recorded, double seconds);
    // Compare, for a call that broke a rule: the rule printed; the call kept as the first
    // failing one unless an earlier one differed.
    void compare_broken(const recorded_call& recorded);
    // Simulate, at the end of the calls: the waveform closed, the circuit's coverage written
    // (--coverage), the outputs put in place. Throws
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
    // status, unless a report could not be written or the recording is stale: that failure.
    int end_with(int status) const;
    // The circuit done with: its waveform finished and its coverage written, once.
    void finish_circuit();
    // Prints line unless the lines shown are at their limit, after the outputs written so far.
    void show_line(const std::string& line);
    // Says where the first failing call's repro set is and how to rerun it, or why there is none.
    void print_repro(const repro_outcome& repro) const;

    const char* program_;  // as the command line named it, for the rerun commands
    const kernel_terms& terms_;
    const kernel_declaration& kernel_;
    const cosim_options& opt_;
    output_writer outputs_;                          // the circuit's results, written behind the calls
    call_source source_;                             // the recorded calls, read ahead
    bool timed_;                                     // the circuit has request or stream ports
    std::shared_ptr<schedule_trace> trace_;          // the harness's stalls in the call just simulated
    circuit_setup setup_;                            // the run's: its schedules replay --stalls, or draw theirs
    std::unique_ptr<circuit> circuit_;               // reset before shrinking builds circuits of its own
    bool circuit_finished_ = false;                  // its waveform finished, its coverage written
    std::unique_ptr<kernel_simulation> simulation_;  // of circuit_
    run_record record_;                              // the page's and the JUnit report's record
    std::optional<output_file> profile_;             // with --profile
    std::optional<output_file> call_lines_;          // with --call-lines
    std::string call_coverage_;                      // its scratch coverage data of one call
    std::unique_ptr<call_result> result_;            // of the call just simulated
    std::unique_ptr<first_failure> first_;           // the first failing call, once there is one
    bool first_broke_rule_ = false;                  // first_ is the call that broke a rule
    // The summary line's counts: calls simulated, their items and cycles, differences, calls that
    // failed, differed or were over the budget, lines printed, calls whose recording is stale.
    std::uint64_t transactions_ = 0, samples_ = 0, cycles_ = 0, differences_ = 0, failing_ = 0;
    std::uint64_t differing_ = 0, over_budget_ = 0, lines_shown_ = 0, stale_transactions_ = 0;
    std::int32_t first_stale_ = 0;             // the number of the first stale call
    std::int64_t worst_overhead_ = INT64_MIN;  // the most own cycles of a call (not waiting) beyond its n
    std::uint64_t shown_;                      // lines printed at most (--all: every one)
    std::optional<failure> unwritten_report_;  // the first report that could not be written
};
