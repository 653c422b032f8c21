#pragma once
// Functional coverage of gemm calls, in floating-point terms: which corners of the double
// arithmetic a recording's products and sums reach, as the kernel computes them (each product,
// then each sum of the partial sum and the next product). Each point counts occurrences of what it
// names, over every call added:
//   product_overflow      products of finite operands that are infinite
//   sum_overflow          sums of finite operands that are infinite
//   product_nan           products that are NaN from operands that are not (an infinity times 0)
//   sum_nan               sums that are NaN from operands that are not (infinities of both signs)
//   product_underflow     products of non-zero finite operands that are 0
//   subnormal_result      elements of prod that are subnormal
//   cancellation_to_zero  sums of two non-zero operands that are exactly 0
//   negative_zero         elements of prod that are -0
//   nan_input             NaN elements of m1 and m2
//   infinity_input        infinite elements of m1 and m2
//   subnormal_input       subnormal elements of m1 and m2
//   back_to_back          calls after the first
// gemm_support().coverage() counts prod_first_changed and prod_last_changed after them
// (with_declared_points(), kernels/declared_coverage.h).

#include <cstdint>
#include <memory>
#include <vector>

#include "kernels/kernel_support.h"

// Counts gemm's coverage points over calls of gemm_declaration().
class gemm_coverage : public kernel_coverage {
public:
    gemm_coverage();

    // Counts one call, after the calls added before.
    void add(const kernel_values& call) override;

    // Every point with its hits, in the order of the table above.
    std::vector<coverage_point> points() const override;

private:
    std::uint64_t calls_ = 0;
    std::vector<std::uint64_t> hits_;
};

// A counter of gemm's coverage points, none hit yet.
std::unique_ptr<kernel_coverage> make_gemm_coverage();
