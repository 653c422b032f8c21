/*
 * Fills the arrays by fixed formulas, so every run gets the same data.
 */
#include "kernels/histogram/test_case.h"

void fill_test_case(std::int32_t& n, samples feature, samples weight, samples hist) {
    n = SAMPLE_COUNT;
    for (std::int32_t j = 0; j < SAMPLE_COUNT; ++j) {
        // The bins are all even and repeat every 500 samples: j = 3 and j = 503 both give 6, as
        // 1006 mod 1000 is 6.
        feature[j] = (2 * j) % 1000;
        weight[j] = (j + 2) % 100;
        hist[j] = (j + 4) % 100;
    }
}

void fill_test_cases(std::int32_t (&n)[TEST_CASE_COUNT],
                     std::int32_t (&feature)[TEST_CASE_COUNT][SAMPLE_COUNT],
                     std::int32_t (&weight)[TEST_CASE_COUNT][SAMPLE_COUNT],
                     std::int32_t (&hist)[TEST_CASE_COUNT][SAMPLE_COUNT]) {
    for (std::int32_t t = 0; t < TEST_CASE_COUNT; ++t) {
        fill_test_case(n[t], feature[t], weight[t], hist[t]);
    }
}
