// vectors coverage on small recordings made by hand, each built to hit chosen points a known
// number of times.

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <map>
#include <regex>
#include <vector>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// One recorded call: the first values of feature and weight (the rest 0), bins that do not start
// at 0, and n.
struct call {
    // Independent of how many values feature and weight list: a case may place values at index n
    // or beyond to hit samples_past_n_nonzero, and n may be 0 or negative for an empty call.
    std::int32_t n;
    std::vector<std::int32_t> feature;
    std::vector<std::int32_t> weight;
    // Keys are bin numbers and must lie in 0 to 999, since write_inputs indexes a vector of 1000
    // with them unchecked. The default lets a case leave the member out, which starts all bins at
    // 0.
    std::map<int, std::int32_t> hist = {};
};

// Works on its own copy, so the case table stays unchanged. {3, 4, 5} becomes 3, 4, 5 and 997
// zeros. Zeros past n count for nothing, but a padded sample below n is a real one, on bin 0 or
// with weight 0, so a case has to list its first n values wherever that matters.
std::vector<std::int32_t> padded(std::vector<std::int32_t> values) {
    values.resize(1000, 0);
    return values;
}

// Writes the four input files of the calls into <root>/INPUT_VECTORS; returns that directory.
fs::path write_inputs(const fs::path& root, const std::vector<call>& calls) {
    const fs::path dir = root / "INPUT_VECTORS";
    fs::create_directories(dir);
    std::string feature, weight, hist, n;
    for (std::size_t t = 0; t < calls.size(); ++t) {
        // The position of the call is its transaction number in all four files. They have to
        // agree: a recording whose files number a transaction differently is refused, as
        // CoverageTrouble shows.
        const auto number = static_cast<std::int32_t>(t);
        std::vector<std::int32_t> bins(1000, 0);
        for (const auto& [bin, value] : calls[t].hist) bins[static_cast<std::size_t>(bin)] = value;
        feature += reference_transaction(number, padded(calls[t].feature));
        weight += reference_transaction(number, padded(calls[t].weight));
        hist += reference_transaction(number, bins);
        // n is a file of one value per transaction, where the other three hold 1000.
        n += reference_transaction(number, {calls[t].n});
    }
    write_file(dir / "input_feature.dat", feature);
    write_file(dir / "input_weight.dat", weight);
    write_file(dir / "input_hist.dat", hist);
    write_file(dir / "input_n.dat", n);
    return dir;
}

const std::vector<std::string> POINTS = {
    "n_at_most_0",
    "n_is_1",
    "n_partial",
    "n_full",
    "n_power_of_two",
    "first_use_of_bin",
    "same_bin_distance_1",
    "same_bin_distance_2",
    "same_bin_distance_3",
    "same_bin_distance_4_to_16",
    "same_bin_distance_over_16",
    "all_samples_one_bin",
    "bins_hit",
    "weight_zero",
    "weight_negative",
    "weight_min",
    "weight_max",
    "sum_wraps_up",
    "sum_wraps_down",
    "hist_start_min",
    "hist_start_max",
    "samples_past_n_nonzero",
    "back_to_back",
    "n_after_larger_n",
    "empty_after_nonempty",
    // From the declaration: bin 0 and bin 999 left by a call with another value than they held.
    "hist_first_changed",
    "hist_last_changed",
};

struct parsed_point {
    std::string name;
    unsigned long long hits, goal;
    // The tool's own verdict as printed, kept apart from hits and goal so that the test can check
    // it against hits >= goal.
    bool covered;
};

