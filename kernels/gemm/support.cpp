/*
 * Gathers the kernel's declaration, stimuli, coverage and test case into one object, built on the
 * first call and returned by reference from then on.
 */
#include "kernels/gemm/support.h"

#include "kernels/declared_coverage.h"
#include "kernels/gemm/coverage.h"
#include "kernels/gemm/stimuli.h"
#include "kernels/gemm/test_case.h"

namespace {

std::unique_ptr<kernel_coverage> coverage() {
    return with_declared_points(gemm_declaration(), make_gemm_coverage());
}

}  // namespace

const kernel_support& gemm_support() {
    static const kernel_support support{gemm_declaration(), gemm_stimulus_classes(), GEMM_SUITE_CALLS,
                                        fill_gemm_stimulus, coverage,                fill_gemm_test_case};
    return support;
}
