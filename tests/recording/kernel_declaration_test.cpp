// Which two kernels give a port or result one name, as the registry checks it at build time:
// whatever the directions, since a port's files are named after it and the tools tell a file's
// kernel from its name.

#include "recording/kernel_declaration.h"

#include <gtest/gtest.h>

#include <string>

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
    const char* shared;  // the name both give, or ""
};

void PrintTo(const pair_case& c, std::ostream* out) {
    *out << c.name;
}

const pair_case PAIRS[] = {
    {"OneInputPortInBoth", {"k", IN_A, ""}, {"l", IN_A, ""}, "a"},
    {"OneOutputPortInBoth", {"k", OUT_A, ""}, {"l", INOUT_A, ""}, "a"},
    {"InoutAndInput", {"k", INOUT_A, ""}, {"l", IN_A, ""}, "a"},
    // Files of different names (input_a.dat, output_a.dat), still one name for two kernels' ports.
    {"InputOfOneOutputOfTheOther", {"k", IN_A, ""}, {"l", OUT_A, ""}, "a"},
    {"ResultNamedAsAnInputPort", {"k", IN_A, ""}, {"l", IN_B_OUT_C, "a"}, "a"},
    {"ResultNamedAsAnOutputPort", {"k", IN_B_OUT_C, ""}, {"l", IN_A, "c"}, "c"},
    {"OneResultNameInBoth", {"k", IN_A, "r"}, {"l", IN_B_OUT_C, "r"}, "r"},
    {"NoNameInCommon", {"k", IN_A, "r"}, {"l", IN_B_OUT_C, "s"}, ""},
};

class KernelPair : public testing::TestWithParam<pair_case> {};

TEST_P(KernelPair, ShareANameWhateverItsDirections) {
    const pair_case& c = GetParam();
    const kernel_table_view pair[] = {c.first, c.second};
    const shared_port_name found = first_shared_port_name(pair);
    EXPECT_EQ(std::string(found.port), c.shared);
    EXPECT_EQ(found.none(), std::string(c.shared).empty());
    if (!found.none()) {
        EXPECT_EQ(std::string(found.first), "k");
        EXPECT_EQ(std::string(found.second), "l");
    }
    // Found between any two of several kernels, named by the two.
    const kernel_table_view three[] = {c.first, {"m", INOUT_X, "z"}, c.second};
    const shared_port_name among = first_shared_port_name(three);
    EXPECT_EQ(std::string(among.port), c.shared);
    if (!among.none()) {
        EXPECT_EQ(std::string(among.second), "l");
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelPair, testing::ValuesIn(PAIRS),
                         [](const auto& info) { return std::string(info.param.name); });

// A name longer than the record of it is cut, never written past its end.
TEST(SharedPortName, LongNamesCutToTheirRecord) {
    constexpr kernel_port LONG[] = {{"a_port_whose_name_is_longer_than_forty_seven_characters",
                                     port_direction::in, port_shape::scalar, 1}};
    const kernel_table_view pair[] = {{"k", LONG, ""}, {"l", LONG, ""}};
    constexpr std::size_t kept = sizeof(shared_port_name{}.port) - 1;
    EXPECT_EQ(std::string(first_shared_port_name(pair).port),
              std::string("a_port_whose_name_is_longer_than_forty_seven_characters").substr(0, kept));
}

}  // namespace
