// spmv's coverage points on calls made by hand, its stimulus classes (within the limits, each
// exercising what it names, "table" and "suite"), through spmv_support() as the tools reach it.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <string>
#include <vector>

#include "kernels/spmv/coverage.h"
#include "kernels/spmv/spmv_compute.h"
#include "kernels/spmv/stimuli.h"
#include "kernels/spmv/support.h"

namespace {

// Both the number of rows and the number of columns. Row and column indices run from 0 to N - 1,
// while row_delimiters has one element more, at index N, that closes the last row.
constexpr std::int32_t N = 494;
// The capacity of val and cols: a call may use fewer entries, and the rest then lie past the last
// delimiter.
constexpr std::int32_t NNZ = 1666;

// The order is part of the expectation: InTableOrderWithTheirGoals compares this list with the
// coverage's points index by index. The coverage cases also walk it, so a point added to the
// coverage needs its name here at the same place.
const std::vector<std::string> POINTS = {
    "row_empty",
    "row_of_one",
    "row_full",
    "row_all_nnz",
    "first_row_empty",
    "last_row_empty",
    "last_row_nonempty",
    "consecutive_empty_rows",
    "row_empty_after_nonempty",
    "no_entries",
    "last_row_ends_at_nnz",
    "entries_past_end_nonzero",
    "column_repeated_in_row",
    "columns_named",
    "product_wraps",
    "sum_wraps_up",
    "sum_wraps_down",
    "back_to_back",
    // From the declaration: out[0] and out[N - 1] left other than 0 by a call.
    "out_first_changed",
    "out_last_changed",
};

using entries = std::vector<std::pair<std::int32_t, std::int32_t>>;  // (column, value)

// A call whose rows named in `rows` hold those entries; every other row is empty, every other
// value 0.
kernel_values call_of(const std::map<int, entries>& rows, const std::map<int, std::int32_t>& vec = {}) {
    // The names below are handles on the call's own arrays, so writing through them fills the call
    // that is returned.
    kernel_values call(spmv_declaration());
    const auto val = call["val"], cols = call["cols"], row_delimiters = call["row_delimiters"];
    // Counts the entries placed so far over all rows, so entries lie packed in row order from
    // index 0.
    std::size_t j = 0;
    for (int r = 0; r < N; ++r) {
        // Written before the row's entries, so an empty row gets the same delimiter as the row
        // after it. With one entry in row 0 and three in row 2, the delimiters run 0, 1, 1, 4, 4
        // and so on.
        row_delimiters[static_cast<std::size_t>(r)] = static_cast<std::int32_t>(j);
        if (const auto row = rows.find(r); row != rows.end()) {
            for (const auto& [column, value] : row->second) {
                cols[j] = column;
                // The index moves on only here, after cols has used it, which keeps a column and
                // its value at the same position.
                val[j++] = value;
            }
        }
    }
    // The end of the last row, equal to the number of entries; without it row N - 1 would have no
    // end.
    row_delimiters[static_cast<std::size_t>(N)] = static_cast<std::int32_t>(j);
    // Without a vec argument the vector stays 0, so every product and every out is 0. That is why
    // cases that leave it out expect no hits on out_first_changed or out_last_changed.
    for (const auto& [c, value] : vec) call["vec"][static_cast<std::size_t>(c)] = value;
    return call;
}

// Every point's hits after the calls, by name.
std::map<std::string, std::uint64_t> hits_after(const std::vector<kernel_values>& calls) {
    // One coverage object takes all the calls in order. Points that relate a call to the one
    // before it, such as row_empty_after_nonempty, can only be hit that way.
    const auto coverage = spmv_support().coverage();
    for (const kernel_values& call : calls) {
        // A call built by hand outside the limits fails the test here but is still counted, so its
        // hits are reported as well.
        EXPECT_EQ(spmv_declaration().limits(call), std::nullopt);
        coverage->add(call);
    }
    std::map<std::string, std::uint64_t> hits;
    for (const coverage_point& p : coverage->points()) hits[std::string(p.name)] = p.hits;
    return hits;
}

struct coverage_case {
    const char* name;
    std::vector<kernel_values> (*calls)();
    // Points left out are expected to be exactly 0, so a case also fails on a hit that it doesn't
    // list.
    std::map<std::string, std::uint64_t> hits;  // every other point 0
};

const coverage_case COVERAGE_CASES[] = {
    {"RowOfOneAndARepeatedColumn",
     [] {
         // Three distinct columns are named, 3, 4 and 5. Only the second 4 in row 2 is a repeat,
         // and row 0 is the row of one.
         return std::vector{call_of({{0, {{3, 2}}}, {2, {{4, 1}, {4, 1}, {5, 1}}}})};
     },
     // Empty: row 1 and rows 3 to 493, of which rows 4 to 493 follow an empty row.
     {{"row_empty", 492},
      {"row_of_one", 1},
      {"last_row_empty", 1},
      {"consecutive_empty_rows", 490},
      {"column_repeated_in_row", 1},
      {"columns_named", 3}}},
    {"NoEntriesThenOneRowOfAll",
     [] {
         // With no entries, every index is past the end, so the single value at index 5 is what
         // hits entries_past_end_nonzero. The second call uses all 1666 positions and leaves none
         // past the end.
         kernel_values none = call_of({});
         none["val"][5] = 1;
         entries row;
         for (std::int32_t j = 0; j < NNZ; ++j) row.push_back({j % N, 1});
         return std::vector{none, call_of({{N - 1, row}})};
     },
     // The second call: rows 0 to 492 empty, the last holds 1666 entries of which 494 name a column
     // first.
     {{"row_empty", N + N - 1},
      {"row_full", 1},
      {"row_all_nnz", 1},
      {"first_row_empty", 2},
      {"last_row_empty", 1},
      {"last_row_nonempty", 1},
      {"consecutive_empty_rows", (N - 1) + (N - 2)},
      {"no_entries", 1},
      {"last_row_ends_at_nnz", 1},
      {"entries_past_end_nonzero", 1},
      {"column_repeated_in_row", NNZ - N},
      {"columns_named", N},
      {"back_to_back", 1}}},
    {"WrapsThenARowEmptied",
     [] {
         // Row 0: INT_MAX + 1 wraps up; row 1: INT_MIN * -1 wraps, then INT_MIN - 3 wraps down;
         // row 2: 65536 * 65536 wraps. The second call empties row 1.
         const std::map<int, std::int32_t> vec = {{0, 1}, {1, -1}, {2, -1}, {3, 65536}};
         // In row 1 the product wraps to INT_MIN without the sum wrapping; adding 3 * -1 then
         // takes the sum below INT_MIN, to 2147483645. Row 2's product is 2^32, which reduces to
         // 0.
         const entries row0 = {{0, INT_MAX}, {0, 1}}, row1 = {{1, INT_MIN}, {2, 3}}, row2 = {{3, 65536}};
         // Product wraps are two in the first call (rows 1 and 2) and one in the second (row 2),
         // so 3. The columns named stay at 4 because columns 0 and 3, named again by the second
         // call, count once over all calls.
         return std::vector{call_of({{0, row0}, {1, row1}, {2, row2}}, vec),
                            call_of({{0, row0}, {2, row2}}, vec)};
     },
     {{"row_empty", 491 + 492},
      {"row_of_one", 2},
      {"last_row_empty", 2},
      {"consecutive_empty_rows", 490 + 490},
      {"row_empty_after_nonempty", 1},
      {"column_repeated_in_row", 2},
      {"columns_named", 4},
      {"product_wraps", 3},
      {"sum_wraps_up", 2},
      {"sum_wraps_down", 1},
      {"back_to_back", 1},
      {"out_first_changed", 2}}},
    {"RowOfNEntriesMissingAColumnIsNotFull",
     [] {
         // The row has 494 entries but only 493 distinct columns: 0 to 492, then 0 again. It shows
         // that row_full depends on the distinct columns and not on the row's length.
         entries row;
         for (std::int32_t c = 0; c < N - 1; ++c) row.push_back({c, 1});
         row.push_back({0, 1});
         return std::vector{call_of({{0, row}})};
     },
     {{"row_empty", N - 1},
      {"last_row_empty", 1},
      {"consecutive_empty_rows", N - 2},
      {"column_repeated_in_row", 1},
      {"columns_named", N - 1}}},
    {"FirstAndLastRowsWithSums",
     [] { return std::vector{call_of({{0, {{1, -2}}}, {N - 1, {{0, 3}}}}, {{0, 5}, {1, 1}})}; },
     // out[0] = -2, out[N - 1] = 15; rows 1 to N - 2 empty.
     {{"row_empty", N - 2},
      {"row_of_one", 2},
      {"last_row_nonempty", 1},
      {"consecutive_empty_rows", N - 3},
      {"columns_named", 2},
      {"out_first_changed", 1},
      {"out_last_changed", 1}}},
    {"ColumnPastTheEndAloneCounts",
     [] {
         // The only entry has value 0 and ends the rows at index 1, so cols[1] is already past the
         // end. A nonzero column there counts even though its value is 0, and column 9 isn't
         // counted as named.
         kernel_values call = call_of({{0, {{7, 0}}}});
         call["cols"][1] = 9;
         return std::vector{call};
     },
     {{"row_empty", N - 1},
      {"row_of_one", 1},
      {"last_row_empty", 1},
      {"consecutive_empty_rows", N - 2},
      {"entries_past_end_nonzero", 1},
      {"columns_named", 1}}},
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const coverage_case& c, std::ostream* out) {
    *out << c.name;
}

class CoverageCases : public testing::TestWithParam<coverage_case> {};

TEST_P(CoverageCases, CountsEachPointAsBuilt) {
    // The function pointer is called here, inside the test, so the limits checks in hits_after are
    // reported against this case.
    const auto hits = hits_after(GetParam().calls());
    for (const std::string& point : POINTS) {
        const auto expected = GetParam().hits.find(point);
        // at() throws if the coverage has no point of that name, so a renamed point fails instead
        // of passing as 0.
        EXPECT_EQ(hits.at(point), expected == GetParam().hits.end() ? 0 : expected->second) << point;
    }
}

INSTANTIATE_TEST_SUITE_P(Spmv, CoverageCases, testing::ValuesIn(COVERAGE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SpmvCoveragePoints, InTableOrderWithTheirGoals) {
    const auto points = spmv_support().coverage()->points();
    ASSERT_EQ(points.size(), POINTS.size());
    for (std::size_t p = 0; p < POINTS.size(); ++p) {
        EXPECT_EQ(points[p].name, POINTS[p]);
        EXPECT_EQ(points[p].hits, 0u) << POINTS[p];
        // Every goal is a single hit except that of columns_named, which is met once each of the N
        // columns has been named.
        EXPECT_EQ(points[p].goal, POINTS[p] == "columns_named" ? static_cast<std::uint64_t>(N) : 1u)
            << POINTS[p];
    }
}

// call `call` of a class, through spmv_support() as a tool fills it.
kernel_values stimulus(std::string_view name, std::int32_t call, std::uint32_t seed) {
    kernel_values values(spmv_declaration());
    // An unknown class name fails the test here without stopping it, and the values are returned
    // all the same.
    EXPECT_TRUE(spmv_support().fill_stimulus(name, call, values, seed)) << name;
    return values;
}

// Read from spmv_support(), so a class added there is picked up by the EveryClass tests without a
// change here.
std::vector<std::string> class_names() {
    std::vector<std::string> names;
    for (const stimulus_class& c : spmv_support().classes) names.emplace_back(c.name);
    return names;
}

class EveryClass : public testing::TestWithParam<std::string> {};

TEST_P(EveryClass, WithinTheLimitsForEverySeed) {
    // The seeds include both ends of the 32-bit range, 0 and 4294967295.
    for (const std::uint32_t seed : {0u, 1u, 2u, 7u, 2718281828u, 4294967295u}) {
        for (std::int32_t call = 0; call < 4; ++call) {
            EXPECT_EQ(spmv_declaration().limits(stimulus(GetParam(), call, seed)), std::nullopt)
                << "seed " << seed << ", call " << call;
        }
    }
}

TEST_P(EveryClass, SameSeedSameValuesOtherSeedOrCallOtherValues) {
    EXPECT_TRUE(stimulus(GetParam(), 1, 9) == stimulus(GetParam(), 1, 9));
    // The default class is exempt: only repeatability is asked of it, not that another seed or
    // call changes its values.
    if (GetParam() != "default") {
        EXPECT_FALSE(stimulus(GetParam(), 1, 9) == stimulus(GetParam(), 1, 10));
        EXPECT_FALSE(stimulus(GetParam(), 1, 9) == stimulus(GetParam(), 2, 9));
    }
}

INSTANTIATE_TEST_SUITE_P(Spmv, EveryClass, testing::ValuesIn(class_names()),
                         [](const auto& info) { return info.param; });

// What each single-call class exercises, in coverage points: exact hits, or at least (`minimum`).
struct class_case {
    // Passed to fill_stimulus as the class to fill, so it must match a class name exactly; it
    // isn't a mere label as in coverage_case.
    const char* name;
    // Only the points listed are checked, unlike in coverage_case. A 0 here is therefore a check
    // of its own: diagonal, for example, must have no empty row.
    std::map<std::string, std::uint64_t> hits;
    bool minimum = false;
};

// The wrap class alone sets `minimum`: its counts are lower bounds, while those of the other
// classes must hold exactly under both seeds.
const class_case CLASS_CASES[] = {
    // 122 empty rows; row 247 full; rows 6, 14, ..., 486 name their column twice.
    {"default",
     {{"row_empty", 122},
      {"row_full", 1},
      {"column_repeated_in_row", 61},
      {"last_row_ends_at_nnz", 1},
      {"columns_named", N},
      {"product_wraps", 0}}},
    {"empty", {{"row_empty", N}, {"no_entries", 1}, {"entries_past_end_nonzero", 1}, {"columns_named", 0}}},
    {"diagonal", {{"row_of_one", N}, {"row_empty", 0}, {"columns_named", N}, {"column_repeated_in_row", 0}}},
    {"band", {{"row_empty", 0}, {"row_of_one", 0}, {"columns_named", N}, {"column_repeated_in_row", 0}}},
    {"one_row_full",
     {{"row_full", 1}, {"row_empty", N - 1}, {"column_repeated_in_row", 0}, {"columns_named", N}}},
    {"one_row_all",
     {{"row_all_nnz", 1},
      {"row_full", 1},
      {"row_empty", N - 1},
      {"last_row_ends_at_nnz", 1},
      {"column_repeated_in_row", NNZ - N}}},
    {"repeated_columns", {{"column_repeated_in_row", N}, {"row_empty", 0}}},
    {"wrap", {{"product_wraps", 100}, {"sum_wraps_up", 10}, {"sum_wraps_down", 10}}, true},
};

void PrintTo(const class_case& c, std::ostream* out) {
    *out << c.name;
}

class ClassCases : public testing::TestWithParam<class_case> {};

TEST_P(ClassCases, ExercisesWhatItNames) {
    for (const std::uint32_t seed : {0u, 5u}) {
        // A single call on fresh coverage, so the hits are those of the class itself and never
        // come from an earlier call.
        const auto hits = hits_after({stimulus(GetParam().name, 3, seed)});
        for (const auto& [point, expected] : GetParam().hits) {
            if (GetParam().minimum) {
                EXPECT_GE(hits.at(point), expected) << point << ", seed " << seed;
            } else {
                EXPECT_EQ(hits.at(point), expected) << point << ", seed " << seed;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Spmv, ClassCases, testing::ValuesIn(CLASS_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SpmvTableClass, CallKIsCallKOfTheKthClass) {
    const std::vector<std::string> names = class_names();
    const auto table = std::find(names.begin(), names.end(), "table");
    ASSERT_NE(table, names.end());
    // The classes that "table" cycles through are those listed before it, so their order in
    // spmv_support().classes decides which one each call gets.
    const std::vector<std::string> cycled(names.begin(), table);
    ASSERT_EQ(cycled.size(), 9u);
    // Eleven calls go past the nine classes: calls 9 and 10 come back to the first and second
    // class. The call number itself isn't reduced, so call 9 must equal call 9 of the first class,
    // not its call 0.
    for (std::int32_t k = 0; k < 11; ++k) {
        const std::string& name = cycled[static_cast<std::size_t>(k) % cycled.size()];
        EXPECT_TRUE(stimulus("table", k, 3) == stimulus(name, k, 3)) << "call " << k << " (" << name << ")";
    }
}

TEST(SpmvUnknownClass, Refused) {
    kernel_values values(spmv_declaration());
    // One letter more than the class "diagonal", so a lookup that accepted a matching prefix would
    // be noticed.
    EXPECT_FALSE(spmv_support().fill_stimulus("diagonals", 0, values, 0));
    EXPECT_FALSE(spmv_support().fill_stimulus("", 0, values, 0));
}

// The points that calls first to first + count - 1 of the suite leave short of their goal.
std::vector<std::string> missed_by_suite(std::int32_t first, std::int32_t count, std::uint32_t seed) {
    // The coverage is shared by the whole range, so a goal may be reached by several calls
    // together.
    const auto coverage = spmv_support().coverage();
    for (std::int32_t call = first; call < first + count; ++call)
        coverage->add(stimulus("suite", call, seed));
    std::vector<std::string> missed;
    for (const coverage_point& p : coverage->points()) {
        if (!p.covered()) missed.emplace_back(p.name);
    }
    return missed;
}

TEST(SpmvSuite, ReachesEveryGoalWhateverTheSeed) {
    const std::int32_t calls = spmv_support().suite_calls;
    ASSERT_EQ(calls, SPMV_SUITE_CALLS);
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        // Comparing with an empty list, and not just its size, makes a failure print the names of
        // the points that were missed.
        EXPECT_EQ(missed_by_suite(0, calls, seed), std::vector<std::string>{}) << "seed " << seed;
    }
    EXPECT_EQ(missed_by_suite(0, calls, 4294967295u), std::vector<std::string>{});
    // After its last call the plan starts again, with other data.
    EXPECT_EQ(missed_by_suite(calls, calls, 1), std::vector<std::string>{});
    // Both are the first call of a round of the plan, so equal values would mean that the second
    // round only repeats the first.
    EXPECT_FALSE(stimulus("suite", 0, 1) == stimulus("suite", calls, 1));
}

TEST(SpmvSuite, EveryCallOfThePlanIsNeeded) {
    const std::int32_t calls = spmv_support().suite_calls;
    for (std::int32_t left_out = 0; left_out < calls; ++left_out) {
        // Fresh coverage for each call left out. The others are added in their usual order, so the
        // neighbours of the missing call follow each other directly.
        const auto coverage = spmv_support().coverage();
        for (std::int32_t call = 0; call < calls; ++call) {
            if (call != left_out) coverage->add(stimulus("suite", call, 1));
        }
        const auto points = coverage->points();
        // At least one point must fall short of its goal; if all are still covered, the call left
        // out adds nothing to the plan under seed 1.
        EXPECT_FALSE(
            std::all_of(points.begin(), points.end(), [](const coverage_point& p) { return p.covered(); }))
            << "call " << left_out << " left out";
    }
}

// out is declared written only: the harness starts its memory with a pattern, which is sound
// because the function writes every element of it whatever it held. Every class's calls, out
// first filled with a pattern without a 0, come out as from zeros.
TEST_P(EveryClass, OutWrittenWholeWhateverItHeld) {
    const kernel_declaration& spmv = spmv_declaration();
    // The premise of the test: if out were also read, its starting contents would matter and the
    // two runs could rightly differ.
    ASSERT_EQ(spmv.port_named("out")->direction, port_direction::out);
    for (std::int32_t call = 0; call < 3; ++call) {
        kernel_values from_zeros = stimulus(GetParam(), call, 4);
        // Copied before the pattern goes in, so the two sets of values differ in out alone.
        kernel_values from_pattern = from_zeros;
        // Each call starts from another word. The arithmetic is unsigned, so it wraps modulo 2^32
        // and is well defined.
        std::uint32_t word = 0x9e3779b9u * static_cast<std::uint32_t>(call + 1);
        for (std::int32_t& v : from_pattern["out"]) {
            word = word * 1664525u + 1013904223u;
            // Setting the lowest bit makes each stored word odd and so never 0; an element that
            // compute skipped would then differ from the run that began with zeros. The
            // generator's own state keeps its lowest bit as it was.
            v = static_cast<std::int32_t>(word | 1);
        }
        spmv.compute(from_zeros);
        spmv.compute(from_pattern);
        // All ports are compared, not just out, so the inputs must also be the same after both
        // runs.
        EXPECT_TRUE(from_pattern == from_zeros) << "call " << call;
    }
}

TEST(SpmvDefaultTestCase, IsTheClassDefault) {
    kernel_values values(spmv_declaration());
    // Ties the two ways to the default data together: this function and the class "default" at
    // call 0 with seed 0 must fill every port alike.
    spmv_support().default_test_case(values);
    EXPECT_TRUE(values == stimulus("default", 0, 0));
}

}  // namespace
