/*
 * Counts the floating-point edge cases that calls of a matrix product reach, by repeating the
 * computation on the two input matrices and testing each product and partial sum. A point can rise
 * several times in one call, and the totals build up in hits_ across calls. Each point is reported
 * with a goal of 1.
 */
#include "kernels/gemm/coverage.h"

#include <array>
#include <cmath>
#include <string_view>

#include "kernels/gemm/gemm_compute.h"

using gemm_kernel::N;

namespace {

// The values index both hits_ and NAMES, so a new point goes before point_count, with its name at
// the same place in NAMES.
enum point_index : std::size_t {
    product_overflow,
    sum_overflow,
    product_nan,
    sum_nan,
    product_underflow,
    subnormal_result,
    cancellation_to_zero,
    negative_zero,
    nan_input,
    infinity_input,
    subnormal_input,
    back_to_back,
    point_count,
};

constexpr std::array<std::string_view, point_count> NAMES = {
    "product_overflow",  "sum_overflow",     "product_nan",          "sum_nan",
    "product_underflow", "subnormal_result", "cancellation_to_zero", "negative_zero",
    "nan_input",         "infinity_input",   "subnormal_input",      "back_to_back",
};

}  // namespace

gemm_coverage::gemm_coverage() : hits_(point_count, 0) {}

void gemm_coverage::add(const kernel_values& call) {
    const auto m1 = call.typed<double>("m1"), m2 = call.typed<double>("m2");
    // calls_ is raised at the end of add, so a call does not count itself as the one before.
    hits_[back_to_back] += calls_ != 0;
    for (const auto matrix : {m1, m2}) {
        for (const double v : matrix) {
            hits_[nan_input] += std::isnan(v);
            hits_[infinity_input] += std::isinf(v);
            hits_[subnormal_input] += std::fpclassify(v) == FP_SUBNORMAL;
        }
    }
    constexpr auto n = static_cast<std::size_t>(N);
    // Each product and each sum as gemm_compute makes them, in its order.
    const auto product = [&](double a, double b) {
        const double p = a * b;
        const bool finite = std::isfinite(a) && std::isfinite(b);
        // Finite factors such as 1e200 and 1e200 give infinity and count here; an infinite factor
        // does not.
        hits_[product_overflow] += finite && std::isinf(p);
        // Infinity times 0 counts, but a NaN passed on from a factor does not.
        hits_[product_nan] += std::isnan(p) && !std::isnan(a) && !std::isnan(b);
        hits_[product_underflow] += finite && a != 0 && b != 0 && p == 0;
        return p;
    };
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            // The sum starts from the first product, not from 0, because 0 + -0 is +0 and would
            // hide a negative zero result.
            double sum = product(m1[i * n], m2[j]);
            for (std::size_t k = 1; k < n; ++k) {
                const double p = product(m1[i * n + k], m2[k * n + j]);
                const double s = sum + p;
                hits_[sum_overflow] += std::isfinite(sum) && std::isfinite(p) && std::isinf(s);
                hits_[sum_nan] += std::isnan(s) && !std::isnan(sum) && !std::isnan(p);
                hits_[cancellation_to_zero] += sum != 0 && p != 0 && s == 0;
                sum = s;
            }
            hits_[subnormal_result] += std::fpclassify(sum) == FP_SUBNORMAL;
            // -0 compares equal to 0, so the sign bit has to tell them apart.
            hits_[negative_zero] += sum == 0 && std::signbit(sum);
        }
    }
    ++calls_;
}

std::vector<coverage_point> gemm_coverage::points() const {
    std::vector<coverage_point> out;
    for (std::size_t k = 0; k < point_count; ++k) out.push_back({std::string(NAMES[k]), hits_[k], 1});
    return out;
}

std::unique_ptr<kernel_coverage> make_gemm_coverage() {
    return std::make_unique<gemm_coverage>();
}