// The points of `vectors coverage --json` output, in order; fails the test on anything else.
std::vector<parsed_point> parse_json(const std::string& json, unsigned long long& calls) {
    // Checks the text in two passes: one pattern for the whole line, then one pattern applied
    // repeatedly to the list inside it. The checks are EXPECT_ ones because ASSERT_ needs a
    // function returning void.
    std::smatch m;
    EXPECT_TRUE(std::regex_match(json, m, std::regex(R"re(\{"calls": (\d+), "points": \[(.*)\]\}\n)re")))
        << json;
    // Without a match there are no groups to convert, and std::stoull would throw on an empty one.
    // The caller's calls keeps its value and the empty result then fails the caller's size check.
    if (m.empty()) return {};
    calls = std::stoull(m[1]);
    // Has to be a named string that outlives the loop, because the regex iterators point into it.
    const std::string list = m[2];
    const std::regex object(
        R"re(\{"name": "([a-z0-9_]+)", "hits": (\d+), "goal": (\d+), "covered": (true|false)\}(, )?)re");
    std::vector<parsed_point> points;
    // End of the last match within list. The iterator searches, so it would silently skip text
    // that the pattern does not fit; requiring each match to begin exactly here turns such a gap
    // into a failure. The pattern takes the separating ", " along, so neighbouring matches touch.
    std::size_t consumed = 0;
    for (auto it = std::sregex_iterator(list.begin(), list.end(), object); it != std::sregex_iterator();
         ++it) {
        EXPECT_EQ(static_cast<std::size_t>(it->position()), consumed) << list;
        consumed += static_cast<std::size_t>(it->length());
        points.push_back({(*it)[1], std::stoull((*it)[2]), std::stoull((*it)[3]), (*it)[4] == "true"});
    }
    // Catches unrecognised text after the last match, which the check in the loop cannot see.
    EXPECT_EQ(consumed, list.size()) << list;
    return points;
}

struct coverage_case {
    // Becomes the GoogleTest name of the case, so it may hold letters, digits and '_' and must
    // differ from the others.
    const char* name;
    std::vector<call> calls;
    std::map<std::string, unsigned long long> hits;  // every point not listed has 0
};

// One call of n = d + 1 whose last sample names the bin of its first, d samples back, with a bin
// of its own for each sample between: it hits `point` once.
coverage_case repeat_back(const char* name, int d, const char* point) {
    std::vector<std::int32_t> feature = {500};
    for (int i = 1; i < d; ++i) feature.push_back(i);
    feature.push_back(500);
    const auto distinct = static_cast<unsigned long long>(d);
    std::map<std::string, unsigned long long> hits = {
        {"n_partial", 1}, {"first_use_of_bin", distinct}, {"bins_hit", distinct}, {point, 1}};
    if (d == 1) hits["all_samples_one_bin"] = 1;
    if (d == 1 || d == 3 || d == 15) hits["n_power_of_two"] = 1;  // n = 2, 4, 16
    return {name, {{d + 1, feature, std::vector<std::int32_t>(static_cast<std::size_t>(d) + 1, 1)}}, hits};
}

// Gives 0, 1, ..., count - 1. As features these name a different bin for each sample, so no
// distance point is hit; count may be at most 1000 for them to be bins.
std::vector<std::int32_t> bins_from_0(int count) {
    std::vector<std::int32_t> v;
    for (int j = 0; j < count; ++j) v.push_back(j);
    return v;
}

