#pragma once
// A repro set: a directory of recorded calls, run again as a recording is, that holds the shrunk
// failing call of a run and the calls that it needs before it.

#include <string>
#include <vector>

#include "calls/recorded_calls.h"

// Writes the repro set of calls (oldest first, of one kernel) into dir: INPUT_VECTORS with their
// inputs, C_OUT with the C++ kernel's outputs for them, REPRO_NOTE holding `about`, a line that
// says what the set is, and STALLS_FILE holding `stalls` unless it is empty. Throws a system
// failure.
void write_repro(const std::string& dir, const std::vector<kernel_call>& calls, const std::string& about,
                 const std::string& stalls = "");

// The file that marks a directory as a repro set.
inline constexpr const char* REPRO_NOTE = "repro.txt";

// The file of a repro set that holds the harness's stalls in its calls (stall_list.h), which its
// rerun replays (--stalls); none for a circuit without request or stream ports.
inline constexpr const char* STALLS_FILE = "stalls.txt";

// Where a run that writes its outputs into output puts its repro set (before
// fresh_directory's -2, -3 ...): output/repro, or beside the repro set when output is inside one (the
// rerun of a repro set), so that a repro set never holds another.
std::string repro_base(const std::string& output);
