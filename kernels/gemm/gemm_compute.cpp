/*
 * Multiplies with a plain triple loop, and wraps it in a declaration so that callers holding only
 * named ports can run the same arithmetic.
 */
#include "kernels/gemm/gemm_compute.h"

#include <optional>
#include <string>

using gemm_kernel::N;

void gemm_compute(gemm_matrix m1, gemm_matrix m2, gemm_result prod) {
    constexpr auto n = static_cast<std::size_t>(N);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            // Starting from the k = 0 product instead of 0.0 keeps the sign of zero: a row of -0
            // products sums to -0, whereas 0.0 + -0.0 gives +0.
            double sum = m1[i * n] * m2[j];
            for (std::size_t k = 1; k < n; ++k) {
                const double product = m1[i * n + k] * m2[k * n + j];
                sum += product;
            }
            prod[i * n + j] = sum;
        }
    }
}

namespace {

std::optional<std::string> limits(const kernel_values&) {
    return std::nullopt;
}

void compute(kernel_values& call) {
    const kernel_values& in = call;
    gemm_compute(in.typed<double>("m1").first<GEMM_ELEMENTS>(), in.typed<double>("m2").first<GEMM_ELEMENTS>(),
                 call.typed<double>("prod").first<GEMM_ELEMENTS>());
}

constexpr kernel_declaration GEMM = {"gemm", gemm_kernel::PORTS, gemm_kernel::RESULT, limits, compute};

}  // namespace

const kernel_declaration& gemm_declaration() {
    return GEMM;
}
