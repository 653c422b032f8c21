#pragma once
// The gemm kernel as the tools use it.

#include "kernels/gemm/gemm_compute.h"
#include "kernels/kernel_support.h"

// gemm's declaration, stimulus classes, suite, coverage points and default test case.
const kernel_support& gemm_support();
