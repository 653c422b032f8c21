// A kernel that brings no terms of its own, declared here: the harness names each difference by
// port and index with the inputs there, shrinks a failing call over its scalar and arrays under
// the acceptance rule, says what shrank, and bounds the page's stimulus table by each array.

#include "cosim/terms/generic_terms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "cosim/report/html_report.h"
#include "cosim/shrink/shrink.h"
#include "cosim/terms/kernel_terms.h"

namespace {

// blend(a[8], b[4], out[8], n) -> count: out[i] = a[i] + b[i] for i < n (b taken as 0 past its
// end), 0 from n on; returns n. A kernel whose arrays differ in length, with a bounding scalar
// whose limits a shrinking towards 0 would break.
constexpr kernel_port BLEND_PORTS[] = {
    {"a", port_direction::in, port_shape::array, 8},
    {"b", port_direction::in, port_shape::array, 4},
    {"out", port_direction::out, port_shape::array, 8},
    {"n", port_direction::in, port_shape::scalar, 1},
};

std::optional<std::string> blend_limits(const kernel_values& call) {
    const std::int32_t n = call["n"][0];
    if (n < 1 || n > 8) return "n is " + std::to_string(n) + ", not 1 to 8";
    return std::nullopt;
}

void blend(kernel_values& call) {
    const std::int32_t n = call["n"][0];
    for (std::int32_t i = 0; i < 8; ++i) {
        const auto at = static_cast<std::size_t>(i);
        call["out"][at] = i < n ? call["a"][at] + (at < 4 ? call["b"][at] : 0) : 0;
    }
    call.result() = n;
}

const kernel_declaration BLEND{"blend", BLEND_PORTS, "count", blend_limits, blend};
const kernel_support BLEND_SUPPORT{BLEND, {}, 0, nullptr, nullptr, nullptr};

// The circuit under test: off by one where b is 2 or more.
call_run broken_blend(const kernel_call& call) {
    kernel_values out = expected_outputs(call);
    for (std::size_t i = 0; i < 4; ++i) {
        if (static_cast<std::int32_t>(i) < call.values["n"][0] && call.values["b"][i] >= 2) --out["out"][i];
    }
    return {out, ""};
}

kernel_call failing_call() {
    kernel_call call(BLEND);
    call.number = 5;
    const std::int32_t a[] = {5, 6, 7, 8, 9, 10, 11, 12}, b[] = {1, 1, 3, 1};
    std::copy(std::begin(a), std::end(a), call.values["a"].begin());
    std::copy(std::begin(b), std::end(b), call.values["b"].begin());
    call.values["n"][0] = 8;
    return call;
}

TEST(KernelWithoutTerms, DifferencesNamedByPortAndIndexWithTheInputsThere) {
    const kernel_terms& terms = terms_for(BLEND_SUPPORT, nullptr);
    const kernel_call call = failing_call();
    const kernel_values expected = expected_outputs(call);
    kernel_values actual = expected;
    actual["out"][2] = 9;
    actual["out"][6] = -1;
    actual.result() = 7;
    std::vector<std::vector<std::uint64_t>> writes(4);
    writes[2].assign(8, UINT64_MAX);
    writes[2][2] = 40;
    EXPECT_EQ(terms.differences(call, expected, actual, writes),
              (std::vector<std::string>{
                  "transaction 5, out[2]: expected 10 (0x0000000a), actual 9 (0x00000009); inputs a[2] = 7, "
                  "b[2] = 3, n = 8; last written in cycle 40",
                  // b has no element 6: only the arrays that reach the index are named.
                  "transaction 5, out[6]: expected 11 (0x0000000b), actual -1 (0xffffffffffffffff); inputs "
                  "a[6] = 11, "
                  "n = 8; never written",
                  "transaction 5, count: expected 8 (0x00000008), actual 7 (0x00000007); inputs n = 8"}));
    // The words that the progress, the summary and the chart use, from the declaration.
    EXPECT_EQ(terms.progress_port, "a");
    EXPECT_EQ(terms.item, "element");
    EXPECT_EQ(terms.chart_port, "out");
    EXPECT_EQ(terms.chart_item, "out element");
    EXPECT_EQ(terms.n_of(call.values), 8);
    EXPECT_EQ(&terms_for(BLEND_SUPPORT, nullptr), &terms);
}

TEST(KernelWithoutTerms, ShrunkOverItsScalarAndArraysToWhatStillFailsTheSameWay) {
    const kernel_terms& terms = terms_for(BLEND_SUPPORT, nullptr);
    const kernel_call call = failing_call();
    const failure_mode mode = failure_of(call, broken_blend(call));
    ASSERT_TRUE(mode.ports.has("out"));
    std::uint64_t outside_limits = 0;
    const shrink_outcome out = shrink_call(terms, call, fails_in_mode(mode, [&](const kernel_call& c) {
                                               outside_limits += blend_limits(c.values).has_value();
                                               return std::optional(broken_blend(c));
                                           }));
    EXPECT_EQ(outside_limits, 0u);
    EXPECT_TRUE(out.finished);
    // n shortened to the one item that fails, moved to the front as the items before it are taken
    // out of a and b; a zeroed; b down to that item, kept at a value that fails.
    EXPECT_EQ(out.call.values["n"][0], 1);
    EXPECT_EQ(std::vector<std::int32_t>(out.call.values["a"].begin(), out.call.values["a"].end()),
              std::vector<std::int32_t>(8, 0));
    EXPECT_EQ(std::vector<std::int32_t>(out.call.values["b"].begin(), out.call.values["b"].end()),
              (std::vector<std::int32_t>{3, 0, 0, 0}));
    EXPECT_EQ(
        describe(out),
        "shrunk transaction 5 from n = 8, a with 8 non-zero values and b with 4 non-zero values to n = 1, "
        "a with 0 non-zero values and b with 1 non-zero value");
}

struct shrink_line_case {
    const char* name;
    std::function<bool(const kernel_call&)> fails;
    std::string line;
};
void PrintTo(const shrink_line_case& c, std::ostream* os) {
    *os << c.name;
}

class GenericShrinkLine : public testing::TestWithParam<shrink_line_case> {};

// What the line says when no size shrank: the ports whose values became simpler, or that nothing
// smaller fails; never a size "from 8 to 8".
TEST_P(GenericShrinkLine, SaysWhatShrankWhateverItIs) {
    kernel_call call(BLEND);
    call.number = 2;
    call.values["n"][0] = 1;
    call.values["a"][0] = 6;
    const shrink_outcome out = shrink_call(terms_for(BLEND_SUPPORT, nullptr), call, GetParam().fails);
    EXPECT_EQ(describe(out), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Shrink, GenericShrinkLine,
    testing::Values(
        shrink_line_case{"values_only",
                         [](const kernel_call& c) { return c.values["n"][0] == 1 && c.values["a"][0] != 0; },
                         "shrunk transaction 2 to simpler values of a"},
        shrink_line_case{"nothing_smaller",
                         [](const kernel_call& c) { return c.values["n"][0] == 1 && c.values["a"][0] == 6; },
                         "did not shrink transaction 2: no smaller stimulus fails in the same way"}),
    [](const auto& info) { return std::string(info.param.name); });

// A kernel's own terms refine the derived ones: its words and its n are kept, the rest derived.
TEST(KernelWithSomeTerms, KeepsItsOwnAndDerivesTheRest) {
    static const kernel_support support{BLEND, {}, 0, nullptr, nullptr, nullptr};
    static const kernel_terms own{
        support, "", "pixel", [](const kernel_values& v) { return v["n"][0] * 2; }, nullptr, nullptr,
        "",      "", {}};
    const kernel_terms& terms = terms_for(support, &own);
    EXPECT_EQ(terms.item, "pixel");
    EXPECT_EQ(terms.progress_port, "a");
    EXPECT_EQ(terms.chart_item, "out element");
    const kernel_call call = failing_call();
    EXPECT_EQ(terms.n_of(call.values), 16);
    const shrink_outcome out = shrink_call(
        terms, call, fails_in_mode(failure_of(call, broken_blend(call)), [](const kernel_call& c) {
            return std::optional(broken_blend(c));
        }));
    EXPECT_EQ(describe(out), "shrunk transaction 5 from n = 16 to n = 2");
}

// The page's stimulus table: a column of the short array b stops at its last element.
TEST(KernelWithoutTerms, StimulusTableBoundedByEachArraysLength) {
    const kernel_terms& terms = terms_for(BLEND_SUPPORT, nullptr);
    report_failure f(BLEND);
    f.call = failing_call();
    f.n = f.original_n = 8;
    f.expected = expected_outputs(f.call);
    f.actual = broken_blend(f.call).outputs;
    html_report report;
    report.terms = &terms;
    report.title = "blend";
    report_circuit c;
    c.name = "blend_broken";
    c.transactions = c.failing = c.differences = 1;
    c.failures.push_back(f);
    report.circuits.push_back(c);
    std::string rows = "<table class=\"samples\">\n<tr><th>element</th><th>a</th><th>b</th></tr>\n";
    for (int i = 0; i < 8; ++i) {
        rows += "<tr><td class=\"number\">" + std::to_string(i) + "</td><td class=\"number\">" +
                std::to_string(5 + i) + "</td>" +
                (i < 4 ? "<td class=\"number\">" + std::to_string(i == 2 ? 3 : 1) + "</td>" : "<td></td>") +
                "</tr>\n";
    }
    const std::string page = render_html(report);
    EXPECT_NE(page.find(rows + "</table>\n"), std::string::npos) << page;
}

// scale(m[2][3], row[3], out[2][3], k): out(i, j) = m(i, j) * k. A kernel of a matrix, whose
// differences name the element by its indices, with the inputs of its shape at them.
constexpr kernel_port SCALE_PORTS[] = {
    array_port("m", port_direction::in, {array_argument_of<2>(), array_argument_of<3>()}),
    {"row", port_direction::in, port_shape::array, 3},
    array_port("out", port_direction::out, {array_argument_of<2>(), array_argument_of<3>()}),
    {"k", port_direction::in, port_shape::scalar, 1},
};

void scale(kernel_values& call) {
    for (std::size_t i = 0; i < 6; ++i) call["out"][i] = call["m"][i] * call["k"][0];
}

const kernel_declaration SCALE{"scale", SCALE_PORTS, "", nullptr, scale};

TEST(KernelWithoutTerms, DifferencesOfAMatrixNamedByTheirIndices) {
    kernel_call call(SCALE);
    call.number = 3;
    for (std::size_t i = 0; i < 6; ++i) call.values["m"][i] = static_cast<std::int32_t>(i + 1);
    for (std::size_t i = 0; i < 3; ++i) call.values["row"][i] = 9;
    call.values["k"][0] = 2;
    const kernel_values expected = expected_outputs(call);
    kernel_values actual = expected;
    actual["out"][1] = 0;  // (0, 1)
    actual["out"][5] = 7;  // (1, 2)
    std::vector<std::vector<std::uint64_t>> writes(4);
    writes[2].assign(6, 12);
    EXPECT_EQ(generic_differences(call, expected, actual, writes),
              (std::vector<std::string>{
                  // row is of another shape: not named, although it has an element 1.
                  "transaction 3, out(0, 1): expected 4 (0x00000004), actual 0 (0x00000000); inputs m(0, 1) = 2, "
                  "k = 2; last written in cycle 12",
                  "transaction 3, out(1, 2): expected 12 (0x0000000c), actual 7 (0x00000007); inputs m(1, 2) = 6, "
                  "k = 2; last written in cycle 12"}));
}

// The page's stimulus table names a matrix's elements by their indices.
TEST(KernelWithoutTerms, StimulusTableNamesAMatrixsElementsByTheirIndices) {
    static const kernel_support support{SCALE, {}, 0, nullptr, nullptr, nullptr};
    const kernel_terms& terms = terms_for(support, nullptr);
    report_failure f(SCALE);
    f.call = kernel_call(SCALE);
    f.call.number = 1;
    for (std::size_t i = 0; i < 6; ++i) f.call.values["m"][i] = static_cast<std::int32_t>(10 + i);
    f.call.values["k"][0] = 6;
    f.n = f.original_n = 6;
    f.expected = f.actual = expected_outputs(f.call);
    f.actual["out"][4] = 0;
    html_report report;
    report.terms = &terms;
    report.title = "scale";
    report_circuit c;
    c.name = "scale_broken";
    c.transactions = c.failing = c.differences = 1;
    c.failures.push_back(f);
    report.circuits.push_back(c);
    const std::string page = render_html(report);
    const char* const indices[] = {"(0, 0)", "(0, 1)", "(0, 2)", "(1, 0)", "(1, 1)", "(1, 2)"};
    for (std::size_t i = 0; i < 6; ++i) {
        const std::string row = "<tr><td class=\"number\">" + std::string(indices[i]) + "</td><td class=\"number\">" +
                                std::to_string(10 + i) + "</td>";
        EXPECT_NE(page.find(row), std::string::npos) << row << "\n" << page;
    }
}

// rowsum(m[4][3], out[4], n): out[i] = m(i, 0) + m(i, 1) + m(i, 2) for the first n rows. A scalar
// that counts a matrix's rows: shrinking takes whole rows out, the later rows moving up.
constexpr kernel_port ROWSUM_PORTS[] = {
    array_port("m", port_direction::in, {array_argument_of<4>(), array_argument_of<3>()}),
    {"out", port_direction::out, port_shape::array, 4},
    {"n", port_direction::in, port_shape::scalar, 1},
};

std::optional<std::string> rowsum_limits(const kernel_values& call) {
    const std::int32_t n = call["n"][0];
    if (n < 1 || n > 4) return "n is " + std::to_string(n) + ", not 1 to 4";
    return std::nullopt;
}

void rowsum(kernel_values& call) {
    for (std::size_t i = 0; i < 4; ++i) {
        const bool used = static_cast<std::int32_t>(i) < call["n"][0];
        call["out"][i] = used ? call["m"][3 * i] + call["m"][3 * i + 1] + call["m"][3 * i + 2] : 0;
    }
}

const kernel_declaration ROWSUM{"rowsum", ROWSUM_PORTS, "", rowsum_limits, rowsum};
const kernel_support ROWSUM_SUPPORT{ROWSUM, {}, 0, nullptr, nullptr, nullptr};

// The circuit under test: one less in the sum of a row that starts with 7.
call_run broken_rowsum(const kernel_call& call) {
    kernel_values out = expected_outputs(call);
    for (std::size_t i = 0; i < 4; ++i) {
        if (static_cast<std::int32_t>(i) < call.values["n"][0] && call.values["m"][3 * i] == 7) --out["out"][i];
    }
    return {out, ""};
}

TEST(KernelWithoutTerms, MatrixShrunkByWholeRows) {
    kernel_call call(ROWSUM);
    call.number = 1;
    const std::int32_t m[] = {1, 1, 1, 1, 1, 1, 7, 1, 1, 1, 1, 1};
    std::copy(std::begin(m), std::end(m), call.values["m"].begin());
    call.values["n"][0] = 4;
    const failure_mode mode = failure_of(call, broken_rowsum(call));
    const shrink_outcome out = shrink_call(terms_for(ROWSUM_SUPPORT, nullptr), call,
                                           fails_in_mode(mode, [](const kernel_call& c) {
                                               return std::optional(broken_rowsum(c));
                                           }));
    EXPECT_TRUE(out.finished);
    // Row 2 moved up to row 0 as rows 0 and 1 were taken out; an element at a time would have
    // broken the row apart.
    EXPECT_EQ(out.call.values["n"][0], 1);
    EXPECT_EQ(std::vector<std::int32_t>(out.call.values["m"].begin(), out.call.values["m"].end()),
              (std::vector<std::int32_t>{7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(describe(out), "shrunk transaction 1 from n = 4 and m with 12 non-zero values to n = 1 and m with 1 "
                             "non-zero value");
}

}  // namespace
