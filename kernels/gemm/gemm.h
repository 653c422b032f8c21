#pragma once
// The gemm kernel as its test bench calls it: the computation with the recording of its ports
// around it (input_m1.dat, input_m2.dat, output_prod.dat).

#include "kernels/gemm/gemm_compute.h"

// Records m1 and m2, computes prod (gemm_compute), records it. Throws the recording's system
// failure when a vector file cannot be written. Every call is within the kernel's limits.
void gemm(const double m1[gemm_kernel::N][gemm_kernel::N], const double m2[gemm_kernel::N][gemm_kernel::N],
          double prod[gemm_kernel::N][gemm_kernel::N]);
