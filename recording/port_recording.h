#pragma once
// Recording of a kernel's ports: every kernel call appends one transaction, numbered by the
// process-wide counter, to each of the kernel's vector files (recorded_ports()) under
// ../INPUT_VECTORS and ../C_OUT, whole or not at all.

#include <cstdint>
#include <span>
#include <string>

#include "recording/kernel_declaration.h"

// Transaction number of the current kernel call; -1 before the first call of a process.
// Advanced by record_call_inputs, wrapping from the largest 32-bit value to the smallest.
extern std::int32_t tarnic_transaction_id;

// The directory, relative to the working directory, that holds INPUT_VECTORS and C_OUT.
inline constexpr std::string_view RECORDING_ROOT = "..";

// Receives, without the program's prefix, a line for a person about what the recording did on
// its own: an earlier recorder's unfinished call rolled back before this call.
using recording_notice = void (*)(const std::string& line);

// Chooses where the recording's notices go (the program's main decides); none is shown until set.
void set_recording_notice(recording_notice notice);

// The values of every port of one call, in the kernel's call order, each of its declared length
// and type (a port that the step does not record may be left empty).
using port_values = std::span<const port_view>;

// Advances the counter, opens a call of kernel (call_guard.h: the lock, held signals, the
// journal; all of the kernel's files checked), then appends each port that the kernel reads to
// its input file, in call order. Throws a system failure that names the path and the reason when
// a check or an append fails, with the call rolled back and closed.
void record_call_inputs(const kernel_declaration& kernel, port_values values);

// Appends each port that the kernel writes, then its result, to the output files under the
// current transaction number and closes the call, whole. Throws as record_call_inputs does.
// result is the return value, one value of the result's type (ignored for a kernel that returns none).
void record_call_outputs(const kernel_declaration& kernel, port_values values, port_view result);

// Exit status of a test bench stopped because a call broke the kernel's limits.
inline constexpr int EXIT_LIMIT_VIOLATION = 2;

// The text that follows a limit's line in the failure of a call refused before recording.
inline constexpr std::string_view LIMITS_REFUSED =
    "; this test case breaks the kernel's limits, so no vectors were recorded for it";

// One recorded call of the kernel of call: a call outside its limits is refused with nothing
// recorded or changed (a limits failure: the limit's line, then LIMITS_REFUSED); otherwise records
// the inputs, runs the kernel's C++ function on call and records the outputs. Throws the
// recording's failures as record_call_inputs does.
void record_call(kernel_values& call);
