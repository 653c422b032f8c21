// The rule by which diff and compare take a file's values: its kernel port's type and rule, from
// the file's name, or the one given for a file that is no port's.

#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "vectors/commands.h"

namespace typed_kernel {
#define KERNEL_DEF "tests/recording/declarations/typed.def"
#include "recording/kernel_table.h"
}  // namespace typed_kernel

namespace shaped_kernel {
#define KERNEL_DEF "tests/recording/declarations/shaped.def"
#include "recording/kernel_table.h"
}  // namespace shaped_kernel

// The program's own (vectors/main.cpp), which diff's commands report through; diff_files, tested
// here, reports nothing itself.
void report_problem(const std::string& message) {
    ADD_FAILURE() << "reported: " << message;
}

namespace {

TEST(RuleOfFile, ThePortsTypeAndRuleOrTheOneGiven) {
    const kernel_declaration typed{"typed", typed_kernel::PORTS, typed_kernel::RESULT, nullptr, nullptr};
    const kernel_declaration* kernels[] = {&typed};
    const value_rule other{element_type::uint16, {compare_kind::abs, 0.5}};
    const struct {
        const char* file;
        element_type type;
        compare_kind kind;
        double amount;
    } cases[] = {
        {"output_sums.dat", element_type::float32, compare_kind::ulp, 4},
        {"output_totals.dat", element_type::float64, compare_kind::rel, 1e-9},
        {"input_weights.dat", element_type::float64, compare_kind::exact, 0},
        {"input_samples.dat", element_type::uint8, compare_kind::exact, 0},
        {"input_scale.dat", element_type::int64, compare_kind::exact, 0},
        {"output_status.dat", element_type::int32, compare_kind::exact, 0},
        {"output_weights.dat", element_type::uint16, compare_kind::abs, 0.5},  // an input's name, no file of it
        {"sums.dat", element_type::uint16, compare_kind::abs, 0.5},
    };
    for (const auto& c : cases) {
        const value_rule rule = rule_of_file(kernels, c.file, other);
        EXPECT_EQ(rule.type, c.type) << c.file;
        EXPECT_EQ(rule.compare.kind, c.kind) << c.file;
        EXPECT_EQ(rule.compare.amount, c.amount) << c.file;
    }
}

// A file of a port of several dimensions names each differing value by its indices, row-major,
// whatever its type; one of one dimension by its position, as always.
TEST(RuleOfFile, ValuesOfAShapedPortNamedByTheirIndices) {
    const kernel_declaration shaped{"shaped", shaped_kernel::PORTS, shaped_kernel::RESULT, nullptr, nullptr};
    const kernel_declaration* kernels[] = {&shaped};
    const value_rule cube = rule_of_file(kernels, "output_cube.dat", {});
    EXPECT_EQ(cube.port, "cube");
    EXPECT_EQ(cube.dimensions, (array_dimensions{2, 3, 4}));
    const value_rule prod = rule_of_file(kernels, "output_prod.dat", {});
    EXPECT_EQ(prod.type, element_type::float64);
    const value_rule line = rule_of_file(kernels, "input_line.dat", {});

    temp_dir dir;
    const auto differences = [&](const std::string& expected, const std::string& actual, const value_rule& rule) {
        write_file(dir / "e.dat", expected);
        write_file(dir / "a.dat", actual);
        std::string shown;
        const diff_outcome outcome = diff_files((dir / "e.dat").string(), (dir / "a.dat").string(), 0,
                                                [&](const std::string& text) { shown += text + "\n"; }, rule);
        EXPECT_EQ(outcome.status, DIFFERENT) << outcome.trouble;
        return shown;
    };
    std::vector<std::int32_t> counting(24);
    for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<std::int32_t>(i);
    std::vector<std::int32_t> changed = counting;
    changed[4] = -4;
    changed[23] = 99;
    EXPECT_EQ(differences(reference_transaction(0, counting), reference_transaction(0, changed), cube),
              "transaction 0, cube(0, 1, 0): expected 4 (0x00000004), actual -4 (0xfffffffffffffffc)\n"
              "transaction 0, cube(1, 2, 3): expected 23 (0x00000017), actual 99 (0x00000063)\n");

    const auto doubles = [](const char* at_13) {
        std::string text = "[[transaction]] 0\n";
        for (int i = 0; i < 15; ++i) text += i == 13 ? std::string(at_13) + "\n" : "0x4029000000000000\n";
        return text + "[[/transaction]]\n";
    };
    EXPECT_EQ(differences(doubles("0x4029000000000000"), doubles("0x4029000000000001"), prod),
              "transaction 0, prod(2, 3): expected 12.5 (0x4029000000000000), actual 12.500000000000002 "
              "(0x4029000000000001) (1 ulp; compared exactly)\n");

    EXPECT_EQ(differences(reference_transaction(0, {1, 2, 3, 4}), reference_transaction(0, {1, 2, 3, 5}), line),
              "transaction 0, value 3: expected 4 (0x00000004), actual 5 (0x00000005)\n");
}

// Files of doubles, of values of 8 and 16 digits so that the two files' transactions stand at
// different offsets: transaction t holds t % 4 values.
std::string double_file(int transactions, const std::function<std::string(int, int)>& value) {
    std::string text;
    for (int t = 0; t < transactions; ++t) {
        text += "[[transaction]] " + std::to_string(t) + "\n";
        for (int k = 0; k < t % 4; ++k) text += value(t, k) + "\n";
        text += "[[/transaction]]\n";
    }
    return text;
}

std::string some_double(int t, int k) {
    const char* words[] = {"0x4029000000000000", "0x00000000", "0xc0f0000000000010", "0x00000001", "0x8000000000000000"};
    return words[(t + k) % 5];
}

// The same, one unit in the last place up wherever the value allows (0x00000000 stays, -0 too).
std::string one_ulp_up(int t, int k) {
    const std::string w = some_double(t, k);
    return w == "0x4029000000000000" ? "0x4029000000000001" : w == "0xc0f0000000000010" ? "0xc0f0000000000011" : w;
}

std::string two_ulp_up_at_every_third(int t, int k) {
    return (t + k) % 3 == 0 && some_double(t, k) == "0x4029000000000000" ? "0x4029000000000002" : one_ulp_up(t, k);
}

struct piece_case {
    const char* name;
    std::string expected, actual;
    value_rule rule;
    const char* shown;  // the texts spelled out with a show limit of 10, or nullptr to compare with one thread
};

std::ostream& operator<<(std::ostream& out, const piece_case& c) {
    return out << c.name;
}

const value_rule ULP_1{element_type::float64, {compare_kind::ulp, 1}};

std::string without_line(std::string text, std::size_t line) {
    std::size_t at = 0;
    for (std::size_t l = 1; l < line; ++l) at = text.find('\n', at) + 1;
    return text.erase(at, text.find('\n', at) + 1 - at);
}

std::string with_line(std::string text, std::size_t line, const std::string& inserted) {
    std::size_t at = 0;
    for (std::size_t l = 1; l < line; ++l) at = text.find('\n', at) + 1;
    return text.insert(at, inserted + "\n");
}

std::vector<piece_case> piece_cases() {
    const std::string base = double_file(40, some_double);
    std::string int32_e, int32_a, long_e, long_a;
    for (int t = 0; t < 30; ++t) {
        std::vector<std::int32_t> e{t, -t, t * 1000}, a = e;
        if (t % 7 == 3) a[1] = t * 1000;
        int32_e += reference_transaction(t, e);
        int32_a += reference_transaction(t, a);
    }
    // A transaction too large to be compared within a piece, between two ordinary ones.
    std::vector<std::int32_t> many(16400, 5), changed = many;
    changed[16399] = 6;
    long_e = reference_transaction(0, {1}) + reference_transaction(1, many) + reference_transaction(2, {1, 2});
    long_a = reference_transaction(0, {1}) + reference_transaction(1, changed) + reference_transaction(2, {1, 3});
    return {
        {"WithinTheTolerance", base, double_file(40, one_ulp_up), ULP_1, "equal: 40 transactions\n"},
        {"BeyondTheToleranceHereAndThere", base, double_file(40, two_ulp_up_at_every_third), ULP_1, nullptr},
        {"ExactRuleOnValuesOneUlpApart", base, double_file(40, one_ulp_up), {element_type::float64, {}}, nullptr},
        {"ActualShorter", base, double_file(25, one_ulp_up), ULP_1, "expected 40 transactions, actual 25\n1 difference\n"},
        {"ActualLonger", base, double_file(55, some_double), ULP_1, "expected 40 transactions, actual 55\n1 difference\n"},
        // Transaction 9 (lines 31 to 33) taken out: every place after it differs.
        {"TransactionMissingInTheMiddle", base, without_line(without_line(without_line(base, 31), 31), 31), ULP_1,
         nullptr},
        {"ValueMissingInTheMiddle", base, without_line(base, 40), ULP_1, nullptr},
        {"NumberingDiffers", base, [&] { std::string a = base; a.replace(a.find("] 20\n"), 5, "] 21\n"); return a; }(),
         ULP_1, "transaction 20: expected number 20, actual number 21\n1 difference\n"},
        {"MalformedLineInTheActualMiddle", base, with_line(base, 60, "0x12"), ULP_1, nullptr},
        {"MalformedLineInTheExpectedMiddle", with_line(base, 60, "garbage"), base, ULP_1, nullptr},
        // A header line inside a transaction: counted as one, it must not pair the pieces wrongly.
        {"HeaderInsideATransactionOfTheActual", base, with_line(base, 39, "[[transaction]] 99"), ULP_1, nullptr},
        {"HeaderInsideATransactionOfTheExpected", with_line(base, 39, "[[transaction]] 99"), base, ULP_1, nullptr},
        {"ActualCutInALine", base, base.substr(0, base.size() / 2 + 7), ULP_1, nullptr},
        {"ActualEmpty", base, "", ULP_1, "expected 40 transactions, actual 0\n1 difference\n"},
        {"GarbageBeforeTheFirstHeader", "junk\n" + base, base, ULP_1, nullptr},
        {"Int32ValuesExactly", int32_e, int32_a, {}, nullptr},
        {"TransactionLargerThanAPieceHolds", long_e, long_a, {},
         "transaction 1, value 16399: expected 5 (0x00000005), actual 6 (0x00000006)\n"
         "transaction 2, value 1: expected 2 (0x00000002), actual 3 (0x00000003)\n2 differences\n"},
    };
}

struct diff_result {
    int status;
    std::uint64_t differences, transactions;
    std::string trouble, shown;
    bool operator==(const diff_result&) const = default;
};

std::ostream& operator<<(std::ostream& out, const diff_result& r) {
    return out << "status " << r.status << ", " << r.differences << " differences, " << r.transactions
               << " transactions, trouble '" << r.trouble << "', shown:\n" << r.shown;
}

class PairsCutAnywhere : public testing::TestWithParam<piece_case> {};

// Files compared in pieces on several threads, cut at any size, give what one thread gives: the
// same differences in the same order, counted alike, and the same trouble named at the same line.
TEST_P(PairsCutAnywhere, CompareAsOneThreadDoes) {
    const piece_case& c = GetParam();
    temp_dir dir;
    const std::string e = (dir / "e.dat").string(), a = (dir / "a.dat").string();
    write_file(e, c.expected);
    write_file(a, c.actual);
    for (const std::uint64_t limit : {10, 3}) {
        const auto diff = [&](const chunk_options& chunks) {
            diff_result r{};
            const diff_outcome o =
                diff_files(e, a, limit, [&](const std::string& text) { r.shown += text + "\n"; }, c.rule, chunks);
            r.status = o.status;
            r.differences = o.differences;
            r.transactions = o.transactions;
            r.trouble = o.trouble;
            return r;
        };
        const diff_result alone = diff(chunk_options{1, 4 * 1024 * 1024, 0});
        if (c.shown != nullptr && limit == 10) {
            std::string text = alone.shown;
            text += alone.status == SAME ? "equal: " + plural(alone.transactions, "transaction") + "\n"
                                         : plural(alone.differences, "difference") + "\n";
            EXPECT_EQ(text, c.shown);
        }
        // Pieces of about two lines, of a few lines, and a third of the file.
        for (const std::uint64_t chunk : {std::uint64_t{37}, std::uint64_t{101}, c.expected.size() / 3 + 1}) {
            EXPECT_EQ(diff(chunk_options{3, chunk, 0}), alone) << "chunks of " << chunk << " bytes, limit " << limit;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Diff, PairsCutAnywhere, testing::ValuesIn(piece_cases()), printed_name());

}  // namespace