const std::vector<coverage_case> CASES = {
    // Each distance point at both of its edges.
    repeat_back("repeat_1_back", 1, "same_bin_distance_1"),
    repeat_back("repeat_2_back", 2, "same_bin_distance_2"),
    repeat_back("repeat_3_back", 3, "same_bin_distance_3"),
    repeat_back("repeat_4_back", 4, "same_bin_distance_4_to_16"),
    repeat_back("repeat_15_back", 15, "same_bin_distance_4_to_16"),
    repeat_back("repeat_16_back", 16, "same_bin_distance_4_to_16"),
    repeat_back("repeat_17_back", 17, "same_bin_distance_over_16"),
    // n at the edges of its points: 0 and -1 (empty calls after empty calls), 1, 2, 999.
    {"empty_calls_after_empty_ones",
     {{0, {}, {}}, {-1, {}, {}}, {0, {}, {}}},
     {{"n_at_most_0", 3}, {"back_to_back", 2}, {"n_after_larger_n", 1}}},
    {"empty_call_after_one_sample",
     {{1, {0}, {1}}, {0, {}, {}}},
     {{"n_is_1", 1},
      {"n_at_most_0", 1},
      {"first_use_of_bin", 1},
      {"bins_hit", 1},
      {"back_to_back", 1},
      {"n_after_larger_n", 1},
      {"empty_after_nonempty", 1},
      {"hist_first_changed", 1}}},
    {"n_of_2_then_999",
     {{2, {0, 1}, {1, 1}}, {999, bins_from_0(999), std::vector<std::int32_t>(999, 1)}},
     {{"n_partial", 2}, {"n_power_of_two", 1},
      {"first_use_of_bin", 1001},
      {"bins_hit", 999},
      {"back_to_back", 1},
      {"hist_first_changed", 2}}},
    // The largest power of two below 1000, and one less.
    {"n_of_512_then_511",
     {{512, bins_from_0(512), std::vector<std::int32_t>(512, 1)},
      {511, bins_from_0(511), std::vector<std::int32_t>(511, 1)}},
     {{"n_partial", 2},
      {"n_power_of_two", 1},
      {"first_use_of_bin", 1023},
      {"bins_hit", 512},
      {"back_to_back", 1},
      {"n_after_larger_n", 1},
      {"hist_first_changed", 2}}},
    {"same_n_twice_then_smaller",
     {{3, {0, 1, 2}, {1, 1, 1}}, {3, {0, 1, 2}, {1, 1, 1}}, {2, {0, 1}, {1, 1}}},
     {{"n_partial", 3}, {"n_power_of_two", 1},
      {"first_use_of_bin", 8},
      {"bins_hit", 3},
      {"back_to_back", 2},
      {"n_after_larger_n", 1},
      {"hist_first_changed", 3}}},
    // Samples past n start at index n (index 0 for a negative n), a weight alone counting too.
    {"sample_at_index_n_is_past_n",
     {{2, {3, 4, 5}, {1, 1}}},
     {{"n_partial", 1},
      {"n_power_of_two", 1},
      {"first_use_of_bin", 2},
      {"bins_hit", 2},
      {"samples_past_n_nonzero", 1}}},
    {"sample_at_index_n_minus_1_is_not",
     {{3, {3, 4, 5}, {1, 1, 1}}},
     {{"n_partial", 1}, {"first_use_of_bin", 3}, {"bins_hit", 3}}},
    {"weight_past_a_negative_n", {{-1, {}, {7}}}, {{"n_at_most_0", 1}, {"samples_past_n_nonzero", 1}}},
    // One bin up to n, whatever lies past it; a last sample on another bin breaks it.
    {"one_bin_up_to_n_another_past_it",
     {{2, {7, 7, 8}, {1, 1}}},
     {{"n_partial", 1}, {"n_power_of_two", 1},
      {"first_use_of_bin", 1},
      {"same_bin_distance_1", 1},
      {"all_samples_one_bin", 1},
      {"bins_hit", 1},
      {"samples_past_n_nonzero", 1}}},
    {"one_bin_but_the_last",
     {{3, {7, 7, 8}, {1, 1, 1}}},
     {{"n_partial", 1}, {"first_use_of_bin", 2}, {"same_bin_distance_1", 1}, {"bins_hit", 2}}},
    {"weights_at_and_beside_the_extremes",
     {{7, bins_from_0(7), {INT_MIN, INT_MIN + 1, -1, 0, 1, INT_MAX - 1, INT_MAX}}},
     {{"n_partial", 1},
      {"first_use_of_bin", 7},
      {"bins_hit", 7},
      {"weight_min", 1},
      {"weight_negative", 3},
      {"weight_zero", 1},
      {"weight_max", 1},
      {"hist_first_changed", 1}}},
    // Bins 0 and 1 reach INT_MAX and INT_MIN exactly, bins 2 and 3 go one past; bin 4 reaches
    // INT_MAX and then wraps; bin 3, which started at INT_MIN, is named again and counted once.
    {"sums_reaching_the_extremes_and_one_past",
     {{7,
       {0, 1, 2, 3, 4, 4, 3},
       {1, -1, 1, -1, 1, 1, 0},
       {{0, INT_MAX - 1}, {1, INT_MIN + 1}, {2, INT_MAX}, {3, INT_MIN}, {4, INT_MAX - 1}}}},
     {{"n_partial", 1},
      {"first_use_of_bin", 5},
      {"same_bin_distance_1", 1},
      {"same_bin_distance_3", 1},
      {"bins_hit", 5},
      {"weight_zero", 1},
      {"weight_negative", 2},
      {"sum_wraps_up", 2},
      {"sum_wraps_down", 1},
      {"hist_start_min", 1},
      {"hist_start_max", 1},
      {"hist_first_changed", 1}}},
    {"two_calls_with_distances_1_and_3",
     {{2, {5, 5}, {1, 2}}, {4, {7, 8, 9, 7}, {1, 1, 1, 1}}},
     {{"n_partial", 2}, {"n_power_of_two", 2},
      {"first_use_of_bin", 4},
      {"same_bin_distance_1", 1},
      {"same_bin_distance_3", 1},
      {"all_samples_one_bin", 1},
      {"bins_hit", 4},
      {"back_to_back", 1}}},
    // Bin 1 wraps up to INT_MIN and is named again 2 samples later; bin 2 starts at INT_MIN and
    // wraps down; bin 3 starts at INT_MAX but only a sample past n names it.
    {"wraps_both_ways_and_extreme_weights",
     {{3, {1, 2, 1, 3}, {INT_MAX, INT_MIN, 1, 1}, {{1, 1}, {2, INT_MIN}, {3, INT_MAX}}}},
     {{"n_partial", 1},
      {"first_use_of_bin", 2},
      {"same_bin_distance_2", 1},
      {"bins_hit", 2},
      {"weight_negative", 1},
      {"weight_min", 1},
      {"weight_max", 1},
      {"sum_wraps_up", 1},
      {"sum_wraps_down", 1},
      {"hist_start_min", 1},
      {"samples_past_n_nonzero", 1}}},
    // Every bin once with weights -1, 0, 1 in turn (bins 0 and 999 get -1); then n = -5 and
    // n = 0, the last with a non-zero feature past n.
    {"full_call_then_two_empty_ones",
     {{1000,
       [] {
           std::vector<std::int32_t> v;
           for (int j = 0; j < 1000; ++j) v.push_back(j);
           return v;
       }(),
       [] {
           std::vector<std::int32_t> v;
           for (int j = 0; j < 1000; ++j) v.push_back(j % 3 - 1);
           return v;
       }()},
      {-5, {}, {}},
      {0,
       [] {
           std::vector<std::int32_t> v(1000, 0);
           v[999] = 3;
           return v;
       }(),
       {}}},
     {{"n_full", 1},
      {"n_at_most_0", 2},
      {"first_use_of_bin", 1000},
      {"bins_hit", 1000},
      {"weight_zero", 333},
      {"weight_negative", 334},
      {"samples_past_n_nonzero", 1},
      {"back_to_back", 2},
      {"n_after_larger_n", 1},
      {"empty_after_nonempty", 1},
      {"hist_first_changed", 1},
      {"hist_last_changed", 1}}},
    // Bin 9 at 0, 4 and 21 (distances 4 and 17), bins 13 to 28 at 5 to 20, then bin 13 again 17
    // back, bin 28 3 back and bin 24 8 back; then one call of n = 1.
    {"distances_4_to_16_and_over_16",
     {{25,
       [] {
           std::vector<std::int32_t> v = {9, 10, 11, 12, 9};
           for (int b = 13; b <= 28; ++b) v.push_back(b);
           v.insert(v.end(), {9, 13, 28, 24});
           return v;
       }(),
       std::vector<std::int32_t>(25, 1)},
      {1, {0}, {1}}},
     {{"n_partial", 1},
      {"n_is_1", 1},
      {"first_use_of_bin", 21},
      {"same_bin_distance_3", 1},
      {"same_bin_distance_4_to_16", 2},
      {"same_bin_distance_over_16", 2},
      {"bins_hit", 21},
      {"back_to_back", 1},
      {"n_after_larger_n", 1},
      {"hist_first_changed", 1}}},
    // Bins 0 and 999 named and left as they were (weights that cancel, a weight of 0), then
    // changed: bin 0 from -1 to 0, bin 999 by the smallest weight.
    {"edge_bins_named_then_changed",
     {{3, {999, 999, 0}, {5, -5, 0}, {{0, 7}}}, {2, {999, 0}, {INT_MIN, 1}, {{0, -1}}}},
     {{"n_partial", 2}, {"n_power_of_two", 1},
      {"first_use_of_bin", 4},
      {"same_bin_distance_1", 1},
      {"bins_hit", 2},
      {"weight_zero", 1},
      {"weight_negative", 2},
      {"weight_min", 1},
      {"back_to_back", 1},
      {"n_after_larger_n", 1},
      {"hist_first_changed", 1},
      {"hist_last_changed", 1}}},
    {"one_sample_on_a_bin_starting_at_the_largest_value",
     {{1, {500}, {0}, {{500, INT_MAX}}}},
     {{"n_is_1", 1}, {"first_use_of_bin", 1}, {"bins_hit", 1}, {"weight_zero", 1}, {"hist_start_max", 1}}},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// coverage_case. Without it a failing case would be printed as raw bytes.
void PrintTo(const coverage_case& c, std::ostream* os) {
    *os << c.name;
}

class CoverageOfRecordings : public testing::TestWithParam<coverage_case> {};

TEST_P(CoverageOfRecordings, CountsEachPointAsBuilt) {
    temp_dir dir;
    const coverage_case& c = GetParam();
    const fs::path inputs = write_inputs(dir.path(), c.calls);
    const run_result r = run({VECTORS, "coverage", inputs.string(), "--json"});
    // Exit status 1 means that the recording was read but a goal was missed; 2 is kept for input
    // that is refused.
    EXPECT_EQ(r.exit_code, 1) << r.err;  // no small recording meets every goal
    EXPECT_EQ(r.err, "");
    unsigned long long calls = 0;
    const std::vector<parsed_point> points = parse_json(r.out, calls);
    EXPECT_EQ(calls, c.calls.size());
    // Must be an ASSERT: the loop indexes points and POINTS with the same k.
    ASSERT_EQ(points.size(), POINTS.size());
    for (std::size_t k = 0; k < points.size(); ++k) {
        const parsed_point& p = points[k];
        EXPECT_EQ(p.name, POINTS[k]);
        const auto expected = c.hits.find(p.name);
        // A point that the case does not list is expected to be 0, so an unforeseen hit fails as
        // much as a missing one.
        EXPECT_EQ(p.hits, expected == c.hits.end() ? 0 : expected->second) << p.name;
        // bins_hit has to reach all 1000 bins; a single hit is enough for the other points.
        EXPECT_EQ(p.goal, p.name == "bins_hit" ? 1000u : 1u) << p.name;
        EXPECT_EQ(p.covered, p.hits >= p.goal) << p.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Coverage, CoverageOfRecordings, testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CoverageTable, PointsHitsGoalsAndTheMissingOnes) {
    temp_dir dir;
    const fs::path inputs = write_inputs(dir.path(), {{1, {500}, {0}, {{500, INT_MAX}}}});
    const run_result r = run({VECTORS, "coverage", inputs.string()});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    const std::string expected_start = "coverage of histogram in " + inputs.string() +
                                       ": 1 call\n"
                                       "point                            hits   goal  covered\n"
                                       "n_at_most_0                         0      1  no\n"
                                       "n_is_1                              1      1  yes\n";
    EXPECT_EQ(r.out.substr(0, expected_start.size()), expected_start);
    EXPECT_NE(r.out.find("\nbins_hit                            1   1000  no\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\ncoverage: 23 points below the goal: n_at_most_0, n_partial, n_full, "
                         "n_power_of_two, same_bin_distance_1, same_bin_distance_2, same_bin_distance_3, "
                         "same_bin_distance_4_to_16, same_bin_distance_over_16, all_samples_one_bin, "
                         "bins_hit, weight_negative, weight_min, weight_max, sum_wraps_up, sum_wraps_down, "
                         "hist_start_min, samples_past_n_nonzero, back_to_back, n_after_larger_n, "
                         "empty_after_nonempty, hist_first_changed, hist_last_changed\n"),
              std::string::npos)
        << r.out;
}

TEST(CoverageTrouble, RefusedAsReplayRefuses) {
    temp_dir dir;
    // A feature value outside the bins, then files that disagree on their numbering.
    const fs::path inputs = write_inputs(dir.path(), {{1, {1000}, {0}}});
    // Bins are 0 to 999, and n = 1 makes the sample with feature 1000 one that counts.
    run_result r = run({VECTORS, "coverage", inputs.string()});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("transaction 0: "), std::string::npos) << r.err;
    // Replaces input_n.dat alone; the other three still number their transaction 0. The bad
    // feature value is still there, so this also shows that the numbering is reported before it.
    write_file(inputs / "input_n.dat", reference_transaction(1, {1}));
    r = run({VECTORS, "coverage", inputs.string()});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("input_n.dat:1: transaction numbered 1 does not match"), std::string::npos) << r.err;
    r = run({VECTORS, "coverage", (dir / "missing").string()});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
}

}  // namespace

