// The spmv computation on small matrices made by hand, its limits, its declaration, and the test
// bench's default test case against the rule that its header documents.

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <functional>
#include <map>
#include <vector>

#include "kernels/spmv/spmv_compute.h"
#include "kernels/spmv/test_case.h"

namespace {

// Checks the sparse product computed by spmv_compute, the limits it enforces and the data its test
// bench feeds it. Handmade matrices go through two parameterized suites: accepted ones compare the
// whole output, refused ones compare the message and confirm that the output stays as it was. The
// refused ones also go through the declaration's own limits function, which has to give the same
// text. The last tests rebuild the default test case independently and compare it, and its
// outputs, with what the kernel's code produces.
constexpr std::int32_t N = 494;
constexpr std::int32_t NNZ = 1666;

// The {} initializers zero everything, so a default object is already a valid matrix without
// entries: all its delimiters are 0. The limit cases start from that state and change only what
// they break.
struct arrays {
    std::array<std::int32_t, NNZ> val{};
    std::array<std::int32_t, NNZ> cols{};
    std::array<std::int32_t, N + 1> row_delimiters{};
    std::array<std::int32_t, N> vec{};
    std::array<std::int32_t, N> out{};
};

// One (column, value) entry of a row.
using entries = std::vector<std::pair<std::int32_t, std::int32_t>>;

// A matrix whose rows named in `rows` hold those entries, in order; every other row is empty.
arrays matrix(const std::map<int, entries>& rows, const std::map<int, std::int32_t>& vec = {}) {
    // Entries are written without a bounds check, so a case may give at most NNZ of them, and its
    // columns for vec must lie in 0 to N - 1. A row key outside that range would be ignored, as
    // the loop looks up only real rows.
    arrays a;
    std::int32_t j = 0;
    for (int r = 0; r < N; ++r) {
        // Written before the row's entries are added, so an empty row gets the same start as the
        // row after it. With one entry in row 0, two in row 2 and one in row 493, the delimiters
        // are 0, 1, 1, then 3 up to index 493, and 4 at index 494.
        a.row_delimiters[static_cast<std::size_t>(r)] = j;
        if (const auto row = rows.find(r); row != rows.end()) {
            for (const auto& [column, value] : row->second) {
                a.cols[static_cast<std::size_t>(j)] = column;
                a.val[static_cast<std::size_t>(j++)] = value;
            }
        }
    }
    // Closes row 493, whose end has no following row to set it.
    a.row_delimiters[N] = j;
    for (const auto& [c, value] : vec) a.vec[static_cast<std::size_t>(c)] = value;
    return a;
}

struct compute_case {
    const char* name;
    std::function<arrays()> setup;
    std::map<int, std::int32_t> out;  // every other row gives 0
};

const compute_case COMPUTE_CASES[] = {
    {"AllRowsEmpty",
     [] {
         // vec is nonzero here, so the zeros expected in out come from the rows being empty and
         // not from a zero vector.
         return matrix({}, {{0, 5}, {493, 7}});
     },
     {}},
    {"EmptyRowsBetweenRows",
     [] {
         // Row 0 gives 3 * 4 = 12, row 2 gives 2 * 10 - 5 * 1 = 15, and row 493 gives -1 * 8 = -8.
         return matrix({{0, {{1, 3}}}, {2, {{0, 2}, {2, -5}}}, {493, {{493, -1}}}},
                       {{0, 10}, {1, 4}, {2, 1}, {493, 8}});
     },
     {{0, 12}, {2, 15}, {493, -8}}},
    {"RepeatedColumnAddsEachEntry",
     [] {
         // Column 5 appears twice and both entries count: 3 * -2 + 1 * 100 + 4 * -2 = 86. Keeping
         // only the last of them would give 92, only the first 94.
         return matrix({{4, {{5, 3}, {6, 1}, {5, 4}}}}, {{5, -2}, {6, 100}});
     },
     {{4, 86}}},
    {"ProductsWrap",
     [] {
         return matrix({{0, {{0, 65536}}}, {1, {{0, INT_MAX}}}, {2, {{1, INT_MIN}}}, {3, {{2, -65536}}}},
                       {{0, 65536}, {1, -1}, {2, 65537}});
     },
     // 2^32 wraps to 0; (2^31 - 1) * 2^16 to -2^16; -(-2^31) to -2^31; -2^16 * (2^16 + 1) to -2^16.
     {{0, 0}, {1, -65536}, {2, INT_MIN}, {3, -65536}}},
    {"SumsWrapUpAndDown",
     [] {
         // Row 2 climbs past INT_MAX and comes back to it. A sum that saturated would end at
         // INT_MAX - 1 instead, so this row tells wrapping from clamping.
         return matrix({{0, {{2, INT_MAX}, {3, 1}}},
                        {1, {{2, INT_MIN}, {3, -1}}},
                        {2, {{2, INT_MAX}, {3, 1}, {3, -1}}}},
                       {{2, 1}, {3, 1}});
     },
     {{0, INT_MIN}, {1, INT_MAX}, {2, INT_MAX}}},
    {"OneRowHoldsAllEntries",
     [] {
         entries row;
         // 1666 is 3 * 494 + 184, so the columns run through the full range three times and then
         // stop at 183.
         for (std::int32_t j = 0; j < NNZ; ++j) row.push_back({j % N, 1});
         arrays a = matrix({{N - 1, row}});
         for (std::int32_t c = 0; c < N; ++c) a.vec[static_cast<std::size_t>(c)] = c;
         return a;
     },
     // Columns 0 to 493 three times, then 0 to 183: 3 * (493 * 494 / 2) + 183 * 184 / 2.
     {{N - 1, 382149}}},
    {"EntriesPastTheLastRowUnread",
     [] {
         arrays a = matrix({{0, {{0, 2}}}}, {{0, 21}, {1, 1000}});
         // Row 0 ends at entry 1, so this entry belongs to no row. Its column would index before
         // vec if it were read, and the limits must not object to it either, since the test
         // expects no violation.
         a.val[1] = 99, a.cols[1] = -7;
         // The very last slot names a valid column, so reading it would not fail but would add 5 *
         // 1000 to a sum.
         a.val[NNZ - 1] = 5, a.cols[NNZ - 1] = 1;
         return a;
     },
     {{0, 42}}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// compute_case. Without it a failing case would be shown as raw bytes.
void PrintTo(const compute_case& c, std::ostream* out) {
    *out << c.name;
}

class ComputeCases : public testing::TestWithParam<compute_case> {};

TEST_P(ComputeCases, EveryRowMatchesExpectation) {
    const compute_case& c = GetParam();
    arrays a = c.setup();
    a.out.fill(77);  // out is written whole, whatever it held
    std::array<std::int32_t, N> expected{};
    for (const auto& [row, value] : c.out) expected[static_cast<std::size_t>(row)] = value;
    // An empty optional means that the call was accepted and computed.
    EXPECT_FALSE(spmv_compute(a.val, a.cols, a.row_delimiters, a.vec, a.out).has_value());
    EXPECT_EQ(a.out, expected);
}

INSTANTIATE_TEST_SUITE_P(Spmv, ComputeCases, testing::ValuesIn(COMPUTE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

struct limit_case {
    const char* name;
    std::function<void(arrays&)> break_limits;  // applied to a matrix of no entries
    const char* message;
};

// row_delimiters from `first` on set to value.
void delimiters_from(arrays& a, int first, std::int32_t value) {
    // The range runs through index N inclusive. Raising just one delimiter would leave zeros
    // behind it, which would count as a decrease and add a second violation to the case.
    for (int i = first; i <= N; ++i) a.row_delimiters[static_cast<std::size_t>(i)] = value;
}

const limit_case LIMIT_CASES[] = {
    {"FirstDelimiterNotZero", [](arrays& a) { delimiters_from(a, 0, 3); }, "row_delimiters[0] is 3, not 0"},
    {"DelimiterDecreases",
     [](arrays& a) {
         // Only index 17 dips: the delimiters from 18 on stay at 41, so the step from 17 to 18
         // rises again and there is a single violation.
         delimiters_from(a, 16, 41);
         a.row_delimiters[17] = 40;
     },
     "row_delimiters[17] is 40, below row_delimiters[16] (41)"},
    {"NegativeDelimiter", [](arrays& a) { a.row_delimiters[1] = -1; },
     "row_delimiters[1] is -1, below row_delimiters[0] (0)"},
    {"LastDelimiterAboveNnz", [](arrays& a) { a.row_delimiters[N] = NNZ + 1; },
     "row_delimiters[494] is 1667, above NNZ (1666)"},
    {"FirstDelimiterAboveNnzNamed", [](arrays& a) { delimiters_from(a, 100, INT_MAX); },
     "row_delimiters[100] is 2147483647, above NNZ (1666)"},
    {"AboveNnzBeforeALaterDecrease",
     [](arrays& a) {
         // Index 5 is above NNZ and index 6 is below index 5. The lower index has to be reported,
         // so the two kinds of delimiter check go together index by index, not one kind after the
         // other.
         delimiters_from(a, 5, 2000);
         a.row_delimiters[6] = 10;
     },
     "row_delimiters[5] is 2000, above NNZ (1666)"},
    {"ColumnEqualToN",
     [](arrays& a) {
         // Row 0 then holds entries 0 to 12, which makes the bad column the last entry in use.
         delimiters_from(a, 1, 13);
         a.cols[12] = N;
     },
     "cols[12] is 494, which names no column (columns are 0 to 493)"},
    {"SmallestColumnOnFirstEntry",
     [](arrays& a) {
         // Only the final delimiter becomes 1, so entry 0 belongs to row 493 and the rows before
         // it are empty.
         delimiters_from(a, N, 1);
         a.cols[0] = INT_MIN;
     },
     "cols[0] is -2147483648, which names no column (columns are 0 to 493)"},
    {"DelimitersBeforeColumns",
     [](arrays& a) {
         // Both the delimiters and column 0 are wrong here, and the delimiter has to be the one
         // named.
         delimiters_from(a, 2, 1);
         a.row_delimiters[1] = 2;
         a.cols[0] = -1;
     },
     "row_delimiters[2] is 1, below row_delimiters[1] (2)"},
};

void PrintTo(const limit_case& c, std::ostream* out) {
    *out << c.name;
}

class LimitCases : public testing::TestWithParam<limit_case> {};

TEST_P(LimitCases, RefusedWithTheFirstViolationAndOutUnchanged) {
    arrays a;
    GetParam().break_limits(a);
    a.out.fill(5);
    const auto before = a.out;
    const auto violation = spmv_compute(a.val, a.cols, a.row_delimiters, a.vec, a.out);
    // Must stop the test on failure, because the next line dereferences the optional.
    ASSERT_TRUE(violation.has_value());
    EXPECT_EQ(describe(*violation), GetParam().message);
    EXPECT_EQ(a.out, before);

    // The same broken matrix, now through the declaration. Only these two ports are copied, as the
    // expected messages concern nothing else.
    kernel_values call(spmv_declaration());
    std::copy(a.cols.begin(), a.cols.end(), call["cols"].begin());
    std::copy(a.row_delimiters.begin(), a.row_delimiters.end(), call["row_delimiters"].begin());
    EXPECT_EQ(spmv_declaration().limits(call), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Spmv, LimitCases, testing::ValuesIn(LIMIT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SpmvLimitsAtTheEdges, EveryEntryInUseAndColumnsAtBothEndsAccepted) {
    arrays a;
    // Row 0 takes all 1666 entries and the other rows are empty; the columns then alternate
    // between 0 and 493.
    delimiters_from(a, 1, NNZ);
    for (std::int32_t j = 0; j < NNZ; ++j) a.cols[static_cast<std::size_t>(j)] = j % 2 ? N - 1 : 0;
    EXPECT_FALSE(find_spmv_violation(a.cols, a.row_delimiters).has_value());
    // Columns past row_delimiters[N] are not in use: any value goes.
    delimiters_from(a, 1, NNZ - 1);
    a.cols[NNZ - 1] = -1;
    EXPECT_FALSE(find_spmv_violation(a.cols, a.row_delimiters).has_value());
}

TEST(SpmvDeclaration, PortsInCallOrderWithoutResult) {
    const kernel_declaration& spmv = spmv_declaration();
    EXPECT_EQ(spmv.name, "spmv");
    EXPECT_FALSE(spmv.returns_value());
    struct expected_port {
        std::string_view name;
        port_direction direction;
        std::size_t length;
    };
    const expected_port expected[] = {{"val", port_direction::in, NNZ},
                                      {"cols", port_direction::in, NNZ},
                                      {"row_delimiters", port_direction::in, N + 1},
                                      {"vec", port_direction::in, N},
                                      {"out", port_direction::out, N}};
    // An assertion, not an expectation, since the loop indexes ports by the expected count.
    ASSERT_EQ(spmv.ports.size(), std::size(expected));
    for (std::size_t p = 0; p < std::size(expected); ++p) {
        EXPECT_EQ(spmv.ports[p].name, expected[p].name);
        EXPECT_EQ(spmv.ports[p].direction, expected[p].direction) << expected[p].name;
        EXPECT_EQ(spmv.ports[p].shape, port_shape::array) << expected[p].name;
        EXPECT_EQ(spmv.ports[p].length, expected[p].length) << expected[p].name;
    }
}

// The default test case as its header describes it, built here row by row in a way of its own.
struct documented_case {
    std::vector<std::int32_t> val, cols, row_delimiters, vec;
};

documented_case documented_test_case() {
    documented_case d;
    std::vector<std::vector<std::int32_t>> rows(N);
    for (int r = 0; r < N; ++r) {
        // Has to come before the test for empty rows: 247 % 4 is 3, so the full row would
        // otherwise be skipped.
        if (r == 247) {
            for (int c = 0; c < N; ++c) rows[static_cast<std::size_t>(r)].push_back(c);
            continue;
        }
        if (r % 4 == 3) continue;
        for (const int c : {r - 1, r, r + 1}) {
            if (0 <= c && c < N) rows[static_cast<std::size_t>(r)].push_back(c);
        }
        // Names the diagonal column a second time, so row 6 holds 5, 6, 7, 6. Such rows have r % 4
        // equal to 2 and are thus not among the empty ones.
        if (r % 8 == 6) rows[static_cast<std::size_t>(r)].push_back(r);
    }
    d.row_delimiters.push_back(0);
    for (const auto& row : rows) {
        d.cols.insert(d.cols.end(), row.begin(), row.end());
        // The running entry count closes each row, and an empty row repeats it: the list starts 0,
        // 2, 5, 8, 8, 11, 14, 18.
        d.row_delimiters.push_back(static_cast<std::int32_t>(d.cols.size()));
    }
    const std::int32_t cycle[9] = {1, 2, -3, 4, 5, -6, 7, 8, -9};
    for (std::size_t j = 0; j < d.cols.size(); ++j) d.val.push_back(cycle[j % 9]);
    // Values cycle from -6 to 6, so vec[6] is 0, vec[12] is 6 and vec[13] is -6 again.
    for (int c = 0; c < N; ++c) d.vec.push_back(c % 13 - 6);
    return d;
}

std::vector<std::int32_t> values_of(const kernel_values& call, std::string_view port) {
    return {call[port].begin(), call[port].end()};
}

TEST(SpmvDefaultTestCase, FollowsItsDocumentedRule) {
    const documented_case d = documented_test_case();
    ASSERT_EQ(d.cols.size(), static_cast<std::size_t>(NNZ));  // the rule fills every entry
    kernel_values call(spmv_declaration());
    fill_spmv_test_case(call);
    EXPECT_EQ(values_of(call, "val"), d.val);
    EXPECT_EQ(values_of(call, "cols"), d.cols);
    EXPECT_EQ(values_of(call, "row_delimiters"), d.row_delimiters);
    EXPECT_EQ(values_of(call, "vec"), d.vec);
    EXPECT_EQ(spmv_declaration().limits(call), std::nullopt);
}

// Its outputs, summed here in 64 bits (no wrap at these values) over the documented rule, through
// the declaration's compute as a tool calls it.
TEST(SpmvDefaultTestCase, OutputsMatchAnIndependentSum) {
    const documented_case d = documented_test_case();
    std::vector<std::int32_t> expected;
    for (int r = 0; r < N; ++r) {
        std::int64_t sum = 0;
        for (auto j = d.row_delimiters[static_cast<std::size_t>(r)];
             j < d.row_delimiters[static_cast<std::size_t>(r) + 1]; ++j) {
            // Widened before multiplying. A row has at most 494 products of magnitude at most 9 *
            // 6, so a sum stays within 26676 and the later narrowing loses nothing.
            sum += static_cast<std::int64_t>(d.val[static_cast<std::size_t>(j)]) *
                   d.vec[static_cast<std::size_t>(d.cols[static_cast<std::size_t>(j)])];
        }
        expected.push_back(static_cast<std::int32_t>(sum));
    }
    kernel_values call(spmv_declaration());
    fill_spmv_test_case(call);
    spmv_declaration().compute(call);
    EXPECT_EQ(values_of(call, "out"), expected);
    // A few rows by hand: row 0 names columns 0, 1 with values 1, 2 (vec -6, -5); row 3 is
    // empty; row 6 names 5, 6, 7, 6 at entries 14 to 17 (values -6, 7, 8, -9; vec -1, 0, 1, 0).
    EXPECT_EQ(expected[0], -16);
    EXPECT_EQ(expected[3], 0);
    EXPECT_EQ(expected[6], 14);
}

}  // namespace
