#pragma once
// The histogram kernel as the test bench calls it: the computation with the recording of its
// ports around it.

#include <cstdint>

#include "kernels/histogram/compute.h"
#include "kernels/histogram/constants.h"
#include "recording/port_recording.h"


// Advances the counter and records the call's inputs (record_call_inputs of histogram's
// declaration): all SAMPLE_COUNT values of feature, weight and hist, then n, each to its file.
// Throws the recording's system failure, naming the path and the reason, with the call rolled back.
void record_inputs(const_samples feature, const_samples weight, const_samples hist, std::int32_t n);

// Records hist and end under the current transaction number and closes the call, whole. Throws
// as record_inputs does.
void record_outputs(const_samples hist, std::int32_t end);

// Checks the limits before anything is recorded; records the inputs, computes, records hist and
// end, and returns end. Throws a limits failure (describe() and what it means for the recording)
// for a call outside the limits, with nothing recorded or changed, and the recording's system
// failure when a vector file cannot be written.
std::int32_t histogram(const_samples feature, const_samples weight, samples hist, std::int32_t n);
