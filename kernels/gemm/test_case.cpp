/*
 * Fills both inputs from index formulas alone, so each run gets identical data.
 */
#include "kernels/gemm/test_case.h"

#include "kernels/gemm/gemm_compute.h"

using gemm_kernel::N;

void fill_gemm_test_case(kernel_values& call) {
    const auto m1 = call.typed<double>("m1"), m2 = call.typed<double>("m2");
    for (std::int32_t r = 0; r < N; ++r) {
        for (std::int32_t c = 0; c < N; ++c) {
            const auto at = static_cast<std::size_t>(r * N + c);
            // At r = 1, c = 2: (11 - 8) / 4.0 = 0.75.
            m1[at] = ((5 * r + 3 * c) % 17 - 8) / 4.0;
            m2[at] = ((7 * r + 11 * c) % 13 - 6) / 8.0;
        }
    }
}
