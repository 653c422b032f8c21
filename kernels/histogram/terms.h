#pragma once
// histogram in the harness's terms (kernel_terms), and its ports of one call as fixed arrays, as
// its shrinking steps and its explanations index them, converted to and from the kernel-neutral call.

#include <array>
#include <cstdint>

#include "calls/recorded_calls.h"
#include "cosim/terms/kernel_terms.h"
#include "kernels/histogram/constants.h"

// One call of histogram: its number and its ports' values.
struct histogram_call {
    std::int32_t number = 0;
    std::array<std::int32_t, SAMPLE_COUNT> feature{};
    std::array<std::int32_t, SAMPLE_COUNT> weight{};
    std::array<std::int32_t, SAMPLE_COUNT> hist{};
    std::int32_t n = 0;
};

// The arrays of a call of histogram.
histogram_call view_of(const kernel_call& call);

// The call of histogram that holds them.
kernel_call call_of(const histogram_call& call);

// histogram's progress, work, explanations, shrinking steps and page.
const kernel_terms& histogram_terms();
