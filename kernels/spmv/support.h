#pragma once
// The spmv kernel as the tools use it.

#include "kernels/kernel_support.h"
#include "kernels/spmv/spmv_compute.h"

// spmv's declaration, stimulus classes, suite, coverage points and default test case.
const kernel_support& spmv_support();
