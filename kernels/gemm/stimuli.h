#pragma once
// The gemm kernel's classes of stimulus, for recording vector sets that exercise another
// implementation of the kernel: its floating-point corners (zeros of both signs, subnormals,
// infinities, NaNs, overflow, cancellation) as well as ordinary values.

#include <cstdint>
#include <span>
#include <string_view>

#include "kernels/kernel_support.h"

// The stimulus classes, in table order.
std::span<const stimulus_class> gemm_stimulus_classes();

// Calls of the class "suite" that reach every goal of gemm_support().coverage(), whatever the
// seed; later calls repeat the same plan with other data.
inline constexpr std::int32_t GEMM_SUITE_CALLS = 2;

// Fills the read ports of values, a call of gemm_declaration(), with call number `call` (0, 1,
// ...) of the named class; calls of one class, and seeds, differ in their pseudo-random data.
// "table" cycles through the classes before it; "suite" runs its plan of GEMM_SUITE_CALLS calls.
// Returns false for an unknown name.
bool fill_gemm_stimulus(std::string_view name, std::int32_t call, kernel_values& values,
                        std::uint32_t seed = DEFAULT_STIMULUS_SEED);
