#pragma once
// spmv in the harness's terms (kernel_terms).

#include "cosim/terms/kernel_terms.h"

// spmv's progress, work, explanations, shrinking steps and page.
const kernel_terms& spmv_terms();
