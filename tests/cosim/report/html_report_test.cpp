// The HTML report: the explanation lines behind it, the page as the harness's record writes it
// (failures first, every failing transaction in a bounded table, the first few in full), and the
// page as a real browser lays it out (headless Chromium, when installed).

#include "cosim/report/html_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "cosim/report/run_record.h"
#include "kernels/histogram/compute.h"
#include "kernels/histogram/terms.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// The number of non-overlapping matches of a regular expression.
std::size_t count_of(const std::string& text, const std::string& pattern) {
    const std::regex re(pattern);
    return static_cast<std::size_t>(
        std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
}

// --- The explanation of a differing bin -----------------------------------------------------

struct named_bin_case {
    const char* name;
    int namings;  // samples that name bin 3, out of 20
};
void PrintTo(const named_bin_case& c, std::ostream* os) {
    *os << c.name;
}

class BinExplanation : public testing::TestWithParam<named_bin_case> {};

TEST_P(BinExplanation, ListsTheFirstEightSamplesAndCountsTheRest) {
    histogram_call call;
    call.number = 9;
    call.n = 20;
    call.hist[3] = 50;
    for (int i = 0; i < 20; ++i) {
        call.feature[static_cast<std::size_t>(i)] = i < GetParam().namings ? 3 : 4;
        call.weight[static_cast<std::size_t>(i)] = 10 + i;
    }
    kernel_values recorded = call_of(call).values, actual = recorded;
    recorded.result() = actual.result() = 20;
    recorded["hist"][3] = 52;
    actual["hist"][3] = 51;
    for (int i = GetParam().namings; i < 20; ++i) recorded["hist"][4] += 10 + i;
    actual["hist"][4] = recorded["hist"][4];
    std::vector<std::vector<std::uint64_t>> writes(4);
    writes[2].assign(SAMPLE_COUNT, UINT64_MAX);  // hist's
    writes[2][3] = 17;
    const std::vector<std::string> lines = histogram_terms().differences(call_of(call), recorded, actual, writes);
    ASSERT_EQ(lines.size(), 1u);

    std::string named;
    for (int i = 0; i < std::min(GetParam().namings, 8); ++i) {
        named += (i ? ", " : "") + std::to_string(i) + " (weight " + std::to_string(10 + i) + ")";
    }
    const int more = GetParam().namings - 8;
    const std::string expected =
        "transaction 9, bin 3: expected 52 (0x00000034), actual 51 (0x00000033); the bin started at 50; " +
        (GetParam().namings == 0 ? std::string("no sample named it")
                                 : "samples that named it: " + named +
                                       (more > 0 ? " and " + std::to_string(more) + " more" : "")) +
        "; last written in cycle 17";
    EXPECT_EQ(lines[0], expected);
}

INSTANTIATE_TEST_SUITE_P(Report, BinExplanation,
                         testing::Values(named_bin_case{"none", 0}, named_bin_case{"one", 1},
                                         named_bin_case{"eight", 8}, named_bin_case{"nine", 9},
                                         named_bin_case{"thirteen", 13}, named_bin_case{"every_sample", 20}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The bins a chart shows -------------------------------------------------------------------

struct chart_case {
    const char* name;
    std::vector<std::int32_t> differing;
    std::vector<std::int32_t> charted;  // with the default limit
};
void PrintTo(const chart_case& c, std::ostream* os) {
    *os << c.name;
}

class ChartedBins : public testing::TestWithParam<chart_case> {};

TEST_P(ChartedBins, TheDifferingOnesAndTheirNeighbours) {
    report_failure f(histogram_declaration());
    f.call.values["n"][0] = f.n = 3;
    f.call.values["feature"][0] = 500;  // named, but neither differing nor beside a differing bin
    for (const std::int32_t b : GetParam().differing) f.actual["hist"][static_cast<std::size_t>(b)] = 1;
    EXPECT_EQ(charted_bins(f, histogram_terms()), GetParam().charted);
}

std::vector<std::int32_t> range_of(std::int32_t first, std::int32_t count) {
    std::vector<std::int32_t> out;
    for (std::int32_t k = 0; k < count; ++k) out.push_back(first + k);
    return out;
}

INSTANTIATE_TEST_SUITE_P(Report, ChartedBins,
                         testing::Values(chart_case{"none_end_only", {}, {}},
                                         chart_case{"one_inside", {7}, {6, 7, 8}},
                                         chart_case{"two_apart", {7, 12}, {6, 7, 8, 11, 12, 13}},
                                         chart_case{"adjacent", {5, 6}, {4, 5, 6, 7}},
                                         chart_case{"first_bin", {0}, {0, 1}},
                                         chart_case{"last_bin", {999}, {998, 999}},
                                         chart_case{"four_apart_neighbours_of_the_first_fit",
                                                    {10, 20, 30, 40},
                                                    {9, 10, 11, 19, 20, 21, 29, 30, 31, 40}},
                                         chart_case{"more_than_fit", range_of(100, 30), range_of(100, 10)}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Pages as the harness's record writes them -------------------------------------------------

constexpr std::int32_t N = 5;

// Call t of the recordings below: samples 0 and 1 on bin 7, sample 2 on bin 3, samples 3 and 4
// on bin 12.
histogram_call arrays_of(std::int32_t t) {
    histogram_call call;
    call.number = t;
    call.n = N;
    const std::vector<std::int32_t> feature = {7, 7, 3, 12, 12}, weight = {5, 2, -4, 9, 1};
    std::copy(feature.begin(), feature.end(), call.feature.begin());
    std::copy(weight.begin(), weight.end(), call.weight.begin());
    call.hist[7] = 100, call.hist[12] = -30, call.hist[3] = 40;
    return call;
}

// What a stale-bin circuit makes of call t: sample 0's weight lost in bin 7, and in bin 12 too;
// and `wide` more bins from 100 on off by one.
kernel_call call_at(std::int32_t t) {
    return call_of(arrays_of(t));
}

report_failure hist_failure(std::int32_t t, std::int32_t wide = 0) {
    report_failure f(histogram_declaration());
    f.call = call_at(t);
    f.n = N;
    f.original_n = N;
    f.expected = expected_outputs(f.call);
    f.actual = f.expected;
    f.actual["hist"][7] = 102;
    f.actual["hist"][12] = -29;
    for (std::int32_t b = 100; b < 100 + wide; ++b) ++f.actual["hist"][static_cast<std::size_t>(b)];
    f.explanations = {"transaction " + std::to_string(t) + ", bin 7: expected 107, actual 102",
                      "transaction " + std::to_string(t) + ", bin 12: expected -20, actual -29 <&>"};
    // Long enough, and without a space in the path, to need wrapping on any page.
    f.rerun_command = "/a/long/build/folder/" + std::string(150, 'x') +
                      "/cosim_broken --inputs /tmp/RTL_OUT/repro/INPUT_VECTORS --seed 1 --transaction " +
                      std::to_string(t);
    return f;
}

struct run_page {
    std::string page;
    std::vector<std::int32_t> failing;  // the numbers of the failing transactions, in run order
};

// A recording of `transactions` calls in dir/INPUT_VECTORS.
void write_inputs(const fs::path& dir, std::int32_t transactions) {
    fs::create_directories(dir);
    std::string feature, weight, hist, n;
    for (std::int32_t t = 0; t < transactions; ++t) {
        const histogram_call call = arrays_of(t);
        feature += reference_transaction(t, {call.feature.begin(), call.feature.end()});
        weight += reference_transaction(t, {call.weight.begin(), call.weight.end()});
        hist += reference_transaction(t, {call.hist.begin(), call.hist.end()});
        n += reference_transaction(t, {call.n});
    }
    write_file(dir / "input_feature.dat", feature);
    write_file(dir / "input_weight.dat", weight);
    write_file(dir / "input_hist.dat", hist);
    write_file(dir / "input_n.dat", n);
}

report_run facts_of(const fs::path& dir) {
    report_run facts;
    facts.date = "2026-12-18 22:40 UTC";
    facts.version = "9.8.7";
    facts.inputs = (dir / "INPUT_VECTORS").string();
    facts.expected = (dir / "C_OUT").string();
    facts.seed = 4242;
    facts.read_latency = 3;
    return facts;
}

// The page of a run over `transactions` calls of which every one from `first_failing` on differs,
// recorded as the harness records it: the first failing one shown first (as if shrunk) once the
// run is over, the next ones while the record wants more.
run_page differing_run(const fs::path& dir, std::int32_t transactions, std::int32_t first_failing,
                       std::int32_t wide = 0) {
    write_inputs(dir / "INPUT_VECTORS", transactions);
    run_record record(histogram_terms(), "cosim_broken", facts_of(dir));
    run_page out;
    std::optional<report_failure> first;
    for (std::int32_t t = 0; t < transactions; ++t) {
        record.timed(N, 8 + static_cast<std::uint64_t>(t % 3));
        if (t < first_failing) {
            record.passed(call_at(t));
            continue;
        }
        report_failure f = hist_failure(t, wide);
        record.failed(f.call, f.explanations);
        out.failing.push_back(t);
        if (!first) {
            first = f;
        } else if (record.wants_more_shown()) {
            record.show(f);
        }
    }
    first->shrink_note = "shrunk transaction " + std::to_string(first->call.number) + " from n = 5 to n = 5";
    record.show_first(*first);
    record.write_html((dir / "page.html").string());
    out.page = read_file(dir / "page.html");
    return out;
}

// A run whose transaction 1 breaks a rule of the interface after transaction 0 passed; the repro
// set holds it shrunk to its first two samples.
run_page interface_run(const fs::path& dir) {
    write_inputs(dir / "INPUT_VECTORS", 4);
    run_record record(histogram_terms(), "misbehaving", facts_of(dir));
    record.timed(N, 9);
    record.passed(call_at(0));
    report_failure f(histogram_declaration());
    f.call = call_at(1);
    f.call.values["n"][0] = f.n = 2;
    f.original_n = N;
    f.shrink_note = "shrunk transaction 1 from n = 5 to n = 2";
    f.rerun_command = "/build/misbehaving --inputs /tmp/repro/INPUT_VECTORS --seed 4242";
    f.broken = rule_break{"protocol", "quiet_while_idle", "o_hist_write_en", "write while idle", 1234, 2};
    const std::string message =
        "transaction 1, sample 2, cycle 1234 (seed 4242): protocol rule quiet_while_idle: o_hist_write_en: write "
        "while idle";
    f.explanations = {message};
    record.broke_rule(message, f);
    record.write_html((dir / "page.html").string());
    return {read_file(dir / "page.html"), {1}};
}

// A run whose only transaction gets end wrong and every bin right.
run_page end_only_run(const fs::path& dir) {
    write_inputs(dir / "INPUT_VECTORS", 1);
    run_record record(histogram_terms(), "mutant_done_early", facts_of(dir));
    record.timed(N, 7);
    report_failure f(histogram_declaration());
    f.call = call_at(0);
    f.n = N;
    f.original_n = N;
    f.expected = expected_outputs(f.call);
    f.actual = f.expected;
    f.actual.result() = f.expected.result() - 1;
    f.explanations = {"transaction 0, end: expected " + std::to_string(f.expected.result()) + ", actual " +
                      std::to_string(f.actual.result()) + " (n is 5)"};
    f.rerun_command = "/build/mutant_done_early --inputs /tmp/repro/INPUT_VECTORS";
    record.failed(f.call, f.explanations);
    record.show_first(f);
    record.write_html((dir / "page.html").string());
    return {read_file(dir / "page.html"), {0}};
}

// The data-transaction values of the failure sections, in page order.
std::vector<std::int32_t> sections_of(const std::string& page) {
    std::vector<std::int32_t> out;
    const std::regex section("<section class=\"failure[^\"]*\" data-transaction=\"(\\d+)\"");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), section); it != std::sregex_iterator();
         ++it) {
        out.push_back(std::stoi((*it)[1]));
    }
    return out;
}

// The data-bin values of the SVG rects of a class in a page or a DOM.
std::set<int> bins_of_class(const std::string& page, const std::string& cls) {
    std::set<int> bins;
    const std::regex rect("<rect class=\"" + cls + "\" data-bin=\"(\\d+)\"");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), rect); it != std::sregex_iterator(); ++it) {
        bins.insert(std::stoi((*it)[1]));
    }
    return bins;
}

