// Shrinking failing calls, against C++ models of faulty circuits: each model is the kernel with
// one hazard left in, so the test knows exactly which stimuli fail.

#include "cosim/shrink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "driver/stimuli.h"

namespace {

kernel_call call_of(const stimulus& s, std::int32_t number) {
    kernel_call c;
    c.number = number;
    std::copy(std::begin(s.feature), std::end(s.feature), c.feature.begin());
    std::copy(std::begin(s.weight), std::end(s.weight), c.weight.begin());
    std::copy(std::begin(s.hist), std::end(s.hist), c.hist.begin());
    c.n = s.n;
    return c;
}

// The kernel, except that a sample whose bin was named `distance` samples before (and not
// nearer) reads the bin as it was before that sample's write: the write had not landed yet.
kernel_outputs stale_at_distance(const kernel_call& call, std::int32_t distance) {
    kernel_outputs out{std::vector<std::int32_t>(call.hist.begin(), call.hist.end()), -1};
    std::vector<std::int32_t> before_write(static_cast<std::size_t>(SAMPLE_COUNT));
    for (std::int32_t i = 0; i < call.n; ++i) {
        const auto at = static_cast<std::size_t>(i);
        const auto bin = static_cast<std::size_t>(call.feature[at]);
        bool stale =
            i >= distance && call.feature[at - static_cast<std::size_t>(distance)] == call.feature[at];
        for (std::int32_t d = 1; d < distance && stale; ++d) {
            stale = call.feature[at - static_cast<std::size_t>(d)] != call.feature[at];
        }
        const std::int32_t read =
            stale ? before_write[at - static_cast<std::size_t>(distance)] : out.hist[bin];
        before_write[at] = out.hist[bin];
        out.hist[bin] = wrapping_add(read, call.weight[at]);
        out.end = call.feature[at];
    }
    return out;
}

// The kernel with end taken from the sample before the last one.
kernel_outputs end_one_early(const kernel_call& call) {
    kernel_outputs out = expected_outputs(call);
    if (call.n >= 2) out.end = call.feature[static_cast<std::size_t>(call.n - 2)];
    return out;
}

template <typename Model>
same_failure fails_like(const kernel_call& original, Model model) {
    const differing_ports ports = compare_outputs(expected_outputs(original), model(original));
    return [ports, model](const kernel_call& c) {
        return compare_outputs(expected_outputs(c), model(c)) == ports;
    };
}

kernel_call suite_call(std::int32_t call, std::uint32_t seed) {
    static stimulus s;
    fill_stimulus("suite", call, s, seed);
    return call_of(s, call);
}

const auto broken = [](const kernel_call& c) { return stale_at_distance(c, 1); };
const auto distance_2 = [](const kernel_call& c) { return stale_at_distance(c, 2); };

TEST(ShrinkStaleBin, DistanceOneFaultShrinksToTwoSamplesOnOneBin) {
    for (const std::uint32_t seed : {0u, 1u, 77u}) {
        const kernel_call original = suite_call(1, seed);
        ASSERT_TRUE(compare_outputs(expected_outputs(original), broken(original)).hist);
        const shrink_outcome out = shrink_call(original, fails_like(original, broken));
        EXPECT_TRUE(out.finished);
        EXPECT_EQ(out.original_n, original.n);
        EXPECT_EQ(out.call.n, 2);
        EXPECT_EQ(out.call.feature[0], 0);
        EXPECT_EQ(out.call.feature[1], 0);
        // Sample 0's weight is the one lost: it stays, as 1; sample 1's goes to 0.
        EXPECT_EQ(out.call.weight[0], 1);
        EXPECT_EQ(out.call.weight[1], 0);
        EXPECT_EQ(out.call.hist, kernel_call{}.hist);
        EXPECT_EQ(out.call.number, 1);
        EXPECT_EQ(describe(out), "shrunk transaction 1 from n = " + std::to_string(original.n) + " to n = 2");
        EXPECT_TRUE(compare_outputs(expected_outputs(out.call), broken(out.call)).hist);
    }
}

TEST(ShrinkStaleBin, DistanceTwoFaultShrinksToThreeSamples) {
    const kernel_call original = suite_call(1, 5);
    const shrink_outcome out = shrink_call(original, fails_like(original, distance_2));
    EXPECT_EQ(out.call.n, 3);
    EXPECT_EQ(std::vector<std::int32_t>(out.call.feature.begin(), out.call.feature.begin() + 3),
              (std::vector<std::int32_t>{0, 1, 0}));
    EXPECT_TRUE(compare_outputs(expected_outputs(out.call), distance_2(out.call)).hist);
}

TEST(ShrinkStaleBin, SameCallSameResult) {
    const kernel_call original = suite_call(6, 3);
    const shrink_outcome a = shrink_call(original, fails_like(original, broken));
    const shrink_outcome b = shrink_call(original, fails_like(original, broken));
    EXPECT_EQ(a.call.feature, b.call.feature);
    EXPECT_EQ(a.call.weight, b.call.weight);
    EXPECT_EQ(a.call.hist, b.call.hist);
    EXPECT_EQ(a.call.n, b.call.n);
    EXPECT_EQ(a.tries, b.tries);
}

TEST(ShrinkWrongEnd, KeepsTheEndDifferenceAlone) {
    const kernel_call original = suite_call(0, 2);
    const shrink_outcome out = shrink_call(original, fails_like(original, end_one_early));
    EXPECT_EQ(out.call.n, 2);
    EXPECT_EQ(compare_outputs(expected_outputs(out.call), end_one_early(out.call)),
              (differing_ports{.hist = false, .end = true}));
    EXPECT_EQ(out.call.feature[0], 0);
    EXPECT_EQ(out.call.feature[1], 1);  // end would not differ on one bin
}

TEST(ShrinkLimits, StopsAtTheTriesOrTheTimeGiven) {
    const kernel_call original = suite_call(0, 0);
    // Only the call's own n fails: every removal is refused, so shrinking would go on for long.
    const same_failure full = [](const kernel_call& c) { return c.n == SAMPLE_COUNT; };
    const shrink_outcome few = shrink_call(original, full, {.tries = 5});
    EXPECT_FALSE(few.finished);
    EXPECT_EQ(few.tries, 6u);  // the call itself, then five candidates
    EXPECT_NE(describe(few).find("(stopped at the time limit)"), std::string::npos);

    const same_failure slow = [](const kernel_call& c) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return c.n == SAMPLE_COUNT;
    };
    const auto start = std::chrono::steady_clock::now();
    const shrink_outcome late = shrink_call(original, slow, {.time = std::chrono::milliseconds(100)});
    EXPECT_FALSE(late.finished);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(ShrinkNotFailingAlone, ReturnsTheCallUnchanged) {
    const kernel_call original = suite_call(0, 0);  // every bin once: the stale read never happens
    const shrink_outcome out = shrink_call(original, fails_like(suite_call(1, 0), broken));
    EXPECT_FALSE(out.fails_alone);
    EXPECT_EQ(out.call.feature, original.feature);
    EXPECT_EQ(describe(out), "did not shrink transaction 0: it does not fail when run alone from reset");
}

}  // namespace
