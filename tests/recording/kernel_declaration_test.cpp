// Which two kernels give a port or result one name, as the registry checks it at build time:
// whatever the directions, since a port's files are named after it and the tools tell a file's
// kernel from its name.

#include "recording/kernel_declaration.h"
#include "recording/ports.h"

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

namespace typed_kernel {
#define KERNEL_DEF "tests/recording/declarations/typed.def"
#include "recording/kernel_table.h"
}  // namespace typed_kernel

namespace {

// Each port's type and rule as typed.def declares them (int32 and exact when it says none), and
// the recorded files that carry them.
TEST(TypedDeclaration, EachPortHasItsTypeAndRule) {
    using typed_kernel::PORTS;
    struct expected_port {
        std::string_view name;
        port_shape shape;
        std::size_t length;
        element_type type;
        compare_kind kind;
        double amount;
    };
    const expected_port expected[] = {
        {"samples", port_shape::array, 8, element_type::uint8, compare_kind::exact, 0},
        {"counts", port_shape::array, 9, element_type::int32, compare_kind::exact, 0},
        {"weights", port_shape::array, 8, element_type::float64, compare_kind::exact, 0},
        {"sums", port_shape::array, 16, element_type::float32, compare_kind::ulp, 4},
        {"totals", port_shape::array, 8, element_type::float64, compare_kind::rel, 1e-9},
        {"scale", port_shape::scalar, 1, element_type::int64, compare_kind::exact, 0},
        {"n", port_shape::scalar, 1, element_type::int32, compare_kind::exact, 0},
    };
    ASSERT_EQ(PORTS.size(), std::size(expected));
    for (std::size_t i = 0; i < PORTS.size(); ++i) {
        EXPECT_EQ(PORTS[i].name, expected[i].name);
        EXPECT_EQ(PORTS[i].shape, expected[i].shape) << expected[i].name;
        EXPECT_EQ(PORTS[i].length, expected[i].length) << expected[i].name;
        EXPECT_EQ(PORTS[i].type, expected[i].type) << expected[i].name;
        EXPECT_EQ(PORTS[i].compare.kind, expected[i].kind) << expected[i].name;
        EXPECT_EQ(PORTS[i].compare.amount, expected[i].amount) << expected[i].name;
    }
    EXPECT_EQ(typed_kernel::RESULT, "status");
    EXPECT_EQ(typed_kernel::LENGTH, 8);

    const kernel_declaration typed{"typed", PORTS, typed_kernel::RESULT, nullptr, nullptr};
    std::string files;
    for (const port& p : recorded_ports(typed)) {
        files += p.file_name + " " + std::string(type_name(p.type)) + " " + show_rule(p.compare) + "\n";
    }
    EXPECT_EQ(files,
              "input_samples.dat uint8 exact\n"
              "input_counts.dat int32 exact\n"
              "input_weights.dat double exact\n"
              "input_scale.dat int64 exact\n"
              "input_n.dat int32 exact\n"
              "output_counts.dat int32 exact\n"
              "output_sums.dat float ulp 4\n"
              "output_totals.dat double rel 1e-09\n"
              "output_status.dat int32 exact\n");
}

}  // namespace

namespace written_scalars_kernel {
#define KERNEL_DEF "tests/recording/declarations/written_scalars.def"
#include "recording/kernel_table.h"
}  // namespace written_scalars_kernel

namespace {

// Scalar outputs and a typed result as written_scalars.def declares them, recorded as outputs in
// their types (one value each, the result last); its scratch array neither read nor written.
TEST(WrittenScalarsDeclaration, ScalarOutputsAndResultRecordedInTheirTypesScratchNot) {
    using written_scalars_kernel::PORTS;
    ASSERT_EQ(PORTS.size(), 5u);
    EXPECT_EQ(PORTS[1].direction, port_direction::scratch);
    EXPECT_FALSE(PORTS[1].read());
    EXPECT_FALSE(PORTS[1].written());
    EXPECT_TRUE(PORTS[1].writable());
    EXPECT_EQ(PORTS[2].direction, port_direction::out);
    EXPECT_EQ(PORTS[2].shape, port_shape::scalar);
    EXPECT_EQ(PORTS[3].compare.kind, compare_kind::ulp);
    EXPECT_EQ(written_scalars_kernel::RESULT.name, "mean");
    EXPECT_EQ(written_scalars_kernel::RESULT.type, element_type::float64);

    const kernel_declaration kernel{"written_scalars", PORTS, written_scalars_kernel::RESULT, nullptr,
                                    nullptr};
    std::string files;
    for (const port& p : recorded_ports(kernel)) {
        files += p.file_name + " " + std::string(type_name(p.type)) + " " + std::to_string(p.value_count) +
                 " " + show_rule(p.compare) + "\n";
    }
    EXPECT_EQ(files,
              "input_steps.dat int16 4 exact\n"
              "input_bias.dat int8 1 exact\n"
              "output_spread.dat uint16 1 exact\n"
              "output_ratio.dat float 1 ulp 2\n"
              "output_mean.dat double 1 exact\n");
}

}  // namespace

