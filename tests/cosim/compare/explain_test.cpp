// The harness's line for a recording that the C++ kernel disagrees with: the first differing value
// named as the messages name it (by indices in an array of several dimensions, by the charted word,
// by port and index, by name for a result), with how many more differ.

#include "cosim/compare/explain.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "cosim/terms/kernel_terms.h"

namespace {

// tile(prod[4][5], line[6]) -> total, every port written: a 2-D array, a 1-D one and a result.
constexpr kernel_port TILE_PORTS[] = {
    {"prod", port_direction::out, port_shape::array, 20, element_type::int32, {}, {4, 5}},
    {"line", port_direction::out, port_shape::array, 6},
};
const kernel_declaration TILE{"tile", TILE_PORTS, "total", nullptr, nullptr};
const kernel_support TILE_SUPPORT{TILE, {}, 0, nullptr, nullptr, nullptr};

struct disagreement_case {
    const char* name;
    std::function<void(kernel_values&)> change;  // made to the recorded values
    bool charted_line;                           // line charted as "bin"s in place of prod
    const char* line;
};

class RecordedDisagreement : public testing::TestWithParam<disagreement_case> {};

TEST_P(RecordedDisagreement, NamesTheFirstDifferingValueAsMessagesDo) {
    const disagreement_case& c = GetParam();
    kernel_terms terms = terms_for(TILE_SUPPORT, nullptr);
    if (c.charted_line) {
        terms.chart_port = "line";
        terms.chart_item = "bin";
    }
    kernel_values computed(TILE);
    for (std::size_t i = 0; i < 20; ++i) computed["prod"][i] = static_cast<std::int32_t>(i);
    computed.result() = 40;
    kernel_values recorded = computed;
    c.change(recorded);
    EXPECT_EQ(recorded_disagreement(terms, recorded, computed), c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Tile, RecordedDisagreement,
    testing::Values(disagreement_case{"agreeing", [](kernel_values&) {}, false, ""},
                    // Element 17 of a 4 x 5 array is (3, 2), whether or not the array is charted.
                    disagreement_case{"matrix_element", [](kernel_values& v) { v["prod"][17] = -7; }, false,
                                      "prod(3, 2) holds -7 there, the kernel gives 17"},
                    disagreement_case{"matrix_element_charted_elsewhere",
                                      [](kernel_values& v) { v["prod"][17] = -7; }, true,
                                      "prod(3, 2) holds -7 there, the kernel gives 17"},
                    disagreement_case{"vector_element", [](kernel_values& v) { v["line"][3] = 5; }, false,
                                      "line[3] holds 5 there, the kernel gives 0"},
                    disagreement_case{"charted_vector_element", [](kernel_values& v) { v["line"][3] = 5; },
                                      true, "bin 3 holds 5 there, the kernel gives 0"},
                    disagreement_case{"result", [](kernel_values& v) { v.result() = 41; }, false,
                                      "total holds 41 there, the kernel gives 40"},
                    disagreement_case{"three_values",
                                      [](kernel_values& v) {
                                          v["prod"][0] = 9;
                                          v["line"][5] = 1;
                                          v.result() = 0;
                                      },
                                      false,
                                      "prod(0, 0) holds 9 there, the kernel gives 0 (2 more values differ)"}),
    [](const testing::TestParamInfo<disagreement_case>& info) { return std::string(info.param.name); });

// Its budget line reads as the command line writes the budget.
TEST(OverBudgetLine, NamesTheCyclesAndTheBudget) {
    EXPECT_EQ(over_budget_line(7, 1000, 1520, {1, 8}),
              "transaction 7: 1520 cycles for n = 1000, over the budget of n + 8");
    EXPECT_EQ(
        over_budget_line(7, 1000, 1520, *parse_latency_budget("2*n+8"), 120),
        "transaction 7: 1520 cycles for n = 1000, 1400 of its own (120 waiting on the harness's stalls), "
        "over the budget of 2*n + 8");
}

}  // namespace
