#pragma once
// Sizes and arithmetic shared by everything that models the histogram kernel: the C++ kernel,
// the test driver, the vector tools and the circuit's harness.

#include <cstddef>
#include <cstdint>
#include <span>

#include "recording/kernel_declaration.h"

// The kernel's declaration expanded (histogram.def): SAMPLE_COUNT, PORTS and RESULT.
namespace histogram_kernel {
#define KERNEL_DEF "kernels/histogram/histogram.def"
#include "recording/kernel_table.h"
}  // namespace histogram_kernel

// Number of samples in a test case, length of every sample array, and number of bins (0 to 999).
using histogram_kernel::SAMPLE_COUNT;

// Number of test cases that the driver holds.
inline constexpr std::int32_t TEST_CASE_COUNT = 1;

// A whole sample array (feature, weight or hist), read-only or writable.
using const_samples = std::span<const std::int32_t, SAMPLE_COUNT>;
using samples = std::span<std::int32_t, SAMPLE_COUNT>;

// 32-bit two's-complement addition: a sum beyond the signed range wraps modulo 2^32,
// as a 32-bit adder does. Defined for every pair of operands.
constexpr std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
