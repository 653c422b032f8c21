#pragma once
// Recording of the kernel's ports: every kernel call appends one transaction, numbered by the
// process-wide counter, to each of six vector files under ../INPUT_VECTORS and ../C_OUT.

#include <cstdint>
#include <string>

#include "kernels/histogram/constants.h"
#include "recording/ports.h"

// Transaction number of the current kernel call; -1 before the first call of a process.
// Advanced by record_inputs, wrapping from the largest 32-bit value to the smallest.
extern std::int32_t tarnic_transaction_id;

// The directory, relative to the working directory, that holds INPUT_VECTORS and C_OUT.
inline constexpr std::string_view RECORDING_ROOT = "..";

// Receives, without the program's prefix, a line for a person about what the recording did on
// its own: an earlier recorder's unfinished call rolled back before this call.
using recording_notice = void (*)(const std::string& line);

// Chooses where the recording's notices go (the program's main decides); none is shown until set.
void set_recording_notice(recording_notice notice);

// Advances the counter, opens a call (call_guard.h: the lock, held signals, the journal; all six
// files checked), then appends feature, weight, hist (all SAMPLE_COUNT values) and n to the four
// input files. Throws a system failure that names the path and the reason when a check or an
// append fails, with the call rolled back and closed.
void record_inputs(const_samples feature, const_samples weight, const_samples hist, std::int32_t n);

// Appends hist and end to the two output files under the current transaction number and closes
// the call, whole. Throws as record_inputs does.
void record_outputs(const_samples hist, std::int32_t end);
