#pragma once
// gemm in the harness's terms (kernel_terms).

#include "cosim/terms/kernel_terms.h"

// gemm's explanations and shrinking steps; its progress, work and page are those of its
// declaration (cosim/terms/generic_terms.h).
const kernel_terms& gemm_terms();