TEST(HtmlReport, SelfContainedWithTheDifferingBinsMarkedAndTheRunNamed) {
    temp_dir dir;
    const std::string page = differing_run(dir.path(), 2, 1).page;
    EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
    for (const char* outside : {"<script", "src=", "href=", "@import", "url("}) {
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    }
    // The only URL is the SVG namespace, which is a name, not a fetch.
    EXPECT_EQ(std::regex_replace(page, std::regex("xmlns=\"http://www.w3.org/2000/svg\""), "").find("http"),
              std::string::npos);
    EXPECT_EQ(bins_of_class(page, "differing"), (std::set<int>{7, 12}));
    EXPECT_EQ(bins_of_class(page, "expected"), (std::set<int>{6, 7, 8, 11, 12, 13}));
    EXPECT_NE(page.find("actual -29 &lt;&amp;&gt;"), std::string::npos);  // escaped
    EXPECT_NE(page.find(hist_failure(1).rerun_command), std::string::npos);
    for (const std::string& fact : std::vector<std::string>{
             "<th>date</th><td>2026-12-18 22:40 UTC</td>", "<th>version</th><td>9.8.7</td>",
             "<th>inputs</th><td>" + (dir / "INPUT_VECTORS").string() + "</td>",
             "<th>expected</th><td>" + (dir / "C_OUT").string() + "</td>", "<th>seed</th><td>4242</td>",
             "<th>read latency</th><td>3 cycles</td>"}) {
        EXPECT_NE(page.find(fact), std::string::npos) << fact;
    }
    // Both calls took 8 or 9 cycles for 5 samples: the profile's figures and one mark for n = 5.
    EXPECT_NE(page.find("Cycles from start to done of 2 calls: at least 8, 8.5 on average, at most 9; per "
                        "sample: at least 1.600, 1.700 over the run, at most 1.800."),
              std::string::npos);
    EXPECT_EQ(count_of(page, "<rect class=\"call-cycles\""), 1u);
    EXPECT_NE(page.find("<title>n = 5: 8 to 9 cycles</title>"), std::string::npos);
    // Two calls, each naming a bin twice in a row twice (bins 7 and 12): coverage folded into a count.
    EXPECT_NE(page.find("<details>\n<summary>"), std::string::npos);
    EXPECT_NE(page.find("<td>same_bin_distance_1</td><td class=\"number\">4</td>"), std::string::npos);
}

