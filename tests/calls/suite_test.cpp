// choose_suite over a model kernel whose points are worked out by hand: distinct elements toward a
// goal, a flag counted per call, and a point counted over calls in order (a call whose value is
// below the previous call's), as histogram's n_after_larger_n is.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "calls/coverage.h"

namespace {

struct model_call {
    std::set<int> elements;
    bool flag = false;
    int value = 0;
};

struct suite_case {
    const char* name;
    std::uint64_t element_goal;
    std::vector<model_call> calls;
    std::vector<std::size_t> ranking;  // the calls in the order chosen
    std::vector<std::string> lost;     // points where the suite falls short of the recording
};

void PrintTo(const suite_case& c, std::ostream* os) {
    *os << c.name;
}

// The model's points over the calls at places, in that order: "elements" (distinct elements named,
// goal element_goal), "flag" (calls with the flag) and "after_larger" (calls whose value is below
// the previous call's), goal 1 each.
suite_measure model_measure(const suite_case& c) {
    return [&c](std::span<const std::size_t> places) {
        std::set<int> named;
        std::uint64_t flags = 0, after_larger = 0;
        for (std::size_t k = 0; k < places.size(); ++k) {
            const model_call& call = c.calls[places[k]];
            named.insert(call.elements.begin(), call.elements.end());
            flags += call.flag;
            after_larger += k > 0 && call.value < c.calls[places[k - 1]].value;
        }
        return std::vector<coverage_point>{{"elements", named.size(), c.element_goal},
                                           {"flag", flags, 1},
                                           {"after_larger", after_larger, 1}};
    };
}

const std::vector<suite_case> CASES = {
    {"ties_go_to_the_earlier_call", 2, {{{1}}, {{1}}, {{2}}}, {0, 2}, {}},
    // Call 1 names what call 0 did; calls 2 and 3 then add one element each, 2 first.
    {"an_element_counts_once", 4, {{{1, 2}}, {{1, 2}}, {{2, 3}}, {{4}}}, {0, 2, 3}, {}},
    {"the_call_that_adds_most_first", 5, {{{1}}, {{1, 2, 3}}, {{4, 5}}}, {1, 2}, {}},
    // A point met (the flag) outweighs 4 of 10 hits toward a goal of 10.
    {"a_point_met_outweighs_hits_toward_a_larger_goal", 10, {{{1, 2, 3, 4}}, {{}, true}}, {1, 0}, {}},
    // Hits past a goal add nothing: call 1 meets the goal of 2 and the flag, and call 0 adds none.
    {"hits_past_the_goal_add_nothing", 2, {{{1, 2, 3, 4, 5}}, {{6, 7}, true}}, {1}, {}},
    // Alone, call 2 adds nothing; after call 0, whose value is larger, it meets after_larger.
    {"a_call_that_adds_only_after_another", 1, {{{1}, false, 5}, {{}, false, 9}, {{}, false, 3}}, {0, 2}, {}},
    // Call 1 adds nothing alone and more than call 2 once call 0 is in: its gain rose, and it is
    // measured again (as every call is in the first picks) rather than taken at its first measure.
    {"a_call_whose_gain_rises_after_another",
     3,
     {{{1, 2}, false, 9}, {{}, false, 5}, {{3}, false, 10}},
     {0, 1, 2},
     {}},
    // after_larger is met by calls 1 and 2 together, which no call added alone reaches: named.
    {"a_point_that_needs_two_calls_together",
     1,
     {{{1}, false, 1}, {{}, false, 5}, {{}, false, 3}},
     {0},
     {"after_larger"}},
    // Call 0 meets after_larger only after call 1, whose value it follows in the recording: in
    // recording order the suite {1, 2} holds 9 then 3.
    {"counted_in_recording_order", 1, {{{}, false, 3}, {{1}, false, 9}, {{}, false, 4}}, {1, 2}, {}},
};

class SuiteOfModelCalls : public testing::TestWithParam<suite_case> {};

TEST_P(SuiteOfModelCalls, ChosenAsWorkedOut) {
    const suite_case& c = GetParam();
    for (const unsigned jobs : {1u, 3u}) {
        const chosen_suite suite = choose_suite(c.calls.size(), model_measure(c), jobs);
        std::vector<std::size_t> ranking, ascending;
        for (const suite_step& step : suite.ranking) ranking.push_back(step.call);
        EXPECT_EQ(ranking, c.ranking) << "jobs " << jobs;
        ascending = ranking;
        std::sort(ascending.begin(), ascending.end());
        EXPECT_EQ(suite.calls, ascending);
        EXPECT_EQ(suite.reached.size(), 3u);
        std::vector<std::string> lost;
        for (const coverage_point& p : points_lost(suite.recorded, suite.reached)) lost.push_back(p.name);
        EXPECT_EQ(lost, c.lost) << "jobs " << jobs;
    }
}

INSTANTIATE_TEST_SUITE_P(Suite, SuiteOfModelCalls, testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SuiteRanking, EachStepNamesThePointsItRaised) {
    const suite_case c{"", 3, {{{1, 2}, true}, {{3}, false}}, {}, {}};
    const chosen_suite suite = choose_suite(2, model_measure(c), 1);
    ASSERT_EQ(suite.ranking.size(), 2u);
    ASSERT_EQ(suite.ranking[0].changed.size(), 2u);
    EXPECT_EQ(suite.ranking[0].changed[0].name, "elements");
    EXPECT_EQ(suite.ranking[0].changed[0].before, 0u);
    EXPECT_EQ(suite.ranking[0].changed[0].after, 2u);
    EXPECT_EQ(suite.ranking[0].changed[0].goal, 3u);
    EXPECT_EQ(suite.ranking[0].changed[1].name, "flag");
    ASSERT_EQ(suite.ranking[1].changed.size(), 1u);
    EXPECT_EQ(suite.ranking[1].changed[0].name, "elements");
    EXPECT_EQ(suite.ranking[1].changed[0].before, 2u);
    EXPECT_EQ(suite.ranking[1].changed[0].after, 3u);
}

}  // namespace

namespace {

// More picks than are measured afresh every time: call k names element 7k mod 50, so calls 0 to
// 49 name each element once and calls 50 to 99 name them again; each of 0 to 49 is picked in
// turn, and none of the rest.
TEST(SuiteOfManyPicks, EveryElementOnceInCallOrder) {
    suite_case c{"", 50, {}, {}, {}};
    for (int k = 0; k < 100; ++k) c.calls.push_back({{7 * k % 50}});
    std::vector<std::size_t> expected(50);
    for (std::size_t k = 0; k < 50; ++k) expected[k] = k;
    for (const unsigned jobs : {1u, 3u}) {
        const chosen_suite suite = choose_suite(c.calls.size(), model_measure(c), jobs);
        std::vector<std::size_t> ranking;
        for (const suite_step& step : suite.ranking) ranking.push_back(step.call);
        EXPECT_EQ(ranking, expected) << "jobs " << jobs;
        EXPECT_EQ(suite.reached[0].hits, 50u);
    }
}

}  // namespace
