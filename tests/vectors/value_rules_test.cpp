// The rule by which diff and compare take a file's values: its kernel port's type and rule, from
// the file's name, or the one given for a file that is no port's.

#include <gtest/gtest.h>

#include "vectors/commands.h"

namespace typed_kernel {
#define KERNEL_DEF "tests/recording/declarations/typed.def"
#include "recording/kernel_table.h"
}  // namespace typed_kernel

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

}  // namespace
