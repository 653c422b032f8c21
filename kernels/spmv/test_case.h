#pragma once
// The spmv test bench's default test case, a matrix of N rows that holds exactly NNZ entries
// (row_delimiters[N] = NNZ = 1666), numbered j = 0, 1, ... in row order:
//   - row 247 names every column, 0 to 493 in order (494 entries);
//   - any other row r with r % 4 == 3 is empty (122 rows);
//   - any other row r names the columns r - 1, r, r + 1 that lie in 0 to 493, in that order, and
//     when r % 8 == 6 column r once more after them;
//   - val[j] = j % 9 + 1, negated when j % 3 == 2 (1, 2, -3, 4, 5, -6, 7, 8, -9, 1, ...);
//   - vec[c] = c % 13 - 6.

#include "recording/kernel_declaration.h"

// Fills the read ports of call, a call of spmv_declaration(), with the default test case.
void fill_spmv_test_case(kernel_values& call);