namespace {

// Runs a program in <root>/work, beside the INPUT_VECTORS and C_OUT that it records into.
run_result record_in(const fs::path& root, const std::vector<std::string>& argv) {
    run_options options;
    // The child runs in <root>/work while the recording lands one level up, which is why the
    // callers look for <root>/INPUT_VECTORS afterwards.
    options.working_directory = make_run_layout(root);
    return run(argv, options);
}

class SuiteSeeds : public testing::TestWithParam<const char*> {};

TEST_P(SuiteSeeds, FiveCallsReachEveryGoal) {
    temp_dir dir;
    const run_result recorded = record_in(dir.path(), {RECORD_STIMULI, "--seed", GetParam(), "suite", "5"});
    // Stops here when recording failed, as there would be nothing meaningful to measure.
    ASSERT_EQ(recorded.exit_code, 0) << recorded.err;
    const run_result r = run({VECTORS, "coverage", (dir / "INPUT_VECTORS").string()});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\ncoverage: every goal met\n"), std::string::npos) << r.out;
}

// 0 and 4294967295 are the ends of the unsigned 32-bit range. The seeds are strings because they
// go straight into the command line; being all digits, they also fit into a test name.
INSTANTIATE_TEST_SUITE_P(Suite, SuiteSeeds, testing::Values("0", "1", "2718281828", "4294967295"),
                         [](const auto& info) { return std::string("seed_") + info.param; });

TEST(SuitePlan, FourCallsStopBeforeTheEmptyCall) {
    temp_dir dir;
    ASSERT_EQ(record_in(dir.path(), {RECORD_STIMULI, "suite", "4"}).exit_code, 0);
    const run_result r = run({VECTORS, "coverage", (dir / "INPUT_VECTORS").string()});
    EXPECT_EQ(r.exit_code, 1);
    // Two points that need an empty call are all that is missing, so the first four calls of the
    // suite meet the other goals between them and the fifth supplies the empty one.
    EXPECT_NE(r.out.find("\ncoverage: 2 points below the goal: n_at_most_0, empty_after_nonempty\n"),
              std::string::npos)
        << r.out;
}

// Recordings a and b share a seed but not a directory, so equal bytes also mean that nothing of
// the location gets into the file. The feature file stands for the recording in both comparisons.
TEST(SuiteSeedsData, SameSeedSameBytesOtherSeedOtherData) {
    temp_dir a, b, c;
    ASSERT_EQ(record_in(a.path(), {RECORD_STIMULI, "--seed", "9", "suite", "5"}).exit_code, 0);
    ASSERT_EQ(record_in(b.path(), {RECORD_STIMULI, "--seed", "9", "suite", "5"}).exit_code, 0);
    ASSERT_EQ(record_in(c.path(), {RECORD_STIMULI, "--seed", "10", "suite", "5"}).exit_code, 0);
    const std::string file = "INPUT_VECTORS/input_feature.dat";
    EXPECT_EQ(read_file(a / file), read_file(b / file));
    EXPECT_NE(read_file(a / file), read_file(c / file));
}

TEST(DriverRecording, MissesTheHazardsAndMostBins) {
    temp_dir dir;
    ASSERT_EQ(record_in(dir.path(), {TESTBENCH}).exit_code, 0);
    const run_result r = run({VECTORS, "coverage", (dir / "INPUT_VECTORS").string()});
    EXPECT_EQ(r.exit_code, 1);
    // feature[j] = 2j mod 1000: each even bin twice, 500 samples apart (bin 999 never);
    // weights (j + 2) mod 100.
    EXPECT_NE(r.out.find("\ncoverage: 22 points below the goal: n_at_most_0, n_is_1, n_partial, "
                         "n_power_of_two, same_bin_distance_1, same_bin_distance_2, same_bin_distance_3, "
                         "same_bin_distance_4_to_16, all_samples_one_bin, bins_hit, weight_negative, "
                         "weight_min, weight_max, sum_wraps_up, sum_wraps_down, hist_start_min, "
                         "hist_start_max, samples_past_n_nonzero, back_to_back, n_after_larger_n, "
                         "empty_after_nonempty, hist_last_changed\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\nbins_hit                          500   1000  no\n"), std::string::npos);
    EXPECT_NE(r.out.find("\nsame_bin_distance_over_16         500      1  yes\n"), std::string::npos);
}

}  // namespace
