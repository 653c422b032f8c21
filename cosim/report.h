#pragma once
// The harness's report of a failing call: a broken rule with where it happened, and the repro
// set that runs it again.

#include <cstdint>
#include <string>
#include <vector>

#include "calls/recorded_calls.h"
#include "cosim/kernel_terms.h"
#include "cosim/simulation.h"

// "transaction 12, sample 37, cycle 50213 (seed 1): hist: address 1000 outside ...", the item
// in the kernel's terms.
std::string describe_failure(const kernel_terms& terms, const kernel_call& call, const call_failure& f,
                             std::uint32_t seed);

// Where a call's recorded outputs (recorded) are not what the C++ kernel computes from its inputs
// (computed): "bin 1 holds 35005 there, the kernel gives 35004", the first differing value named
// by the kernel's charted word, else by its port ("end", "out[3]"), with how many more differ;
// empty when they agree.
std::string recorded_disagreement(const kernel_terms& terms, const kernel_values& recorded,
                                  const kernel_values& computed);

// Writes the repro set of calls (oldest first, of one kernel) into dir: INPUT_VECTORS with their
// inputs, C_OUT with the C++ kernel's outputs for them, and REPRO_NOTE holding `about`, a line
// that says what the set is. Throws a system failure.
void write_repro(const std::string& dir, const std::vector<kernel_call>& calls, const std::string& about);

// The file that marks a directory as a repro set.
inline constexpr const char* REPRO_NOTE = "repro.txt";

// Where a run that writes its outputs into output puts its repro set (before
// fresh_directory's -2, -3 ...): output/repro, or beside the repro set when output is inside one (the
// rerun of a repro set), so that a repro set never holds another.
std::string repro_base(const std::string& output);
