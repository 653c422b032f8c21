#pragma once
// Classes of stimulus for the kernel beyond the driver's own test case, for recording vector sets
// that exercise another implementation of the kernel.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "kernels/histogram/constants.h"
#include "kernels/kernel_support.h"

// The inputs of one kernel call.
struct stimulus {
    std::int32_t feature[SAMPLE_COUNT];
    std::int32_t weight[SAMPLE_COUNT];
    std::int32_t hist[SAMPLE_COUNT];
    std::int32_t n;
};

// The stimulus classes, in table order.
std::span<const stimulus_class> stimulus_classes();

// Calls of the class "suite" that reach every coverage goal of `vectors coverage`, whatever the
// seed; later calls repeat the same plan with other data.
inline constexpr std::int32_t SUITE_CALLS = 5;

// Fills s with call number `call` (0, 1, ...) of the named class; calls of one class, and runs
// with different seeds, differ in their pseudo-random data. The class "table" cycles through the
// single-call classes; "suite" runs its plan of SUITE_CALLS calls. Returns false for an unknown
// name. Every stimulus is within the kernel's limits.
bool fill_stimulus(std::string_view name, std::int32_t call, stimulus& s,
                   std::uint32_t seed = DEFAULT_STIMULUS_SEED);