struct page_case {
    const char* name;
    std::int32_t failing;
};
void PrintTo(const page_case& c, std::ostream* os) {
    *os << c.name;
}

class PageOfAFailingRun : public testing::TestWithParam<page_case> {};

// Every failing transaction in the table up to its bound, then a count of the rest; the first
// three in full, the first failing one first.
TEST_P(PageOfAFailingRun, ListsEveryFailureAndShowsTheFirstThree) {
    temp_dir dir;
    const std::int32_t failing = GetParam().failing;
    const run_page run = differing_run(dir.path(), failing + 1, 1);
    const std::size_t listed = std::min<std::size_t>(static_cast<std::size_t>(failing), 100);
    EXPECT_EQ(count_of(run.page, "<tr class=\"failing-row\">"), listed);
    for (std::size_t k = 0; k < listed; ++k) {
        const std::string t = std::to_string(run.failing[k]);
        EXPECT_NE(run.page.find("<tr class=\"failing-row\"><td class=\"number\">" + t +
                                "</td><td class=\"number\">5</td><td>transaction " + t +
                                ", bin 7: expected 107, actual 102</td><td class=\"number\">2</td></tr>"),
                  std::string::npos)
            << t;
    }
    if (failing > 100) {
        EXPECT_NE(run.page.find("And " + std::to_string(failing - 100) +
                                " more failing transactions: the table lists the first 100."),
                  std::string::npos);
    } else {
        EXPECT_EQ(run.page.find("more failing transaction"), std::string::npos);
    }
    const std::vector<std::int32_t> shown(run.failing.begin(),
                                          run.failing.begin() + std::min<std::ptrdiff_t>(failing, 3));
    EXPECT_EQ(sections_of(run.page), shown);
    EXPECT_EQ(count_of(run.page, "<svg[^>]* class=\"bins\""), shown.size());
    EXPECT_EQ(count_of(run.page, "<pre class=\"rerun\">"), shown.size());
    // Failures, then the summary, then the coverage.
    const std::size_t failures = run.page.find("<section class=\"failures\""),
                      summary = run.page.find("<section class=\"summary\">"),
                      coverage = run.page.find("<section class=\"coverage\">");
    EXPECT_LT(failures, summary);
    EXPECT_LT(summary, coverage);
    EXPECT_NE(coverage, std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Report, PageOfAFailingRun,
                         testing::Values(page_case{"one", 1}, page_case{"two", 2}, page_case{"three", 3},
                                         page_case{"four", 4}, page_case{"many", 150}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HtmlReport, InterfaceFailureShownAsTheRuleBroken) {
    temp_dir dir;
    const std::string page = interface_run(dir.path()).page;
    EXPECT_EQ(sections_of(page), std::vector<std::int32_t>{1});
    for (const char* row :
         {"<tr><th>kind</th><td>protocol</td></tr>", "<tr><th>rule</th><td>quiet_while_idle</td></tr>",
          "<tr><th>message</th><td>write while idle</td></tr>",
          "<tr><th>port</th><td>o_hist_write_en</td></tr>", "<tr><th>cycle</th><td>1234</td></tr>",
          "<tr><th>last sample read</th><td>2</td></tr>", "<tr><th>seed</th><td>4242</td></tr>",
          "<pre class=\"rerun\">/build/misbehaving --inputs /tmp/repro/INPUT_VECTORS --seed 4242</pre>",
          "<p>shrunk transaction 1 from n = 5 to n = 2. The rule as the run broke it, with n = 5:</p>",
          "<p>The stimulus that the repro set holds (n = 2):</p>"}) {
        EXPECT_NE(page.find(row), std::string::npos) << row;
    }
    EXPECT_NE(
        page.find(
            "<td>transaction 1, sample 2, cycle 1234 (seed 4242): protocol rule quiet_while_idle: o_hist_write_en: "
            "write while idle</td>"
            "<td class=\"different\">broke the interface</td>"),
        std::string::npos);
    EXPECT_EQ(count_of(page, "class=\"bins\""), 0u);
    EXPECT_EQ(count_of(page, "<tr><td class=\"number\">[0-9]+</td><td class=\"number\">[0-9]+</td>"), 2u);
    EXPECT_EQ(page.find("0 differences"), std::string::npos);
    EXPECT_EQ(page.find(">different<"), std::string::npos);
}

TEST(HtmlReport, CallOnlyOverItsBudgetListedWithNoDifference) {
    temp_dir dir;
    write_inputs(dir / "INPUT_VECTORS", 1);
    run_record record(histogram_terms(), "cosim_stall", facts_of(dir.path()));
    record.timed(N, 20);
    const std::string over = "transaction 0: 20 cycles for n = 5, over the budget of n + 3";
    record.failed(call_at(0), {}, {20, 0}, over);
    record.write_html((dir / "page.html").string());
    const std::string page = read_file(dir / "page.html");
    EXPECT_NE(page.find("<td>" + over + "</td><td class=\"number\">0</td></tr>"), std::string::npos);
    EXPECT_EQ(page.find("broke the interface"), std::string::npos);
}

// The data-cycle values of the stall marks of each row of the stalls table, in page order.
// (Searched without a regex over the whole row, whose backtracking runs deep on a long one.)
std::vector<std::set<int>> stall_marks(const std::string& page) {
    std::vector<std::set<int>> rows;
    const std::string mark = "<rect class=\"stall\" data-cycle=\"";
    for (std::size_t at = page.find("class=\"stall-row\""); at != std::string::npos;
         at = page.find("class=\"stall-row\"", at + 1)) {
        const std::size_t end = page.find("</svg>", at);
        std::set<int> cycles;
        for (std::size_t m = page.find(mark, at); m < end; m = page.find(mark, m + 1)) {
            cycles.insert(std::stoi(page.substr(m + mark.size(), 12)));
        }
        rows.push_back(cycles);
    }
    return rows;
}

// A failure under the harness's stalls (a row per port that stalled: its signal, its cycles as
// runs and its reads' latencies), one on memory ports alone (no table).
TEST(HtmlReport, StallsOfAFailureInARowPerPort) {
    temp_dir dir;
    write_inputs(dir / "INPUT_VECTORS", 2);
    run_record record(histogram_terms(), "cosim_streams", facts_of(dir.path()));
    report_failure stalled = hist_failure(0);
    stalled.cycles = 30;
    stalled.stalls = {{"feature", "i_feature_valid", {3, 7, 8, 9}, {}}, {"hist", "i_hist_req_ready", {29}, {1, 4, 2}}};
    record.failed(stalled.call, stalled.explanations);
    report_failure plain = hist_failure(1);
    record.failed(plain.call, plain.explanations);
    record.show(plain);
    record.show_first(stalled);
    record.write_html((dir / "page.html").string());
    const std::string page = read_file(dir / "page.html");
    EXPECT_EQ(count_of(page, "<table class=\"stalls\">"), 1u);
    EXPECT_NE(page.find("The harness's stalls in it, in its cycles from its start (cycle 0) to its end (cycle 29):"), std::string::npos);
    EXPECT_NE(page.find("<tr><td>feature</td><td><code>i_feature_valid</code></td><td>3, 7-9</td>"),
              std::string::npos);
    EXPECT_NE(page.find("<tr><td>hist</td><td><code>i_hist_req_ready</code></td><td>29; its reads' latencies: 1 4 2</td>"),
              std::string::npos)
        << page;
    EXPECT_EQ(stall_marks(page), (std::vector<std::set<int>>{{3, 7, 8, 9}, {29}}));
    // A long row lists its first 40 runs (here every other cycle) and counts the rest; the strip marks each.
    report_failure busy = hist_failure(2);
    busy.cycles = 200;
    busy.stalls = {{"feature", "i_feature_valid", {}, {}}};
    std::string first_runs;
    for (std::uint64_t c = 0; c < 200; c += 2) {
        busy.stalls[0].cycles.push_back(c);
        if (c < 80) first_runs += (c ? ", " : "") + std::to_string(c);
    }
    run_record busy_record(histogram_terms(), "cosim_streams", facts_of(dir.path()));
    busy_record.failed(busy.call, busy.explanations);
    busy_record.show_first(busy);
    busy_record.write_html((dir / "busy.html").string());
    const std::string busy_page = read_file(dir / "busy.html");
    EXPECT_NE(busy_page.find("<td>" + first_runs + " and 60 more cycles</td>"), std::string::npos);
    EXPECT_EQ(stall_marks(busy_page).at(0).size(), 100u);
    // The table comes in the stalled failure's section, before the other's.
    EXPECT_LT(page.find("<table class=\"stalls\">"), page.find("data-transaction=\"1\""));
}

TEST(HtmlReport, EndOnlyFailureHasNoChart) {
    temp_dir dir;
    const std::string page = end_only_run(dir.path()).page;
    EXPECT_EQ(sections_of(page), std::vector<std::int32_t>{0});
    EXPECT_EQ(count_of(page, "class=\"bins\""), 0u);
    const std::int32_t end = expected_outputs(call_at(0)).result();
    EXPECT_NE(page.find("<p class=\"different end\">end: expected " + std::to_string(end) + ", actual " +
                        std::to_string(end - 1) + " (n = 5)</p>"),
              std::string::npos);
}

// --- The chart of a written array of another type than int32 ---------------------------------

// A kernel declared here, y = f(x) over 4 elements of one type, without terms of its own: its
// page charts y, the first written array.
struct typed_chart_case {
    const char* name;
    element_type type;
    compare_rule rule;
    std::vector<std::uint64_t> expected, actual;     // y's words
    std::set<int> differing, charted;                // bins marked as differing, bins charted
    std::vector<std::string> expected_shown, actual_shown;  // the values under the differing bins
    std::vector<std::string> ticks;                  // the scale's labels, bottom up
    const char* bar;  // a bar's rect as the chart draws it, or "" for none checked
    const char* first_name = nullptr;  // the first differing element's name; "y element N" when none
    array_dimensions dimensions{};     // y's extents, when of several
};
void PrintTo(const typed_chart_case& c, std::ostream* os) {
    *os << c.name;
}

class TypedChart : public testing::TestWithParam<typed_chart_case> {};

// The differing elements (under the port's rule) marked, each value written in its type under its
// label and in the bars' titles, the scale in that type's steps, an infinity's bar to the end of
// the plot and a NaN's bar flat.
TEST_P(TypedChart, DifferingElementsMarkedWithValuesInTheirType) {
    const typed_chart_case& c = GetParam();
    const kernel_port ports[] = {{"x", port_direction::in, port_shape::array, 4, c.type},
                                 {"y", port_direction::out, port_shape::array, 4, c.type, c.rule, c.dimensions}};
    const kernel_declaration kernel{"typed_chart", ports, {}, nullptr, nullptr};
    const kernel_support support{kernel, {}, 0, nullptr, nullptr, nullptr};
    report_failure f(kernel);
    f.n = f.original_n = 4;
    for (std::size_t i = 0; i < 4; ++i) {
        f.expected.set_word(1, i, c.expected[i]);
        f.actual.set_word(1, i, c.actual[i]);
    }
    f.explanations = {"one line"};
    html_report report;
    report.terms = &terms_for(support, nullptr);
    report.title = "typed";
    report_circuit circuit;
    circuit.name = "cosim_typed";
    circuit.transactions = circuit.failing = circuit.differences = 1;
    circuit.failures.push_back(f);
    report.circuits.push_back(circuit);
    const std::string page = render_html(report);
    const std::size_t from = page.find("class=\"bins\"");
    ASSERT_NE(from, std::string::npos);
    const std::string chart = page.substr(from, page.find("</svg>", from) - from);

    EXPECT_EQ(bins_of_class(chart, "differing"), c.differing);
    EXPECT_EQ(bins_of_class(chart, "expected"), c.charted);
    const auto texts = [&](const std::string& cls) {
        std::vector<std::string> out;
        const std::regex text("<text class=\"" + cls + "\"[^>]*>([^<]*)</text>");
        for (auto it = std::sregex_iterator(chart.begin(), chart.end(), text); it != std::sregex_iterator(); ++it) {
            out.push_back((*it)[1]);
        }
        return out;
    };
    EXPECT_EQ(texts("expected-value"), c.expected_shown);
    EXPECT_EQ(texts("actual-value"), c.actual_shown);
    EXPECT_EQ(texts("tick"), c.ticks);
    const std::string first =
        c.first_name != nullptr ? c.first_name : "y element " + std::to_string(*c.differing.begin());
    EXPECT_NE(chart.find("<title>" + first + ", expected " + c.expected_shown[0] + "</title>"), std::string::npos);
    EXPECT_NE(chart.find("font-weight=\"bold\">" + first + "</text>"), std::string::npos);
    EXPECT_NE(chart.find(c.bar), std::string::npos) << chart;
}

constexpr std::uint64_t DOUBLE_QUARTER = 0x3fd0000000000000, DOUBLE_HALF = 0x3fe0000000000000;

INSTANTIATE_TEST_SUITE_P(
    HtmlReport, TypedChart,
    testing::Values(
        // 0.25 one ulp up is within the tolerance; 0.125 against 0.375 and 0.5 against a NaN are not.
        typed_chart_case{"double_within_one_ulp", element_type::float64, {compare_kind::ulp, 1},
                         {DOUBLE_HALF, DOUBLE_QUARTER, 0x3fc0000000000000, DOUBLE_HALF},
                         {DOUBLE_HALF, DOUBLE_QUARTER + 1, 0x3fd8000000000000, 0x7ff8000000000000},
                         {2, 3}, {1, 2, 3}, {"0.125", "0.5"}, {"0.375", "nan"},
                         {"0", "0.1", "0.2", "0.3", "0.4", "0.5"},
                         "<title>y element 1, actual 0.25000000000000006</title>"},
        // A 2 x 2 matrix: its elements named by their indices, row-major.
        typed_chart_case{"double_matrix", element_type::float64, {},
                         {0, 0, DOUBLE_HALF, 0}, {0, 0, DOUBLE_QUARTER, 0},
                         {2}, {1, 2, 3}, {"0.5"}, {"0.25"}, {"0", "0.1", "0.2", "0.3", "0.4", "0.5"},
                         "<title>y(0, 1), expected 0</title>", "y(1, 0)", {2, 2}},
        // -0 differs from 0 exactly; -inf's bar runs from 0 (y 130) down to the plot's bottom (230).
        typed_chart_case{"float_exact", element_type::float32, {},
                         {0x3fc00000, 0xc0000000, 0, 0}, {0x3fc00000, 0xff800000, 0, 0x80000000},
                         {1, 3}, {0, 1, 2, 3}, {"-2", "0"}, {"-inf", "-0"}, {"-2", "-1", "0", "1", "2"},
                         "data-bin=\"1\" x=\"188.0\" y=\"130.0\" width=\"20.0\" height=\"100.0\""},
        typed_chart_case{"int8", element_type::int8, {},
                         {0xffffffffffffff80, 127, 5, 0}, {0xffffffffffffff80, 0xffffffffffffffff, 5, 0},
                         {1}, {0, 1, 2}, {"127"}, {"-1"},
                         {"-150", "-100", "-50", "0", "50", "100", "150"}, ""},
        // Values of 20 digits widen each bar's group to hold them (140 pixels from x = 90).
        typed_chart_case{"uint64", element_type::uint64, {},
                         {0xffffffffffffffff, 7, 0, 0}, {0xfffffffffffffffe, 7, 0, 1},
                         {0, 3}, {0, 1, 2, 3}, {"18446744073709551615", "0"}, {"18446744073709551614", "1"},
                         {"0", "5e+18", "1e+19", "1.5e+19", "2e+19"},
                         "<rect class=\"differing\" data-bin=\"3\" x=\"512.0\""}),
    printed_name());

// --- The timing profile, with the harness's stalls counted apart ------------------------------

struct profile_case {
    const char* name;
    std::vector<std::array<std::uint64_t, 3>> calls;  // n, cycles, of them waiting on the harness
    const char* line;  // the summary's profile, worked out by hand
    const char* rows;  // the profile file's rows
    const char* own;   // the page's sentence of the cycles waited and the circuit's own; "" for none
};
void PrintTo(const profile_case& c, std::ostream* os) {
    *os << c.name;
}

class TimingProfile : public testing::TestWithParam<profile_case> {};

TEST_P(TimingProfile, WaitingOnTheHarnessCountedApartFromTheCircuitsOwnCycles) {
    const profile_case& c = GetParam();
    temp_dir dir;
    write_inputs(dir / "INPUT_VECTORS", static_cast<std::int32_t>(c.calls.size()));
    run_record record(histogram_terms(), "cosim", facts_of(dir.path()));
    std::string rows;
    for (std::size_t k = 0; k < c.calls.size(); ++k) {
        const auto [n, cycles, waited] = c.calls[k];
        record.timed(static_cast<std::int32_t>(n), cycles, waited);
        record.passed(call_at(static_cast<std::int32_t>(k)), {cycles, 0, waited});
        rows += profile_row(static_cast<std::int32_t>(k), static_cast<std::int32_t>(n), cycles, waited);
    }
    EXPECT_EQ(describe_profile(record.profile(), "sample"), c.line);
    EXPECT_EQ(profile_header("sample") + rows,
              std::string("transaction,n,cycles,cycles_per_sample,waiting,own_cycles_per_sample\n") + c.rows);
    record.write_html((dir / "page.html").string());
    const std::string page = read_file(dir / "page.html");
    if (*c.own == '\0') {
        EXPECT_EQ(page.find("waiting"), std::string::npos);
        EXPECT_EQ(count_of(page, "<rect class=\"own-cycles\""), 0u);
    } else {
        EXPECT_NE(page.find(c.own), std::string::npos) << page;
        EXPECT_EQ(count_of(page, "<rect class=\"own-cycles\""), count_of(page, "<rect class=\"call-cycles\""));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Report, TimingProfile,
    testing::Values(
        profile_case{"memory_ports_never_wait",
                     {{4, 10, 0}, {0, 3, 0}},
                     "cycles per call min 3, mean 6.5, max 10; per sample min 2.500, mean 2.500, max 2.500",
                     "0,4,10,2.500,0,2.500\n1,0,3,,0,\n",
                     ""},
        // 35 cycles over 3 calls, 32 of them over 12 samples; 10 waited, 6 of them in calls with samples.
        profile_case{"stalls_in_some_calls",
                     {{4, 12, 4}, {0, 3, 0}, {8, 20, 6}},
                     "cycles per call min 3, mean 11.7, max 20; per sample min 2.500, mean 2.667, max 3.000; "
                     "waiting per call min 0, mean 3.3, max 6; own cycles per sample min 1.750, mean 1.833, "
                     "max 2.000",
                     "0,4,12,3.000,4,2.000\n1,0,3,,0,\n2,8,20,2.500,6,1.750\n",
                     "Of them spent waiting on the harness's stalls, per call: at least 0, 3.3 on average, at "
                     "most 6; the circuit's own cycles per sample: at least 1.750, 1.833 over the run, at most "
                     "2.000."},
        profile_case{"waiting_in_a_call_without_samples",
                     {{0, 9, 5}},
                     "cycles per call min 9, mean 9.0, max 9; waiting per call min 5, mean 5.0, max 5",
                     "0,0,9,,5,\n",
                     "Of them spent waiting on the harness's stalls, per call: at least 5, 5.0 on average, at "
                     "most 5."}),
    [](const testing::TestParamInfo<profile_case>& info) { return std::string(info.param.name); });

// --- The page in a browser ---------------------------------------------------------------------

// Written into a test copy of a page: each element's box as laid out, and the page's widths.
constexpr const char* MEASURE = R"(<script>
for (const e of document.body.querySelectorAll('*')) {
  const r = e.getBoundingClientRect();
  e.setAttribute('data-box', [r.left, r.top, r.right, r.bottom].join(' '));
  if (e.ownerSVGElement) {
    const s = e.ownerSVGElement.getBoundingClientRect();
    e.setAttribute('data-chart-box', [s.left, s.top, s.right, s.bottom].join(' '));
  }
  if (!e.checkVisibility()) e.setAttribute('data-hidden', '');
}
document.body.setAttribute('data-viewport', document.documentElement.clientWidth);
document.body.setAttribute('data-scroll-width', document.documentElement.scrollWidth);
</script>
)";

struct box {
    std::string tag, cls;
    std::map<std::string, std::string> attributes;
    double left = 0, top = 0, right = 0, bottom = 0;
    std::optional<std::array<double, 4>> chart;  // the box of the SVG that holds it
    double width() const { return right - left; }
    double height() const { return bottom - top; }
    bool has_class(const std::string& c) const {
        const std::regex word("(^| )" + c + "( |$)");
        return std::regex_search(cls, word);
    }
};

struct laid_out_page {
    double viewport = 0, scroll_width = 0;
    std::vector<box> boxes;  // in document order
    std::string dom;

    std::vector<box> select(const std::string& tag, const std::string& cls = "") const {
        std::vector<box> out;
        for (const box& b : boxes) {
            if ((tag.empty() || b.tag == tag) && (cls.empty() || b.has_class(cls))) out.push_back(b);
        }
        return out;
    }
    const box& one(const std::string& tag, const std::string& cls) const {
        for (const box& b : boxes) {
            if (b.tag == tag && b.has_class(cls)) return b;
        }
        ADD_FAILURE() << "no " << tag << "." << cls;
        static const box none;
        return none;
    }
};

// The page as headless Chromium lays it out in a window `width` pixels wide.
laid_out_page lay_out(const fs::path& dir, const std::string& page, int width) {
    std::string copy = page;
    copy.insert(copy.rfind("</body>"), MEASURE);
    write_file(dir / "measured.html", copy);
    const run_result r = run({CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                              "--hide-scrollbars", "--user-data-dir=" + (dir / "profile").string(),
                              "--window-size=" + std::to_string(width) + ",1200", "--dump-dom",
                              "file://" + (dir / "measured.html").string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    laid_out_page out;
    out.dom = r.out;
    const std::regex tag("<([a-zA-Z0-9]+)((?:\\s+[a-zA-Z-]+=\"[^\"]*\")*)\\s*/?>");
    const std::regex attribute("([a-zA-Z-]+)=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), tag); it != std::sregex_iterator();
         ++it) {
        box b;
        b.tag = (*it)[1];
        const std::string attributes = (*it)[2];
        for (auto a = std::sregex_iterator(attributes.begin(), attributes.end(), attribute);
             a != std::sregex_iterator(); ++a) {
            b.attributes[(*a)[1]] = (*a)[2];
        }
        b.cls = b.attributes["class"];
        if (b.tag == "body") {
            out.viewport = std::stod(b.attributes["data-viewport"]);
            out.scroll_width = std::stod(b.attributes["data-scroll-width"]);
        }
        if (!b.attributes.count("data-box")) continue;
        std::istringstream figures(b.attributes["data-box"]);
        figures >> b.left >> b.top >> b.right >> b.bottom;
        if (b.attributes.count("data-chart-box")) {
            std::istringstream chart(b.attributes["data-chart-box"]);
            b.chart.emplace();
            for (double& v : *b.chart) chart >> v;
        }
        out.boxes.push_back(b);
    }
    return out;
}

struct browser_case {
    const char* name;
    run_page (*make)(const fs::path&);
    std::size_t rows;                 // of the table of failing transactions
    std::vector<std::int32_t> shown;  // sections, in order
    std::size_t charts;               // bin charts
    std::size_t marked;               // differing bins labelled in them
    bool more;                        // the table says how many more fail than it lists
    std::size_t rules, ends;          // tables of a broken rule, lines of a wrong end
};
void PrintTo(const browser_case& c, std::ostream* os) {
    *os << c.name;
}

class PageInABrowser : public testing::TestWithParam<browser_case> {};

TEST_P(PageInABrowser, FailuresFirstShownInFullAndWithinThePageWidth) {
    if (std::string(CHROMIUM).empty()) {
        GTEST_SKIP() << "chromium is not installed (apt-get install chromium): the page is not rendered";
    }
    temp_dir dir;
    const run_page run = GetParam().make(dir.path());
    const laid_out_page page = lay_out(dir.path(), run.page, 900);
    ASSERT_GT(page.viewport, 0) << page.dom.substr(0, 2000);

    // Nothing wider than the window: no sideways scrolling, no box past its right edge.
    EXPECT_LE(page.scroll_width, page.viewport);
    for (const box& b : page.boxes) {
        EXPECT_LE(b.right, page.viewport + 0.5) << b.tag << "." << b.cls;
        EXPECT_GE(b.left, -0.5) << b.tag << "." << b.cls;
    }
    // The verdict, then the failures, then the summary, then the coverage.
    const double verdict = page.one("p", "verdict").top, failures = page.one("section", "failures").top,
                 summary = page.one("section", "summary").top, coverage = page.one("section", "coverage").top;
    EXPECT_LT(verdict, failures);
    EXPECT_LT(failures, summary);
    EXPECT_LT(summary, coverage);

    EXPECT_EQ(page.select("tr", "failing-row").size(), GetParam().rows);
    std::vector<std::int32_t> sections;
    for (const box& s : page.select("section", "failure")) {
        EXPECT_GT(s.height(), 0);
        sections.push_back(std::stoi(s.attributes.at("data-transaction")));
    }
    EXPECT_EQ(sections, GetParam().shown);

    std::size_t rules = 0, ends = 0;
    for (const box& b : page.boxes) {
        if (b.height() <= 0) continue;
        rules += b.tag == "table" && b.has_class("rule");
        ends += b.tag == "p" && b.has_class("end");
    }
    EXPECT_EQ(rules, GetParam().rules);
    EXPECT_EQ(ends, GetParam().ends);

    // Charts drawn at their own size, so that their 11 and 12 pixel labels stay readable, every
    // label inside its chart, each chart with a titled scale (the timing chart has two).
    const std::vector<box> charts = page.select("svg", "bins");
    EXPECT_EQ(charts.size(), GetParam().charts);
    for (const box& chart : charts) {
        EXPECT_NEAR(chart.width(), std::stod(chart.attributes.at("width")), 0.5);
    }
    std::size_t labels = 0, scales = 0;
    for (const box& b : page.select("text")) {
        ASSERT_TRUE(b.chart) << b.cls;
        const auto [left, top, right, bottom] = *b.chart;
        EXPECT_GE(b.left, left - 0.5) << b.cls;
        EXPECT_LE(b.right, right + 0.5) << b.cls;
        EXPECT_GE(b.top, top - 0.5) << b.cls;
        EXPECT_LE(b.bottom, bottom + 0.5) << b.cls;
        labels += b.has_class("differing-label");
        scales += b.has_class("axis-title");
    }
    EXPECT_EQ(labels, GetParam().marked);
    EXPECT_EQ(scales, GetParam().charts + 2);
    EXPECT_EQ(page.select("svg", "timing-chart").size(), 1u);
    EXPECT_EQ(page.select("p", "more").size(), GetParam().more ? 1u : 0u);

    // The coverage folded: its count shown, its table hidden until opened, and nothing else hidden.
    // (An SVG title is a tooltip, never shown in place; the script is the measuring one.)
    std::multiset<std::string> hidden;
    for (const box& b : page.boxes) {
        if (b.attributes.count("data-hidden") && b.tag != "title" && b.tag != "script") hidden.insert(b.tag);
    }
    EXPECT_EQ(hidden.count("table"), 1u);
    EXPECT_EQ(hidden.count("th"), 4u);
    EXPECT_EQ(hidden.size(), hidden.count("table") + hidden.count("tbody") + hidden.count("tr") +
                                 hidden.count("th") + hidden.count("td") + hidden.count("code"));
    EXPECT_GT(page.one("summary", "").height(), 0);
}

run_page one_failing(const fs::path& dir) {
    return differing_run(dir, 3, 2);
}
run_page three_failing(const fs::path& dir) {
    return differing_run(dir, 4, 1);
}
run_page many_failing(const fs::path& dir) {
    return differing_run(dir, 130, 0);
}
run_page many_differing_bins(const fs::path& dir) {
    return differing_run(dir, 1, 0, 40);
}

// Bins 7 and 12 differ in each chart; of the 42 differing bins of the last case, 10 are charted.
INSTANTIATE_TEST_SUITE_P(
    Report, PageInABrowser,
    testing::Values(browser_case{"one_failing", one_failing, 1, {2}, 1, 2, false, 0, 0},
                    browser_case{"three_failing", three_failing, 3, {1, 2, 3}, 3, 6, false, 0, 0},
                    browser_case{"many_failing", many_failing, 100, {0, 1, 2}, 3, 6, true, 0, 0},
                    browser_case{"interface_failure", interface_run, 1, {1}, 0, 0, false, 1, 0},
                    browser_case{"end_only_failure", end_only_run, 1, {0}, 0, 0, false, 0, 1},
                    browser_case{"many_differing_bins", many_differing_bins, 1, {0}, 1, 10, false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
