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

// The command that reruns the repro set in directory repro with a waveform.
std::string rerun_command(const char* program, const std::string& repro, const cosim_options& opt);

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
};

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
                              const std::string& base, const cosim_options& opt, report_failure* shown);
