#pragma once
// The gemm test bench's default test case: small multiples of 1/4 and 1/8, positive and negative,
// whose products and sums are all exact in double, so that prod is the exact matrix product
// (every product a multiple of 1/32, every sum below 2^53 / 32 in magnitude), whatever the order
// of the additions:
//   m1(i, k) = ((5i + 3k) mod 17 - 8) / 4   (-2 to 2)
//   m2(k, j) = ((7k + 11j) mod 13 - 6) / 8  (-0.75 to 0.75)

#include "recording/kernel_declaration.h"

// Fills the read ports of call, a call of gemm_declaration(), with the default test case.
void fill_gemm_test_case(kernel_values& call);
