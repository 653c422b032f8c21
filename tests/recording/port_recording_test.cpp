#include "recording/port_recording.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <filesystem>
#include <vector>

#include "kernel/histogram.h"
#include "recording/failure.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

using row = std::array<std::int32_t, SAMPLE_COUNT>;

std::vector<std::int32_t> as_vector(const row& r) {
    return {r.begin(), r.end()};
}

// Runs each test inside <temp>/work, so that ../INPUT_VECTORS and ../C_OUT are its own.
class Recording : public testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        fs::current_path(make_run_layout(dir_.path()));
        tarnic_transaction_id = -1;
    }
    void TearDown() override { fs::current_path(previous_); }

    std::string file(const char* name) const {
        const std::string n = name;
        return read_file(dir_ / ((n.rfind("input_", 0) == 0 ? "INPUT_VECTORS/" : "C_OUT/") + n));
    }

    temp_dir dir_;
    fs::path previous_;
};

TEST_F(Recording, TwoCallsAreNumberedInOrderAndChainThroughHist) {
    row feature{}, weight{}, hist{};
    for (int j = 0; j < SAMPLE_COUNT; ++j) {
        feature[static_cast<std::size_t>(j)] = (7 * j) % SAMPLE_COUNT;
        weight[static_cast<std::size_t>(j)] = j - 500;
        hist[static_cast<std::size_t>(j)] = j;
    }
    const row hist0 = hist;
    EXPECT_EQ(histogram(feature, weight, hist, 600), (7 * 599) % SAMPLE_COUNT);
    const row hist1 = hist;
    EXPECT_EQ(histogram(feature, weight, hist, 1), 0);
    const row hist2 = hist;

    EXPECT_EQ(file("input_feature.dat"),
              reference_transaction(0, as_vector(feature)) + reference_transaction(1, as_vector(feature)));
    EXPECT_EQ(file("input_weight.dat"),
              reference_transaction(0, as_vector(weight)) + reference_transaction(1, as_vector(weight)));
    // The second call's input hist is the first call's output hist.
    EXPECT_EQ(file("input_hist.dat"),
              reference_transaction(0, as_vector(hist0)) + reference_transaction(1, as_vector(hist1)));
    EXPECT_EQ(file("input_n.dat"), reference_transaction(0, {600}) + reference_transaction(1, {1}));
    EXPECT_EQ(file("output_hist.dat"),
              reference_transaction(0, as_vector(hist1)) + reference_transaction(1, as_vector(hist2)));
    EXPECT_EQ(file("output_end.dat"),
              reference_transaction(0, {(7 * 599) % SAMPLE_COUNT}) + reference_transaction(1, {0}));
}

class EmptyCounts : public Recording, public testing::WithParamInterface<std::int32_t> {};

TEST_P(EmptyCounts, RecordWholeArraysUnchangedHistAndEndMinusOne) {
    const std::int32_t n = GetParam();
    row feature{}, weight{}, hist{};
    feature.fill(3);
    weight.fill(-2);
    for (int j = 0; j < SAMPLE_COUNT; ++j) {
        hist[static_cast<std::size_t>(j)] = j % 17;
    }
    EXPECT_EQ(histogram(feature, weight, hist, n), -1);
    EXPECT_EQ(file("input_feature.dat"), reference_transaction(0, as_vector(feature)));
    EXPECT_EQ(file("input_weight.dat"), reference_transaction(0, as_vector(weight)));
    EXPECT_EQ(file("input_n.dat"), reference_transaction(0, {n}));
    EXPECT_EQ(file("output_hist.dat"), file("input_hist.dat"));
    EXPECT_EQ(file("output_end.dat"), "[[transaction]] 0\n0xffffffffffffffff\n[[/transaction]]\n");
}

INSTANTIATE_TEST_SUITE_P(Recording, EmptyCounts, testing::Values(0, -1, INT_MIN));

TEST_F(Recording, CounterWrapsFromLargestToSmallest) {
    tarnic_transaction_id = INT_MAX - 1;
    row feature{}, weight{}, hist{};
    histogram(feature, weight, hist, 1);
    histogram(feature, weight, hist, 1);
    EXPECT_EQ(tarnic_transaction_id, INT_MIN);
    EXPECT_EQ(file("input_n.dat"), reference_transaction(INT_MAX, {1}) + reference_transaction(INT_MIN, {1}));
    EXPECT_EQ(file("output_end.dat"),
              reference_transaction(INT_MAX, {0}) + reference_transaction(INT_MIN, {0}));
}

TEST_F(Recording, LimitViolationStopsBeforeAnythingIsRecorded) {
    row feature{}, weight{}, hist{};
    feature[4] = SAMPLE_COUNT;
    try {
        histogram(feature, weight, hist, 5);
        ADD_FAILURE() << "no failure thrown";
    } catch (const failure& f) {
        EXPECT_EQ(f.kind(), failure_kind::limits);
        EXPECT_THAT(f.what(), testing::StartsWith("sample 4 has feature value 1000, which names no bin"));
    }
    EXPECT_TRUE(fs::is_empty("../INPUT_VECTORS"));
    EXPECT_TRUE(fs::is_empty("../C_OUT"));
}

}  // namespace
