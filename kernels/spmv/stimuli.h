#pragma once
// The spmv kernel's classes of stimulus, for recording vector sets that exercise another
// implementation of the kernel.

#include <cstdint>
#include <span>
#include <string_view>

#include "kernels/kernel_support.h"

// The stimulus classes, in table order.
std::span<const stimulus_class> spmv_stimulus_classes();

// Calls of the class "suite" that reach every goal of spmv_support().coverage(), whatever the
// seed; later calls repeat the same plan with other data.
inline constexpr std::int32_t SPMV_SUITE_CALLS = 3;

// Fills the read ports of values, a call of spmv_declaration(), with call number `call` (0, 1,
// ...) of the named class; calls of one class, and seeds, differ in their pseudo-random data.
// "table" cycles through the classes before it; "suite" runs its plan of SPMV_SUITE_CALLS calls.
// Entries past the last row hold random values, columns outside the matrix among them. Returns
// false for an unknown name. Every stimulus is within the kernel's limits.
bool fill_spmv_stimulus(std::string_view name, std::int32_t call, kernel_values& values,
                        std::uint32_t seed = DEFAULT_STIMULUS_SEED);
