// gemm's computation on a row and a column chosen for what each shows of its rounding and its
// order, its stimulus classes against the coverage points they are for, and its suite.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "kernels/gemm/coverage.h"
#include "kernels/gemm/stimuli.h"
#include "kernels/gemm/support.h"

namespace {

constexpr int N = 64;
constexpr double INF = std::numeric_limits<double>::infinity();

std::uint64_t bits(double d) {
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

// prod(0, 0) of m1's row 0 and m2's column 0 as given, every other element +0.
struct one_element_case {
    const char* name;
    std::vector<double> row, column;
    double expected;  // its bits, or any NaN
};

void PrintTo(const one_element_case& c, std::ostream* out) { *out << c.name; }

class OneElement : public testing::TestWithParam<one_element_case> {};

TEST_P(OneElement, IsTheProductsSummedInOrderEachRounded) {
    const one_element_case& c = GetParam();
    kernel_values call(gemm_declaration());
    const auto m1 = call.typed<double>("m1"), m2 = call.typed<double>("m2");
    for (std::size_t k = 0; k < c.row.size(); ++k) m1[k] = c.row[k];
    for (std::size_t k = 0; k < c.column.size(); ++k) m2[k * N] = c.column[k];
    gemm_declaration().compute(call);
    const double got = call.typed<double>("prod")[0];
    if (std::isnan(c.expected)) {
        EXPECT_TRUE(std::isnan(got)) << got;
    } else {
        EXPECT_EQ(bits(got), bits(c.expected)) << got << " for " << c.expected;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rounding, OneElement,
    testing::Values(
        // (1 + 2^-30)(1 - 2^-30) = 1 - 2^-60 rounds to 1, so -1 + it is +0; a multiply and add fused
        // into one rounding gives -2^-60 (a compiler that contracts them fails here).
        one_element_case{"each_product_rounded_before_it_is_added", {-1, 1 + 0x1p-30}, {1, 1 - 0x1p-30}, 0.0},
        // 2^53 + 1 rounds to 2^53 (a tie, to even) and so does the next + 1; 1 + 1 first gives 2^53 + 2.
        one_element_case{"added_from_the_first_product_on", {0x1p53, 1, 1}, {1, 1, 1}, 0x1p53},
        // A sum that starts from the first product keeps the sign of a row of -0 products; one that
        // starts from +0 would give +0.
        one_element_case{"a_row_of_negative_zeros_sums_to_negative_zero", std::vector<double>(N, -0.0),
                         std::vector<double>(N, 1.0), -0.0},
        one_element_case{"products_that_overflow_when_added", {0x1p1023, 0x1p1023}, {1.5, 1.5}, INF},
        one_element_case{"an_infinity_times_zero", {INF}, {0}, std::numeric_limits<double>::quiet_NaN()},
        one_element_case{"a_subnormal_product_kept_whole", {0x1p-540}, {0x1p-500}, 0x1p-1040}),
    [](const auto& info) { return std::string(info.param.name); });

// The first case separates the two roundings: it is no case unless a fused multiply-add differs.
TEST(OneElement, FusedMultiplyAddWouldDifferOnTheFirstCase) {
    EXPECT_EQ(std::fma(1 + 0x1p-30, 1 - 0x1p-30, -1.0), -0x1p-60);
}

std::vector<coverage_point> coverage_of(const std::string& stimulus, std::int32_t calls, std::uint32_t seed) {
    const std::unique_ptr<kernel_coverage> coverage = gemm_support().coverage();
    for (std::int32_t c = 0; c < calls; ++c) {
        kernel_values call(gemm_declaration());
        EXPECT_TRUE(fill_gemm_stimulus(stimulus, c, call, seed)) << stimulus;
        coverage->add(call);
    }
    return coverage->points();
}

TEST(Suite, MeetsEveryGoalWhateverTheSeed) {
    for (const std::uint32_t seed : {0u, 1u, 77u}) {
        for (const coverage_point& p : coverage_of("suite", GEMM_SUITE_CALLS, seed)) {
            EXPECT_TRUE(p.covered()) << p.name << " with seed " << seed;
        }
    }
}

// Each class reaches the corners that its help names, in 2 calls; the ordinary ones none of the
// corners that they leave out.
struct class_case {
    const char* stimulus;
    std::vector<std::string> reached, missed;
};

void PrintTo(const class_case& c, std::ostream* out) { *out << c.stimulus; }

class Classes : public testing::TestWithParam<class_case> {};

TEST_P(Classes, ReachWhatTheyAreFor) {
    const class_case& c = GetParam();
    const std::vector<coverage_point> points = coverage_of(c.stimulus, 2, 5);
    const auto hits = [&](const std::string& name) {
        for (const coverage_point& p : points) {
            if (p.name == name) return p.hits;
        }
        ADD_FAILURE() << "no point " << name;
        return std::uint64_t{0};
    };
    for (const std::string& point : c.reached) EXPECT_GT(hits(point), 0u) << point;
    for (const std::string& point : c.missed) EXPECT_EQ(hits(point), 0u) << point;
}

const std::vector<std::string> CORNERS = {"product_overflow", "sum_overflow",     "product_nan",
                                          "sum_nan",          "product_underflow", "subnormal_result",
                                          "nan_input",        "infinity_input",   "subnormal_input"};

INSTANTIATE_TEST_SUITE_P(
    EachClass, Classes,
    testing::Values(class_case{"zeros", {}, CORNERS},
                    class_case{"random", {"prod_first_changed", "prod_last_changed"}, CORNERS},
                    class_case{"positive", {}, [] {
                                   auto missed = CORNERS;
                                   missed.push_back("cancellation_to_zero");
                                   missed.push_back("negative_zero");
                                   return missed;
                               }()},
                    class_case{"cancel", {"cancellation_to_zero"}, CORNERS},
                    class_case{"subnormal", {"subnormal_input", "subnormal_result"}, {"nan_input", "infinity_input"}},
                    class_case{"special", {"nan_input", "infinity_input", "product_nan", "sum_nan"}, {"subnormal_input"}},
                    class_case{"magnitude", {"product_overflow", "sum_overflow", "product_underflow"}, {"nan_input"}}),
    [](const auto& info) { return std::string(info.param.stimulus); });

// A point counts what it names alone: a NaN that comes in is no NaN produced, and an infinity
// times the zeros of a column is one NaN produced per column.
TEST(Coverage, CountsProducedNaNsApartFromPropagatedOnes) {
    const auto count = [](double m1_first) {
        kernel_values call(gemm_declaration());
        call.typed<double>("m1")[0] = m1_first;
        gemm_coverage coverage;
        coverage.add(call);
        std::map<std::string, std::uint64_t> hits;
        for (const coverage_point& p : coverage.points()) hits[p.name] = p.hits;
        return hits;
    };
    const auto nan = count(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(nan.at("nan_input"), 1u);
    EXPECT_EQ(nan.at("product_nan"), 0u);
    EXPECT_EQ(nan.at("sum_nan"), 0u);
    const auto inf = count(INF);
    EXPECT_EQ(inf.at("infinity_input"), 1u);
    EXPECT_EQ(inf.at("product_nan"), static_cast<std::uint64_t>(N));  // inf * m2(0, j) = inf * 0
    EXPECT_EQ(inf.at("sum_nan"), 0u);
    const auto negative = count(-0.0);
    EXPECT_EQ(negative.at("negative_zero"), 0u);  // -0 * +0 is -0, but the other 63 products are +0
}

}  // namespace
