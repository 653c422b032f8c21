#pragma once
// The first failing call of a run: kept until the calls are over, then shrunk into its repro set,
// with the commands that rerun it.

#include <cstdint>
#include <string>
#include <vector>

#include "calls/recorded_calls.h"
#include "cosim/report/html_report.h"
#include "cosim/terms/kernel_terms.h"
#include "cosim/read/options.h"
#include "cosim/shrink/shrink.h"
#include "cosim/simulate/stall_list.h"

// The command that reruns the repro set in directory repro with a waveform, replaying the stalls
// of its STALLS_FILE when `stalls` says that it holds one.
std::string rerun_command(const char* program, const std::string& repro, const cosim_options& opt,
                          bool stalls = false);

// The command that reruns the whole run with a waveform of transaction k only.
std::string rerun_transaction(const char* program, std::int32_t k, const cosim_options& opt);

// The first failing transaction, kept until the run's end, when it is shrunk.
struct first_failure {
    kernel_call call;
    std::uint64_t position;  // among the input files' calls, from 0
    failure_mode mode;       // as it failed in the run
    kernel_values expected, actual;
    std::vector<std::string> differences;
    std::string over_budget;  // the line of a call over the latency budget
    // The harness's stalls in it and the cycles that they span; none for a circuit without
    // request or stream ports.
    std::optional<call_stalls> stalls = std::nullopt;
    std::uint64_t cycles = 0;
};

// The page's rows of stalls, each port's signal that the harness held low named by its kind: an
// input stream's i_X_valid, an output stream's i_X_ready, a request port's i_X_req_ready.
std::vector<stall_row> stall_rows(const kernel_declaration& kernel, const call_stalls& stalls);

// What became of the first failing transaction's repro set.
struct repro_outcome {
    std::string holds;      // what the set holds: "just it", "it after the 1 call before it that it needs"
    std::string path;       // where it was written; empty when it could not be
    std::string unwritten;  // why not, then
    bool stalls = false;    // it holds the harness's stalls in its calls (STALLS_FILE)
};

// Shrinks the first failing transaction (after the fewest calls before it that it needs, when
// it does not fail alone), writes the repro set of what came out into base (or base-2 ...), runs
// it again as its rerun would and says whether it fails so. A set that cannot be written is
// said so in the outcome, and the page then shows the transaction as recorded.
repro_outcome write_repro_set(const char* program, const kernel_terms& terms, const first_failure& first,
                              const std::string& base, const cosim_options& opt, report_failure* shown);
