/*
 * Gathers the parts of spmv defined in its other sources into the one kernel_support that the
 * registry lists.
 */
#include "kernels/spmv/support.h"

#include "kernels/declared_coverage.h"
#include "kernels/spmv/coverage.h"
#include "kernels/spmv/spmv_compute.h"
#include "kernels/spmv/stimuli.h"
#include "kernels/spmv/test_case.h"

namespace {

std::unique_ptr<kernel_coverage> coverage() {
    return with_declared_points(spmv_declaration(), make_spmv_coverage());
}

}  // namespace

// Built on the first call and kept for the rest of the program, so the reference stays valid.
const kernel_support& spmv_support() {
    static const kernel_support support{spmv_declaration(), spmv_stimulus_classes(), SPMV_SUITE_CALLS,
                                        fill_spmv_stimulus, coverage,                fill_spmv_test_case};
    return support;
}
