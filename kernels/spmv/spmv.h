#pragma once
// The spmv kernel as its test bench calls it: the computation with the recording of its ports
// around it (input_val.dat, input_cols.dat, input_row_delimiters.dat, input_vec.dat, output_out.dat).

#include <cstdint>

#include "kernels/spmv/spmv_compute.h"

// Checks the limits before anything is recorded; records the four inputs, computes out, records
// it. Throws a limits failure (describe() and LIMITS_REFUSED) for a call outside the limits, with
// nothing recorded or changed, and the recording's system failure when a vector file cannot be
// written.
void spmv(const std::int32_t val[spmv_kernel::NNZ], const std::int32_t cols[spmv_kernel::NNZ],
          const std::int32_t row_delimiters[spmv_kernel::N + 1], const std::int32_t vec[spmv_kernel::N],
          std::int32_t out[spmv_kernel::N]);
