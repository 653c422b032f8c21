// Shrinking failing calls, against C++ models of faulty circuits: each model is the kernel with
// one hazard left in, so the test knows exactly which stimuli fail.

#include "cosim/shrink/shrink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>

#include "kernels/histogram/compute.h"
#include "kernels/histogram/stimuli.h"
#include "kernels/histogram/terms.h"
#include "kernels/spmv/spmv_compute.h"
#include "kernels/spmv/support.h"
#include "kernels/spmv/terms.h"

namespace {

// The harness's shrinking of histogram calls, seen through histogram's arrays.

// What a model of a circuit leaves on histogram's outputs.
struct kernel_outputs {
    std::vector<std::int32_t> hist;
    std::int32_t end = -1;
};

kernel_values values_of(const histogram_call& call, const kernel_outputs& out) {
    kernel_values v = call_of(call).values;
    std::copy(out.hist.begin(), out.hist.end(), v["hist"].begin());
    v.result() = out.end;
    return v;
}

kernel_outputs expected_outputs(const histogram_call& call) {
    const kernel_values v = ::expected_outputs(call_of(call));
    return {std::vector<std::int32_t>(v["hist"].begin(), v["hist"].end()), v.result()};
}

differing_ports compare_outputs(const kernel_outputs& expected, const kernel_outputs& actual) {
    const histogram_call zero;
    return ::compare_outputs(values_of(zero, expected), values_of(zero, actual));
}

using histogram_failure = std::function<bool(const histogram_call&)>;

struct shrunk {
    histogram_call call;
    std::int32_t original_n;
    std::uint64_t tries;
    bool fails_alone, finished;
    std::string described;
};

shrunk shrink(const histogram_call& failing, const histogram_failure& fails, const shrink_limits& limits = {}) {
    const shrink_outcome out = shrink_call(
        histogram_terms(), call_of(failing), [&](const kernel_call& c) { return fails(view_of(c)); }, limits);
    return {view_of(out.call), out.original_n, out.tries, out.fails_alone, out.finished, describe(out)};
}

std::string describe(const shrunk& out) {
    return out.described;
}

histogram_call call_of(const stimulus& s, std::int32_t number) {
    histogram_call c;
    c.number = number;
    std::copy(std::begin(s.feature), std::end(s.feature), c.feature.begin());
    std::copy(std::begin(s.weight), std::end(s.weight), c.weight.begin());
    std::copy(std::begin(s.hist), std::end(s.hist), c.hist.begin());
    c.n = s.n;
    return c;
}

// The kernel, except that a sample whose bin was named `distance` samples before (and not
// nearer) reads the bin as it was before that sample's write: the write had not landed yet.
kernel_outputs stale_at_distance(const histogram_call& call, std::int32_t distance) {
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
kernel_outputs end_one_early(const histogram_call& call) {
    kernel_outputs out = expected_outputs(call);
    if (call.n >= 2) out.end = call.feature[static_cast<std::size_t>(call.n - 2)];
    return out;
}

// A stale bin (distance 1) on some stimuli and, on others, end reported as -1 when the last
// sample's weight is 0: a shrink that drifts from one fault to the other is caught.
kernel_outputs two_faults(const histogram_call& call) {
    kernel_outputs out = stale_at_distance(call, 1);
    if (call.n >= 1 && call.weight[static_cast<std::size_t>(call.n - 1)] == 0) out.end = -1;
    return out;
}

// The harness's acceptance rule, with a model in place of the circuit.
template <typename Model>
histogram_failure fails_like(const histogram_call& original, Model model) {
    const call_runner run = [model](const kernel_call& c) {
        const histogram_call h = view_of(c);
        return std::optional<call_run>(call_run{values_of(h, model(h)), ""});
    };
    const same_failure fails = fails_in_mode(failure_of(call_of(original), *run(call_of(original))), run);
    return [fails](const histogram_call& c) { return fails(call_of(c)); };
}

template <typename Model>
differing_ports ports_of(const histogram_call& call, Model model) {
    return compare_outputs(expected_outputs(call), model(call));
}

histogram_call suite_call(std::int32_t call, std::uint32_t seed) {
    static stimulus s;
    fill_stimulus("suite", call, s, seed);
    return call_of(s, call);
}

const auto broken = [](const histogram_call& c) { return stale_at_distance(c, 1); };
const auto distance_2 = [](const histogram_call& c) { return stale_at_distance(c, 2); };

TEST(ShrinkStaleBin, DistanceOneFaultShrinksToTwoSamplesOnOneBin) {
    for (const std::uint32_t seed : {0u, 1u, 77u}) {
        const histogram_call original = suite_call(1, seed);
        ASSERT_TRUE(compare_outputs(expected_outputs(original), broken(original)).has("hist"));
        const shrunk out = shrink(original, fails_like(original, broken));
        EXPECT_TRUE(out.finished);
        EXPECT_EQ(out.original_n, original.n);
        EXPECT_EQ(out.call.n, 2);
        EXPECT_EQ(out.call.feature[0], 0);
        EXPECT_EQ(out.call.feature[1], 0);
        // Sample 0's weight is the one lost: it stays, as 1; sample 1's goes to 0.
        EXPECT_EQ(out.call.weight[0], 1);
        EXPECT_EQ(out.call.weight[1], 0);
        EXPECT_EQ(out.call.hist, histogram_call{}.hist);
        EXPECT_EQ(out.call.number, 1);
        EXPECT_EQ(describe(out), "shrunk transaction 1 from n = " + std::to_string(original.n) + " to n = 2");
        EXPECT_TRUE(compare_outputs(expected_outputs(out.call), broken(out.call)).has("hist"));
    }
}

TEST(ShrinkStaleBin, DistanceTwoFaultShrinksToThreeSamples) {
    const histogram_call original = suite_call(1, 5);
    const shrunk out = shrink(original, fails_like(original, distance_2));
    EXPECT_EQ(out.call.n, 3);
    EXPECT_EQ(std::vector<std::int32_t>(out.call.feature.begin(), out.call.feature.begin() + 3),
              (std::vector<std::int32_t>{0, 1, 0}));
    EXPECT_TRUE(compare_outputs(expected_outputs(out.call), distance_2(out.call)).has("hist"));
}

TEST(ShrinkStaleBin, SameCallSameResult) {
    const histogram_call original = suite_call(6, 3);
    const shrunk a = shrink(original, fails_like(original, broken));
    const shrunk b = shrink(original, fails_like(original, broken));
    EXPECT_EQ(a.call.feature, b.call.feature);
    EXPECT_EQ(a.call.weight, b.call.weight);
    EXPECT_EQ(a.call.hist, b.call.hist);
    EXPECT_EQ(a.call.n, b.call.n);
    EXPECT_EQ(a.tries, b.tries);
}

TEST(ShrinkWrongEnd, KeepsTheEndDifferenceAlone) {
    const histogram_call original = suite_call(0, 2);
    const shrunk out = shrink(original, fails_like(original, end_one_early));
    EXPECT_EQ(out.call.n, 2);
    EXPECT_EQ(compare_outputs(expected_outputs(out.call), end_one_early(out.call)),
              (differing_ports{{"end"}}));
    EXPECT_EQ(out.call.feature[0], 0);
    EXPECT_EQ(out.call.feature[1], 1);  // end would not differ on one bin
}

TEST(ShrinkLimits, StopsAtTheTriesOrTheTimeGiven) {
    const histogram_call original = suite_call(0, 0);
    // Only the call's own n fails: every removal is refused, so shrinking would go on for long.
    const histogram_failure full = [](const histogram_call& c) { return c.n == SAMPLE_COUNT; };
    const shrunk few = shrink(original, full, {.tries = 5});
    EXPECT_FALSE(few.finished);
    EXPECT_EQ(few.tries, 6u);  // the call itself, then five candidates
    EXPECT_NE(describe(few).find("(stopped at the time limit)"), std::string::npos);

    // On a clock that the candidates advance by 20 ms each, a limit of 100 ms stops after four.
    std::chrono::steady_clock::time_point now{};
    const histogram_failure slow = [&now](const histogram_call& c) {
        now += std::chrono::milliseconds(20);
        return c.n == SAMPLE_COUNT;
    };
    const shrunk late = shrink(
        original, slow, {.time = std::chrono::milliseconds(100), .clock = [&now] { return now; }});
    EXPECT_FALSE(late.finished);
    EXPECT_EQ(late.tries, 5u);  // the call itself at 20 ms, then candidates until 100 ms
}

TEST(ShrinkNotFailingAlone, ReturnsTheCallUnchanged) {
    const histogram_call original = suite_call(0, 0);  // every bin once: the stale read never happens
    const shrunk out = shrink(original, fails_like(suite_call(1, 0), broken));
    EXPECT_FALSE(out.fails_alone);
    EXPECT_EQ(out.call.feature, original.feature);
    EXPECT_EQ(describe(out), "did not shrink transaction 0: it does not fail when run alone from reset");
}

// Two faults in one model: each call is shrunk to the smallest stimulus of its own fault, never
// to one of the other fault (or of both) however much smaller.
struct two_fault_case {
    const char* name;
    histogram_call original;
    differing_ports ports;  // of the original, and so of the result
    std::int32_t n;         // of the result
};

histogram_call with_last_weight(histogram_call c, std::int32_t weight) {
    c.weight[static_cast<std::size_t>(c.n - 1)] = weight;
    return c;
}

void PrintTo(const two_fault_case& c, std::ostream* os) {
    *os << c.name;
}

class ShrinkTwoFaults : public testing::TestWithParam<two_fault_case> {};

TEST_P(ShrinkTwoFaults, KeepsToTheFaultOfTheCall) {
    const two_fault_case& c = GetParam();
    ASSERT_EQ(ports_of(c.original, two_faults), c.ports);
    const shrunk out = shrink(c.original, fails_like(c.original, two_faults));
    EXPECT_TRUE(out.finished);
    EXPECT_EQ(ports_of(out.call, two_faults), c.ports);
    EXPECT_EQ(out.call.n, c.n);
}

INSTANTIATE_TEST_SUITE_P(
    Shrink, ShrinkTwoFaults,
    testing::Values(
        // A bin named twice in a row: two samples, the last weight not 0 (that would break end too).
        two_fault_case{"stale_bin", with_last_weight(suite_call(1, 0), 1), {{"hist"}}, 2},
        two_fault_case{
            "stale_bin_other_data", with_last_weight(suite_call(1, 77), 1), {{"hist"}}, 2},
        // Every bin once, the last weight 0: one sample of weight 0, whatever the stale reads would give.
        two_fault_case{"end_only", with_last_weight(suite_call(0, 0), 0), {{"end"}}, 1},
        // Both at once: the fewest samples that show both.
        two_fault_case{"both", with_last_weight(suite_call(1, 0), 0), {{"hist", "end"}}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// A fault that needs two bins: a sample whose bin was named three samples before (and not since)
// reads it stale. The samples between can name one bin, not the stale one: merging bins into
// the bins used before them leaves two bins, not one, and not three.
TEST(ShrinkMergesBins, FaultThatNeedsTwoBinsKeepsTwo) {
    const auto distance_3 = [](const histogram_call& c) { return stale_at_distance(c, 3); };
    histogram_call original = suite_call(0, 0);  // every bin once, so far no fault
    original.n = 12;
    for (std::size_t i = 0; i < 12; ++i) {
        original.feature[i] = static_cast<std::int32_t>(100 + 37 * i);
        original.weight[i] = static_cast<std::int32_t>(5 + i);
    }
    original.feature[8] = original.feature[5];
    ASSERT_TRUE(ports_of(original, distance_3).has("hist"));
    const shrunk out = shrink(original, fails_like(original, distance_3));
    EXPECT_TRUE(out.finished);
    EXPECT_EQ(out.call.n, 4);
    EXPECT_EQ(std::vector<std::int32_t>(out.call.feature.begin(), out.call.feature.begin() + 4),
              (std::vector<std::int32_t>{0, 1, 1, 0}));
    // Sample 0's weight is the one lost: 1; the others go to 0.
    EXPECT_EQ(std::vector<std::int32_t>(out.call.weight.begin(), out.call.weight.begin() + 4),
              (std::vector<std::int32_t>{1, 0, 0, 0}));
    EXPECT_TRUE(ports_of(out.call, distance_3).has("hist"));
}

// Faults that need two samples but not two bins, shrunk from calls whose samples each name a bin
// of their own: the two samples left are merged onto one bin, bin 0.

// The kernel with the weight of sample 1 lost.
kernel_outputs second_weight_lost(const histogram_call& call) {
    histogram_call lost = call;
    lost.weight[1] = 0;
    return expected_outputs(lost);
}

// Each sample adds the weight of the sample before it too.
kernel_outputs previous_weight_added(const histogram_call& call) {
    kernel_outputs out = expected_outputs(call);
    for (std::int32_t i = 1; i < call.n; ++i) {
        auto& bin = out.hist[static_cast<std::size_t>(call.feature[static_cast<std::size_t>(i)])];
        bin = wrapping_add(bin, call.weight[static_cast<std::size_t>(i - 1)]);
    }
    return out;
}

struct two_sample_case {
    const char* name;
    std::function<kernel_outputs(const histogram_call&)> model;
    std::vector<std::int32_t> weights;  // of the two samples left
};

void PrintTo(const two_sample_case& c, std::ostream* os) {
    *os << c.name;
}

class ShrinkTwoSamples : public testing::TestWithParam<two_sample_case> {};

TEST_P(ShrinkTwoSamples, FaultThatNeedsNoSecondBinEndsOnOne) {
    const two_sample_case& c = GetParam();
    for (const std::uint32_t seed : {0u, 1u, 77u}) {
        const histogram_call original = suite_call(0, seed);  // every bin once
        ASSERT_EQ(ports_of(original, c.model), differing_ports{{"hist"}}) << seed;
        const shrunk out = shrink(original, fails_like(original, c.model));
        EXPECT_TRUE(out.finished);
        EXPECT_EQ(out.call.n, 2) << seed;
        EXPECT_EQ(std::vector<std::int32_t>(out.call.feature.begin(), out.call.feature.begin() + 2),
                  (std::vector<std::int32_t>{0, 0}))
            << seed;
        EXPECT_EQ(std::vector<std::int32_t>(out.call.weight.begin(), out.call.weight.begin() + 2), c.weights)
            << seed;
        EXPECT_EQ(out.call.hist, histogram_call{}.hist) << seed;
        EXPECT_EQ(ports_of(out.call, c.model), differing_ports{{"hist"}}) << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(Shrink, ShrinkTwoSamples,
                         testing::Values(two_sample_case{"second_weight_lost", second_weight_lost, {0, 1}},
                                         two_sample_case{
                                             "previous_weight_added", previous_weight_added, {1, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

// spmv's circuit with its fault in a model: an empty row after a non-empty one is written with
// the sum of the last non-empty row. It shrinks to one non-zero in a row followed by an empty one,
// of value 1 times a vector word of 1.
kernel_values stale_empty_rows(const kernel_call& call) {
    kernel_values out = expected_outputs(call);
    const auto rows = call.values["row_delimiters"];
    std::int32_t last = 0;
    bool seen = false;
    for (std::size_t r = 0; r + 1 < rows.size(); ++r) {
        if (rows[r] == rows[r + 1]) {
            if (seen) out["out"][r] = last;
        } else {
            seen = true, last = out["out"][r];
        }
    }
    return out;
}

TEST(ShrinkSpmvStaleRow, ShrinksToOneNonZeroBeforeAnEmptyRow) {
    for (const std::uint32_t seed : {0u, 1u, 77u}) {
        kernel_call original(spmv_declaration());
        ASSERT_TRUE(spmv_support().fill_stimulus("suite", 0, original.values, seed));
        const call_runner run = [](const kernel_call& c) {
            return std::optional<call_run>(call_run{stale_empty_rows(c), ""});
        };
        const failure_mode mode = failure_of(original, *run(original));
        ASSERT_EQ(mode.ports, differing_ports{{"out"}});
        const shrink_outcome out = shrink_call(spmv_terms(), original, fails_in_mode(mode, run));
        EXPECT_TRUE(out.finished);
        EXPECT_EQ(out.original_n, original.values["row_delimiters"][spmv_kernel::N]);
        EXPECT_EQ(out.n, 1);
        EXPECT_EQ(describe(out), "shrunk transaction 0 from n = " + std::to_string(out.original_n) + " to n = 1");
        const kernel_values& v = out.call.values;
        EXPECT_EQ(v["val"][0], 1);
        EXPECT_EQ(v["vec"][static_cast<std::size_t>(v["cols"][0])], 1);
        EXPECT_EQ(failure_of(out.call, *run(out.call)), mode);
    }
}

// Which earlier calls a failing call needs, for faults that need different ones: the subset
// found makes it fail, and no call of it can be left out.
struct earlier_case {
    const char* name;
    std::size_t count;
    std::function<bool(const std::vector<std::size_t>&)> fails;
    bool found;
    std::vector<std::size_t> needed;
};

bool holds(const std::vector<std::size_t>& calls, std::size_t k) {
    return std::find(calls.begin(), calls.end(), k) != calls.end();
}

void PrintTo(const earlier_case& c, std::ostream* os) {
    *os << c.name;
}

class FewestEarlierCalls : public testing::TestWithParam<earlier_case> {};

TEST_P(FewestEarlierCalls, NeededOnesOnly) {
    const earlier_case& c = GetParam();
    shrink_budget budget({});
    std::vector<std::vector<std::size_t>> asked;
    const earlier_calls out = fewest_earlier_calls(
        c.count,
        [&](const std::vector<std::size_t>& calls) {
            asked.push_back(calls);
            return c.fails(calls);
        },
        budget);
    EXPECT_TRUE(out.finished);
    EXPECT_EQ(out.found, c.found);
    EXPECT_EQ(out.needed, c.needed);
    EXPECT_EQ(budget.tries(), asked.size());
    for (const auto& calls : asked) {
        EXPECT_TRUE(std::is_sorted(calls.begin(), calls.end())) << "in the order of the run";
        EXPECT_TRUE(calls.empty() || calls.back() < c.count);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shrink, FewestEarlierCalls,
    testing::Values(
        earlier_case{"the_call_just_before", 10, [](const auto& s) { return holds(s, 9); }, true, {9}},
        earlier_case{"two_calls_far_apart",
                     10,
                     [](const auto& s) { return holds(s, 2) && holds(s, 7); },
                     true,
                     {2, 7}},
        // Either of two calls sets what the failing one needs: the nearer one is kept.
        earlier_case{
            "either_of_two", 10, [](const auto& s) { return holds(s, 3) || holds(s, 8); }, true, {8}},
        earlier_case{"the_first_of_many", 40, [](const auto& s) { return holds(s, 0); }, true, {0}},
        earlier_case{"a_run_of_three",
                     9,
                     [](const auto& s) { return holds(s, 4) && holds(s, 5) && holds(s, 6); },
                     true,
                     {4, 5, 6}},
        earlier_case{"none_makes_it_fail", 10, [](const auto&) { return false; }, false, {}},
        earlier_case{"no_earlier_call", 0, [](const auto&) { return true; }, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The parts of a failing run that a failure needs (the harness's stalls): found makes it fail,
// and no part of it can be left out.
class FewestParts : public testing::TestWithParam<earlier_case> {};

TEST_P(FewestParts, NeededOnesOnly) {
    const earlier_case& c = GetParam();
    shrink_budget budget({});
    std::uint64_t asked = 0;
    const kept_parts out = fewest_parts(
        c.count,
        [&](const std::vector<std::size_t>& parts) {
            ++asked;
            EXPECT_TRUE(std::is_sorted(parts.begin(), parts.end()));
            return c.fails(parts);
        },
        budget);
    EXPECT_TRUE(out.finished);
    EXPECT_EQ(out.kept, c.needed);
    EXPECT_EQ(budget.tries(), asked);
    if (c.count > 0) {
        EXPECT_LE(asked, 4 * c.count) << "halving, not every subset";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shrink, FewestParts,
    testing::Values(
        earlier_case{"one_stall_among_many", 37, [](const auto& s) { return holds(s, 21); }, true, {21}},
        earlier_case{"two_far_apart", 30, [](const auto& s) { return holds(s, 0) && holds(s, 29); }, true, {0, 29}},
        earlier_case{"a_run_of_three",
                     16,
                     [](const auto& s) { return holds(s, 5) && holds(s, 6) && holds(s, 7); },
                     true,
                     {5, 6, 7}},
        // Either of two makes it fail: the one that the halving keeps, the later half here.
        earlier_case{"either_of_two", 20, [](const auto& s) { return holds(s, 4) || holds(s, 12); }, true, {12}},
        earlier_case{"no_part_needed", 12, [](const auto&) { return true; }, true, {}},
        earlier_case{"no_part", 0, [](const auto&) { return true; }, true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FewestParts, StopsWhenTheBudgetIsSpentKeepingWhatItHas) {
    shrink_budget budget({.tries = 3});
    const kept_parts out = fewest_parts(
        10, [](const std::vector<std::size_t>& s) { return holds(s, 8); }, budget);
    EXPECT_FALSE(out.finished);
    // None tried, then the first half left out (it still fails), then the second: 5 to 9 kept.
    EXPECT_EQ(out.kept, (std::vector<std::size_t>{5, 6, 7, 8, 9}));
}

TEST(FewestEarlierCalls, StopsWhenTheBudgetIsSpent) {
    shrink_budget budget({.tries = 3});
    const earlier_calls out = fewest_earlier_calls(
        10, [](const std::vector<std::size_t>& s) { return holds(s, 2); }, budget);
    EXPECT_FALSE(out.finished);
    EXPECT_FALSE(out.found);  // the last 1, 2 and 4 calls tried, the 8 that hold call 2 not
    EXPECT_TRUE(budget.exhausted());
    EXPECT_FALSE(budget.take());
}

}  // namespace
