#include "kernels/gemm/gemm.h"

#include "recording/port_recording.h"

void gemm(const double m1[gemm_kernel::N][gemm_kernel::N], const double m2[gemm_kernel::N][gemm_kernel::N],
          double prod[gemm_kernel::N][gemm_kernel::N]) {
    // Each matrix is one block of N * N doubles, row after row.
    const gemm_matrix a(&m1[0][0], GEMM_ELEMENTS), b(&m2[0][0], GEMM_ELEMENTS);
    const gemm_result c(&prod[0][0], GEMM_ELEMENTS);
    const port_view values[] = {a, b, c};
    record_call_inputs(gemm_declaration(), values);
    gemm_compute(a, b, c);
    record_call_outputs(gemm_declaration(), values, {});
}
