#include "kernels/spmv/support.h"

#include "kernels/spmv/coverage.h"
#include "kernels/spmv/spmv_compute.h"
#include "kernels/spmv/stimuli.h"
#include "kernels/spmv/test_case.h"

const kernel_support& spmv_support() {
    static const kernel_support support{spmv_declaration(), spmv_stimulus_classes(), SPMV_SUITE_CALLS,
                                        fill_spmv_stimulus, make_spmv_coverage,      fill_spmv_test_case};
    return support;
}
