#pragma once
// The test bench's built-in test cases.

#include <cstdint>

#include "kernels/histogram/constants.h"

// Fills one test case: n = SAMPLE_COUNT, and for each sample j feature = (2j) mod 1000,
// weight = (j + 2) mod 100, hist = (j + 4) mod 100.
void fill_test_case(std::int32_t& n, samples feature, samples weight, samples hist);

// Fills every test case with fill_test_case: every test case gets the same data.
void fill_test_cases(std::int32_t (&n)[TEST_CASE_COUNT],
                     std::int32_t (&feature)[TEST_CASE_COUNT][SAMPLE_COUNT],
                     std::int32_t (&weight)[TEST_CASE_COUNT][SAMPLE_COUNT],
                     std::int32_t (&hist)[TEST_CASE_COUNT][SAMPLE_COUNT]);
