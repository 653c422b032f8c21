#pragma once
// The histogram kernel's computation: adds each sample's weight into the bin that its feature
// value names. Holds no state and records nothing.

#include <cstdint>
#include <optional>
#include <string>

#include "kernels/histogram/constants.h"
#include "recording/kernel_declaration.h"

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

// What one call of the computation gives: end, or the first limit that the call breaks.
struct kernel_result {
    std::int32_t end = -1;                     // the last bin named; -1 when n <= 0
    std::optional<limit_violation> violation;  // set when the call breaks the limits
};

// The histogram kernel's declaration: its ports (histogram.def), its limits (the first violation,
// described) and its computation over a call's values.
const kernel_declaration& histogram_declaration();

// Adds weight[i] into hist[feature[i]] for each i below n, in order, with wrapping addition. A
// call outside the limits changes nothing and returns the violation.
kernel_result histogram_compute(const_samples feature, const_samples weight, samples hist, std::int32_t n);
