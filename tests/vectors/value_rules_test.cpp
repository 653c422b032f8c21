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

}  // namespace
