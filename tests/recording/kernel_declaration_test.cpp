// Which two kernels record a file of one name, as the registry checks it at build time: the same
// port read by both (input_P.dat), or the same port or result written by both (output_P.dat).

#include <gtest/gtest.h>

#include "recording/kernel_declaration.h"

namespace {

constexpr kernel_port IN_A[] = {{"a", port_direction::in, port_shape::array, 4}};
constexpr kernel_port OUT_A[] = {{"a", port_direction::out, port_shape::array, 4}};
constexpr kernel_port INOUT_A[] = {{"a", port_direction::inout, port_shape::array, 4}};
constexpr kernel_port IN_B_OUT_C[] = {{"b", port_direction::in, port_shape::scalar, 1},
                                      {"c", port_direction::out, port_shape::array, 2}};
constexpr kernel_port INOUT_X[] = {{"x", port_direction::inout, port_shape::array, 3}};

struct pair_case {
    const char* name;
    kernel_table_view first, second;
    bool shared;
};

void PrintTo(const pair_case& c, std::ostream* out) {
    *out << c.name;
}

const pair_case PAIRS[] = {
    {"OneInputPortInBoth", {"k", IN_A, ""}, {"l", IN_A, ""}, true},
    {"OneOutputPortInBoth", {"k", OUT_A, ""}, {"l", INOUT_A, ""}, true},
    {"InoutAndInput", {"k", INOUT_A, ""}, {"l", IN_A, ""}, true},
    {"ResultNamedAsAnOutputPort", {"k", IN_B_OUT_C, ""}, {"l", IN_A, "c"}, true},
    {"OneResultNameInBoth", {"k", IN_A, "r"}, {"l", IN_B_OUT_C, "r"}, true},
    {"InputOfOneOutputOfTheOther", {"k", IN_A, ""}, {"l", OUT_A, ""}, false},
    {"ResultNamedAsAnInputPort", {"k", IN_A, ""}, {"l", IN_B_OUT_C, "a"}, false},
    {"NoNameInCommon", {"k", IN_A, "r"}, {"l", IN_B_OUT_C, "s"}, false},
};

class KernelPair : public testing::TestWithParam<pair_case> {};

TEST_P(KernelPair, SharesAFileNameOnlyWhenBothReadOrBothWriteOneName) {
    const pair_case& c = GetParam();
    EXPECT_EQ(share_a_file_name(c.first, c.second), c.shared);
    EXPECT_EQ(share_a_file_name(c.second, c.first), c.shared);
    const kernel_table_view three[] = {{"m", INOUT_X, "z"}, c.first, c.second};
    EXPECT_EQ(any_share_a_file_name(three), c.shared);
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelPair, testing::ValuesIn(PAIRS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
