/*
 * Wraps the computation in recording: check the limits, record the inputs, compute, record the
 * output.
 */
#include "kernels/spmv/spmv.h"

#include "recording/failure.h"
#include "recording/port_recording.h"

void spmv(const std::int32_t val[spmv_kernel::NNZ], const std::int32_t cols[spmv_kernel::NNZ],
          const std::int32_t row_delimiters[spmv_kernel::N + 1], const std::int32_t vec[spmv_kernel::N],
          std::int32_t out[spmv_kernel::N]) {
    const spmv_entries v(val, spmv_kernel::NNZ), c(cols, spmv_kernel::NNZ);
    const spmv_delimiters rows(row_delimiters, spmv_kernel::N + 1);
    const spmv_vector x(vec, spmv_kernel::N);
    const spmv_output y(out, spmv_kernel::N);
    // Must come first, since a refused call may leave nothing recorded. It also means that
    // spmv_compute(), which repeats the check on the same views, finds no violation, so its result
    // can be dropped.
    if (const auto violation = find_spmv_violation(c, rows)) {
        throw failure(failure_kind::limits, describe(*violation) + std::string(LIMITS_REFUSED));
    }
    const port_view values[] = {v, c, rows, x, y};
    record_call_inputs(spmv_declaration(), values);
    (void)spmv_compute(v, c, rows, x, y);
    record_call_outputs(spmv_declaration(), values, {});
}
