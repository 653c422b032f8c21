#pragma once
// The harness's report in the kernel's terms: a bin's difference with what went into it, a broken
// rule with where it happened, and the one-transaction repro set of a failing call.

#include <cstdint>
#include <string>
#include <vector>

#include "cosim/histogram_call.h"
#include "cosim/shrink.h"
#include "cosim/simulation.h"
#include "recording/vector_file.h"

// Every way in which the circuit's result of call differs from the recorded one, a line each:
// each bin with its start value, the samples that named it and the cycle of its last write; end
// with n.
std::vector<std::string> differences_of(const histogram_call& call, const call_result& result,
                                        const std::vector<std::uint64_t>& write_cycles,
                                        const vector_transaction& hist, const vector_transaction& end);

// "transaction 12, sample 37, cycle 50213 (seed 1): hist: address 1000 outside ...".
std::string describe_failure(const histogram_call& call, const call_failure& f, std::uint32_t seed);

// Writes the repro set of calls (oldest first) into dir: INPUT_VECTORS with their inputs, C_OUT
// with the C++ kernel's outputs for them, and REPRO_NOTE holding `about`, a line that says what
// the set is. Throws a system failure.
void write_repro(const std::string& dir, const std::vector<histogram_call>& calls, const std::string& about);

// The file that marks a directory as a repro set.
inline constexpr const char* REPRO_NOTE = "repro.txt";

// Where a run that writes its outputs into output puts its repro set (before
// fresh_directory's -2, -3 ...): output/repro, or beside the repro set when output is inside one (the
// rerun of a repro set), so that a repro set never holds another.
std::string repro_base(const std::string& output);