namespace shaped_kernel {
#define KERNEL_DEF "tests/recording/declarations/shaped.def"
#include "recording/kernel_table.h"
}  // namespace shaped_kernel

namespace {

// Each array's type, extents and length as shaped.def declares them: a first argument that is one
// of the ten type names is the type, any other (a number, a constant, an expression) an extent.
TEST(ShapedDeclaration, EachArrayHasItsExtentsAndTheirProductAsLength) {
    using shaped_kernel::PORTS;
    struct expected_port {
        std::string_view name;
        element_type type;
        std::size_t length;
        array_dimensions dimensions;
    };
    const expected_port expected[] = {
        {"m1", element_type::float64, 15, {3, 5}},       {"grid", element_type::int32, 384, {128, 3}},
        {"line", element_type::uint8, 4, {}},            {"cube", element_type::int32, 24, {2, 3, 4}},
        {"ids", element_type::int32, 30, {3, 10}},       {"prod", element_type::float64, 15, {3, 5}},
        {"weights", element_type::int32, 8, {}},
    };
    ASSERT_EQ(PORTS.size(), std::size(expected) + 1);
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(PORTS[i].name, expected[i].name);
        EXPECT_EQ(PORTS[i].shape, port_shape::array) << expected[i].name;
        EXPECT_EQ(PORTS[i].type, expected[i].type) << expected[i].name;
        EXPECT_EQ(PORTS[i].length, expected[i].length) << expected[i].name;
        EXPECT_EQ(PORTS[i].dimensions, expected[i].dimensions) << expected[i].name;
    }
    EXPECT_EQ(PORTS.back().shape, port_shape::scalar);
    EXPECT_EQ(PORTS.back().dimensions, array_dimensions{});

    // The recorded files carry their port's extents.
    const kernel_declaration shaped{"shaped", PORTS, shaped_kernel::RESULT, nullptr, nullptr};
    EXPECT_EQ(recorded_port(shaped, file_side::output, "prod").dimensions, (array_dimensions{3, 5}));
    EXPECT_EQ(recorded_port(shaped, file_side::input, "cube").dimensions, (array_dimensions{2, 3, 4}));
    EXPECT_EQ(recorded_port(shaped, file_side::input, "line").dimensions, array_dimensions{});
}

// Row-major order: the last index runs fastest, every element once, and the indices of a position
// give it back.
TEST(ShapedDeclaration, RowMajorPositionsAndIndicesAgree) {
    const array_dimensions cube{2, 3, 4};
    std::size_t position = 0;
    for (std::size_t i = 0; i < 2; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            for (std::size_t k = 0; k < 4; ++k, ++position) {
                EXPECT_EQ(indices_of(cube, position), (array_dimensions{i, j, k})) << position;
                const std::size_t indices[] = {i, j, k};
                EXPECT_EQ(row_major_index(cube, indices), position);
            }
        }
    }
    const array_dimensions matrix{64, 64};
    EXPECT_EQ(indices_of(matrix, 3 * 64 + 17), (array_dimensions{3, 17}));
}

// An element is named by its indices in an array of several dimensions, by its position in one of
// one dimension, by the port's name alone for a scalar.
TEST(ShapedDeclaration, ElementsNamedByTheirIndices) {
    using shaped_kernel::PORTS;
    EXPECT_EQ(element_name(PORTS[5], 2 * 5 + 3), "prod(2, 3)");
    EXPECT_EQ(element_name(PORTS[5], 0), "prod(0, 0)");
    EXPECT_EQ(element_name(PORTS[3], 23), "cube(1, 2, 3)");
    EXPECT_EQ(element_name(PORTS[1], 383), "grid(127, 2)");
    EXPECT_EQ(element_name(PORTS[2], 3), "line[3]");
    EXPECT_EQ(element_name(PORTS[7], 0), "n");
}

}  // namespace
