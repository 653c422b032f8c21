/*
 * Runs histogram_compute on small hand-made arrays and on the arrays of fill_test_case, and
 * compares bins and end value with sums worked out here. Two tables drive most of it. A
 * KERNEL_CASES row builds its arrays, names just the bins that change, and expects no violation; a
 * LIMIT_CASES row plants one bad feature or an excessive count and expects a violation that gives
 * the sample and the reason. The remaining tests pin single bins of the driver arrays and the
 * accepted extremes of find_limit_violation.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <functional>
#include <map>

#include "kernels/histogram/test_case.h"
#include "kernels/histogram/compute.h"

namespace {

// The {} initializers zero all three arrays, and the setups rely on it: a case writes just the
// elements it needs, and every other sample names bin 0 with weight 0.
struct arrays {
    std::array<std::int32_t, SAMPLE_COUNT> feature{};
    std::array<std::int32_t, SAMPLE_COUNT> weight{};
    std::array<std::int32_t, SAMPLE_COUNT> hist{};
};

arrays driver_arrays() {
    arrays a;
    std::int32_t n = 0;
    fill_test_case(n, a.feature, a.weight, a.hist);
    return a;
}

struct kernel_case {
    const char* name;
    // Called once per test, so each case gets fresh arrays that the kernel may change in place.
    std::function<arrays()> setup;
    std::int32_t n;
    std::map<int, std::int32_t> changed_bins;  // every other bin keeps its starting value
    // In the rows below this is the feature of sample n - 1, or -1 when n is 0 or less.
    std::int32_t end;
};

std::map<int, std::int32_t> driver_bins_after(int samples) {
    // Sample j names bin 2j mod 1000 with weight (j + 2) mod 100; the driver's hist starts at
    // (b + 4) mod 100.
    std::map<int, std::int32_t> bins;
    for (int j = 0; j < samples; ++j) {
        const int bin = (2 * j) % 1000;
        // With 1000 samples each even bin comes up twice, at j and j + 500. try_emplace sets the
        // starting value on the first visit and leaves the running sum alone on the second: bin 0
        // goes 4, 6, 8.
        bins.try_emplace(bin, (bin + 4) % 100);
        bins[bin] += (j + 2) % 100;
    }
    return bins;
}

const kernel_case KERNEL_CASES[] = {
    {"CountZeroChangesNothing", driver_arrays, 0, {}, -1},
    {"NegativeCountChangesNothing", driver_arrays, -5, {}, -1},
    {"SmallestCountChangesNothing", driver_arrays, INT_MIN, {}, -1},
    {"CountTenOnDriverArrays",
     driver_arrays,
     10,
     {{0, 4 + 2},
      {2, 6 + 3},
      {4, 8 + 4},
      {6, 10 + 5},
      {8, 12 + 6},
      {10, 14 + 7},
      {12, 16 + 8},
      {14, 18 + 9},
      {16, 20 + 10},
      {18, 22 + 11}},
     18},
    {"DriverTestCase", driver_arrays, SAMPLE_COUNT, driver_bins_after(SAMPLE_COUNT), 998},
    {"RepeatedBinAccumulates",
     [] {
         arrays a;
         a.feature[0] = 5, a.weight[0] = 10;
         a.feature[1] = 5, a.weight[1] = -3;
         return a;
     },
     2,
     {{5, 7}},
     5},
    {"ZeroAndNegativeWeights",
     [] {
         arrays a;
         a.hist.fill(50);
         a.feature[0] = 3, a.weight[0] = 0;
         // 50 - 80 = -30. Bin 3 gets weight 0 and keeps its 50, so it is not listed as changed.
         a.feature[1] = 999, a.weight[1] = -80;
         return a;
     },
     2,
     {{999, -30}},
     999},
    {"LargestValueWrapsToSmallest",
     [] {
         arrays a;
         // The sums must wrap in 32 bits: INT_MAX + 1 gives INT_MIN, and INT_MIN - 1 gives
         // INT_MAX.
         a.hist[7] = INT_MAX;
         a.hist[8] = INT_MIN;
         a.feature = {7, 8};
         a.weight = {1, -1};
         return a;
     },
     2,
     {{7, INT_MIN}, {8, INT_MAX}},
     8},
    {"SamplesFromNOnAreNotRead",
     [] {
         arrays a;
         a.feature = {10, 20, 30, 40};
         a.weight.fill(1);
         a.feature[500] = -7;  // outside the bins, but beyond n
         return a;
     },
     3,
     {{10, 1}, {20, 1}, {30, 1}},
     30},
};

void PrintTo(const kernel_case& c, std::ostream* out) {
    *out << c.name;
}

class KernelCases : public testing::TestWithParam<kernel_case> {};

TEST_P(KernelCases, BinsAndEndMatchExpectation) {
    const kernel_case& c = GetParam();
    arrays a = c.setup();
    // Copied before the kernel runs, since it updates a.hist in place; bins missing from
    // changed_bins are thereby checked to be untouched.
    auto expected = a.hist;
    for (const auto& [bin, value] : c.changed_bins) {
        expected[static_cast<std::size_t>(bin)] = value;
    }
    const arrays before = a;
    const kernel_result result = histogram_compute(a.feature, a.weight, a.hist, c.n);
    EXPECT_FALSE(result.violation.has_value());
    EXPECT_EQ(result.end, c.end);
    EXPECT_EQ(a.hist, expected);
    EXPECT_EQ(a.feature, before.feature);
    EXPECT_EQ(a.weight, before.weight);
}

INSTANTIATE_TEST_SUITE_P(Histogram, KernelCases, testing::ValuesIn(KERNEL_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DriverTestCase, KnownBins) {
    arrays a = driver_arrays();
    histogram_compute(a.feature, a.weight, a.hist, SAMPLE_COUNT);
    EXPECT_EQ(a.hist[0], 8);
    EXPECT_EQ(a.hist[1], 5);
    EXPECT_EQ(a.hist[2], 12);
    // Samples 250 and 750 both carry weight 52, so 4 + 52 + 52 = 108.
    EXPECT_EQ(a.hist[500], 108);
    for (const int bin : {194, 394, 594, 794, 994}) {
        EXPECT_EQ(a.hist[static_cast<std::size_t>(bin)], 296) << bin;
    }
    // Start value and both weights are 0 here, as (196 + 4) mod 100 and (98 + 2) mod 100 are; the
    // bins just before get 98 + 99 + 99 = 296.
    for (const int bin : {196, 396, 596, 796, 996}) {
        EXPECT_EQ(a.hist[static_cast<std::size_t>(bin)], 0) << bin;
    }
    EXPECT_EQ(a.hist[998], 4);
    EXPECT_EQ(a.hist[999], 3);
}

struct limit_case {
    const char* name;
    // -1 when the count itself is at fault: no feature is planted then, and the violation must
    // report sample -1 too.
    int bad_sample;
    std::int32_t bad_value;
    std::int32_t n;
    // A regular expression matched anywhere in the description, hence the escaped parentheses.
    const char* message;
};

const limit_case LIMIT_CASES[] = {
    {"CountAboveSampleCount", -1, 0, SAMPLE_COUNT + 1, "n is 1001, above SAMPLE_COUNT \\(1000\\)"},
    {"LargestCount", -1, 0, INT_MAX, "n is 2147483647, above SAMPLE_COUNT"},
    {"FeatureEqualToSampleCount", 3, SAMPLE_COUNT, 10,
     "sample 3 has feature value 1000, which names no bin \\(bins are 0 to 999\\)"},
    {"NegativeFeature", 0, -1, 1, "sample 0 has feature value -1"},
    {"SmallestFeatureOnLastSample", 999, INT_MIN, SAMPLE_COUNT, "sample 999 has feature value -2147483648"},
};

void PrintTo(const limit_case& c, std::ostream* out) {
    *out << c.name;
}

class LimitCases : public testing::TestWithParam<limit_case> {};

TEST_P(LimitCases, ReportedBeforeAnyBinChanges) {
    const limit_case& c = GetParam();
    arrays a;
    if (c.bad_sample >= 0) {
        a.feature[static_cast<std::size_t>(c.bad_sample)] = c.bad_value;
    }
    const arrays before = a;
    const kernel_result result = histogram_compute(a.feature, a.weight, a.hist, c.n);
    ASSERT_TRUE(result.violation.has_value());
    EXPECT_EQ(result.violation->sample, c.bad_sample);
    EXPECT_THAT(describe(*result.violation), testing::ContainsRegex(c.message));
    EXPECT_EQ(a.hist, before.hist);
}

INSTANTIATE_TEST_SUITE_P(Histogram, LimitCases, testing::ValuesIn(LIMIT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LimitsWithinRange, NoViolationAtTheEdges) {
    arrays a;
    a.feature[0] = 0;
    a.feature[SAMPLE_COUNT - 1] = SAMPLE_COUNT - 1;
    EXPECT_FALSE(find_limit_violation(a.feature, SAMPLE_COUNT).has_value());
    // A negative count is no violation: it means no samples, as in NegativeCountChangesNothing.
    EXPECT_FALSE(find_limit_violation(a.feature, -1).has_value());
}

}  // namespace
