#pragma once
// Classes of stimulus for the kernel beyond the driver's own test case, for recording vector sets
// that exercise another implementation of the kernel.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "kernel/constants.h"

// The inputs of one kernel call.
struct stimulus {
    std::int32_t feature[SAMPLE_COUNT];
    std::int32_t weight[SAMPLE_COUNT];
    std::int32_t hist[SAMPLE_COUNT];
    std::int32_t n;
};

// The names of the stimulus classes, in table order.
std::span<const std::string_view> stimulus_classes();

// Fills s with call number `call` (0, 1, ...) of the named class; calls of one class differ in
// their pseudo-random data. The class "table" cycles through all the others. Returns false for
// an unknown name. Every stimulus is within the kernel's limits.
bool fill_stimulus(std::string_view name, std::int32_t call, stimulus& s);
