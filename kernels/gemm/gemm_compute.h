#pragma once
// The gemm kernel: a dense N x N matrix product in double precision, each matrix row-major (element
// (i, j) at i * N + j). prod(i, j) = m1(i, 0) * m2(0, j) + m1(i, 1) * m2(1, j) + ... +
// m1(i, N - 1) * m2(N - 1, j), added left to right, every product and every sum rounded to
// double on its own: the file is compiled with -ffp-contract=off, so that no compiler fuses a
// multiply and an add. Holds no state, records nothing, and has no limits: any doubles, NaNs and
// infinities among them, are a call.

#include <span>

#include "recording/kernel_declaration.h"

// N, PORTS and RESULT, from the kernel's .def file.
namespace gemm_kernel {
#define KERNEL_DEF "kernels/gemm/gemm.def"
#include "recording/kernel_table.h"
}  // namespace gemm_kernel

// The elements of one matrix, row-major.
inline constexpr std::size_t GEMM_ELEMENTS = static_cast<std::size_t>(gemm_kernel::N) * gemm_kernel::N;
using gemm_matrix = std::span<const double, GEMM_ELEMENTS>;  // m1, m2
using gemm_result = std::span<double, GEMM_ELEMENTS>;        // prod

// Writes every element of prod from m1 and m2 (prod may not overlap them).
void gemm_compute(gemm_matrix m1, gemm_matrix m2, gemm_result prod);

// The kernel as the tools know it: "gemm", its ports, no result, no limits, and its computation
// over kernel_values.
const kernel_declaration& gemm_declaration();
