#pragma once
// The histogram kernel: adds each sample's weight into the bin that its feature value names.

#include <cstdint>
#include <optional>
#include <string>

#include "kernel/constants.h"

// A way in which a call breaks the kernel's limits.
struct limit_violation {
    enum class kind { count_above_sample_count, feature_outside_bins };
    kind what;
    std::int32_t sample;  // index of the offending sample; -1 for a count above SAMPLE_COUNT
    std::int32_t value;   // the offending n or feature value
};

// The first way in which (feature, n) breaks the limits: n above SAMPLE_COUNT, or a feature value
// of a sample below n outside 0 to SAMPLE_COUNT - 1. Empty when the call is within them.
std::optional<limit_violation> find_limit_violation(const_samples feature, std::int32_t n);

// One line of text for a person, naming the sample and the value, without a line feed.
std::string describe(const limit_violation& violation);

// Exit status of a process stopped because a call broke the kernel's limits.
inline constexpr int EXIT_LIMIT_VIOLATION = 2;

// The computation alone, without any recording: adds weight[i] into hist[feature[i]] for each
// i below n, in order, with wrapping addition, and returns the last bin named (-1 when n <= 0).
// A call outside the limits writes nothing, prints describe() on stderr and exits with
// EXIT_LIMIT_VIOLATION.
std::int32_t histogram_compute(const_samples feature, const_samples weight, samples hist, std::int32_t n);

// The kernel as the test bench calls it: checks the limits as histogram_compute does, before
// anything is recorded; records the inputs, computes, records hist and end, and returns end.
// Recording failures are reported on stderr and leave the result unchanged (see
// recording_failed in recording/port_recording.h).
std::int32_t histogram(const_samples feature, const_samples weight, samples hist, std::int32_t n);
