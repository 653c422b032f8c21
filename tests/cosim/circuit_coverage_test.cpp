// The circuit's code coverage: a circuit built with it writes Verilator's coverage data
// (--coverage), the runs' data merge into an lcov file whose summary names the lines never
// reached, and a circuit built without it refuses the option.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cosim/coverage/line_coverage.h"
#include "recording/failure.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Runs the harnesses COVERED and COSIM as child processes on recorded calls and compares their
// messages, data files and pages with what the circuit's source says. Expected line numbers are
// looked up in this file by their text, so the end-to-end tests hold no fixed numbers of it.
// There, control goes from record_calls to a run in the recorded directory, then through merged,
// which starts CMake on the data files, to counts, which reads back the merged lcov file. The last
// tests start no process: they give hand-made text to the parsers and the summary and check
// totals, ranges and errors.
const fs::path SOURCE = fs::path(PROJECT_SOURCE_DIR) / "tests/cosim/covered_histogram.sv";

// The number of the first line of the circuit's source that holds text.
int line_of(const std::string& text) {
    // The file is read afresh at each call and the first match wins, so the text passed must not
    // occur earlier in the source, not even in a comment there.
    std::ifstream in(SOURCE);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.find(text) != std::string::npos) return number;
    }
    // The failure is not fatal: the caller goes on with 0, which is no line's number since
    // counting starts at 1.
    ADD_FAILURE() << "no line of " << SOURCE << " holds '" << text << "'";
    return 0;
}

// The lines that Verilator instruments in the circuit: every line of its always_ff block from
// its head to its last statement, but the lines that only end a block, and the cover point's.
int instrumented_lines() {
    std::ifstream in(SOURCE);
    std::string line;
    const int first = line_of("always_ff @(posedge i_clk) begin"), last = line_of("end else begin") + 1;
    int count = 0;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::size_t at = line.find_first_not_of(' ');
        // The whole rest of the line must be "end", so "end else begin" still counts as a line
        // that is instrumented. The test for npos keeps substr from throwing on a blank line.
        const bool block_end = at != std::string::npos && line.substr(at) == "end";
        // The condition adds 1 or 0. A blank line inside the block would be counted here as well.
        count += number >= first && number <= last && !block_end;
    }
    return count + 1;
}

// The harness run on a recording of `calls` calls of class under root, writing coverage to dat.
void run_with_coverage(const fs::path& root, const std::string& stimulus, int calls, const fs::path& dat) {
    const fs::path work = record_calls(RECORD_STIMULI, root, stimulus, calls);
    const run_result r = run({COVERED, "--coverage", dat.string()}, in(work));
    // A fatal assertion needs a function returning void, and it leaves this helper alone: the
    // calling test goes on after it.
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("covered_histogram: coverage data in " + dat.string() + "\n"), std::string::npos) << r.out;
}

// --call-lines: a line per call, its transaction and the lines it reached, each reached in that
// call alone; together those of every call are the lines that the whole run reaches.
TEST(CallLines, EachCallsLinesMakeUpTheRunsCoverage) {
    temp_dir dir;
    const fs::path work = record_calls(RECORD_STIMULI, dir.path(), "table", 5);
    const fs::path listed = dir.path() / "lines.txt", dat = dir.path() / "run.dat";
    const run_result r = run({COVERED, "--call-lines", listed.string()}, in(work));
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("covered_histogram: the lines of each call in " + listed.string() + "\n"), std::string::npos)
        << r.out;
    ASSERT_EQ(run({COVERED, "--coverage", dat.string()}, in(work)).exit_code, 0);
    // Keys have the form path:line, the same as the fields of the --call-lines file, so that the
    // two can be compared as strings. Points with a count of 0 are in the data too and must be
    // left out.
    std::set<std::string> whole;
    for (const covered_file& file : parse_verilator_coverage(read_file(dat), dat.string())) {
        for (const auto& [line, hits] : file.hits) {
            if (hits > 0) whole.insert(file.path + ":" + std::to_string(line));
        }
    }
    std::istringstream in_file(read_file(listed));
    std::string text;
    std::set<std::string> united;
    std::vector<std::size_t> sizes;
    for (int expected = 0; std::getline(in_file, text); ++expected) {
        std::istringstream fields(text);
        std::string field;
        // The first field is the transaction's number, from 0 in the order of the lines. An empty
        // line yields no field at all and ends the test here.
        ASSERT_TRUE(std::getline(fields, field, '\t'));
        EXPECT_EQ(field, std::to_string(expected));
        std::size_t count = 0;
        while (std::getline(fields, field, '\t')) {
            // This names a line that a call lists but the whole run did not reach; the comparison
            // of the sets after the loop also finds lines that no call lists.
            EXPECT_EQ(whole.count(field), 1u) << field;
            united.insert(field);
            ++count;
        }
        sizes.push_back(count);
    }
    EXPECT_EQ(united, whole);
    // table's fifth call is one of empty: it processes nothing, and reaches fewer lines.
    ASSERT_EQ(sizes.size(), 5u);
    // Comparing with the largest call, not with a fixed number, keeps this valid when the
    // circuit's source changes.
    EXPECT_LT(sizes[4], *std::max_element(sizes.begin(), sizes.end()));
}

TEST(CallLines, ACircuitWithoutCoverageRefusesThem) {
    temp_dir dir;
    const fs::path work = record_calls(RECORD_STIMULI, dir.path(), "single", 1);
    const run_result r = run({COSIM, "--call-lines", (dir.path() / "l.txt").string()}, in(work));
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("--call-lines: cosim is built without coverage"), std::string::npos) << r.err;
}

// The merge step of covered_histogram.coverage on data, into output; its stderr line.
std::string merged(const std::vector<fs::path>& data, const fs::path& output) {
    std::string list;
    // A semicolon separates the elements of a CMake list, so two files arrive in DATA as
    // "a.dat;b.dat".
    for (const fs::path& dat : data) list += (list.empty() ? "" : ";") + dat.string();
    // CMake takes definitions for a script only if they stand before -P. COVERED and
    // VERILATOR_COVERAGE must be string literals, as they are joined to the text before them at
    // compile time.
    const run_result r = run({CMAKE, "-DSTEP=coverage", "-DTEST=t", "-DNAME=covered_histogram", "-DHARNESS=" COVERED,
                              "-DPROGRAM=" VERILATOR_COVERAGE, "-DOUTPUT=" + output.string(), "-DDATA=" + list, "-P",
                              RUNNER});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    return r.err;
}

// Each line's count in an lcov file of the one source.
std::map<int, std::uint64_t> counts(const fs::path& info) {
    const std::vector<covered_file> files = parse_lcov_info(read_file(info), info.string());
    EXPECT_EQ(files.size(), 1u);
    // Without a file the map is empty, so that files[0] is not read out of range; a later at() on
    // it throws, which fails the test.
    return files.empty() ? std::map<int, std::uint64_t>{} : files[0].hits;
}

TEST(CircuitCoverage, CallsOfNoSampleAndOfOneSampleMergeIntoTheLinesThatEachReaches) {
    const temp_dir dir;
    const fs::path empty = dir.path() / "empty.dat", single = dir.path() / "single.dat";
    // Each recording has its own root, so the two runs share no directory and their data meet only
    // in the merge.
    run_with_coverage(dir.path() / "e", "empty", 3, empty);
    run_with_coverage(dir.path() / "s", "single", 2, single);

    // Calls of no sample never run the sample's lines; no call reaches the cover point.
    const int lines = instrumented_lines(), cover = line_of("cover property");
    const int samples_from = line_of("end else if (state == ISSUE ||"), samples_to = line_of("if (state == NEXT)");
    const int sample_lines = samples_to - samples_from + 1;
    // With no sample, the lines missing from the total are the sample's range and the cover point.
    // The subtraction holds only while no line of that range is a bare "end", which
    // instrumented_lines leaves out.
    EXPECT_EQ(merged({empty}, dir.path() / "alone"),
              "covered_histogram: " + std::to_string(lines - sample_lines - 1) + " of " + std::to_string(lines) +
                  " lines reached; never reached: covered_histogram.sv:" + std::to_string(samples_from) + "-" +
                  std::to_string(samples_to) + ", " + std::to_string(cover) + " (1 run merged into " +
                  (dir.path() / "alone/coverage.info").string() + ")\n");
    // One run with samples is enough to clear the range: a line counts as reached in the merge if
    // either run reached it, and only the cover point is left.
    EXPECT_EQ(merged({empty, single}, dir.path() / "both"),
              "covered_histogram: " + std::to_string(lines - 1) + " of " + std::to_string(lines) +
                  " lines reached; never reached: covered_histogram.sv:" + std::to_string(cover) +
                  " (2 runs merged into " + (dir.path() / "both/coverage.info").string() + ")\n");

    // Every call starts once and ends once: 3 + 2 in the merge; the sample's lines ran in the two
    // calls of one sample alone.
    const std::map<int, std::uint64_t> alone = counts(dir.path() / "alone/coverage.info");
    const std::map<int, std::uint64_t> both = counts(dir.path() / "both/coverage.info");
    EXPECT_EQ(alone.at(line_of("n <= i_n;")), 3u);
    EXPECT_EQ(alone.at(line_of("state <= DONE;")), 3u);
    EXPECT_EQ(both.at(line_of("n <= i_n;")), 5u);
    EXPECT_EQ(both.at(line_of("state <= DONE;")), 5u);
    // at() throws for a line that is not listed, so this also requires unreached lines to be in
    // the lcov file with a count of 0.
    EXPECT_EQ(alone.at(samples_to), 0u);
    EXPECT_GT(both.at(samples_to), 0u);
    EXPECT_EQ(both.at(cover), 0u);
    EXPECT_TRUE(fs::exists(dir.path() / "both/coverage.dat"));
    EXPECT_FALSE(fs::exists(dir.path() / "both/run"));
}

// text as the page escapes it.
std::string html_escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // Each character of the input is looked at once, so the ampersand of an entity just
        // written is not escaped again: "a<b&c" becomes "a&lt;b&amp;c". The std::string at the end
        // gives the whole chain of conditions its type.
        out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : c == '"' ? "&quot;" : std::string(1, c);
    }
    return out;
}

// The circuit's source line of that number.
std::string source_line(int number) {
    std::ifstream in(SOURCE);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        if (n == number) return line;
    }
    return "";
}

TEST(CircuitCoverage, ThePageListsTheLinesNeverReachedWithTheirSourceAsTheMergeCountsThem) {
    const temp_dir dir;
    const fs::path work = record_calls(RECORD_STIMULI, dir.path(), "empty", 2);
    const fs::path dat = dir.path() / "c.dat", page = dir.path() / "page.html";
    const run_result r = run({COVERED, "--coverage", dat.string(), "--report", page.string()}, in(work));
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string merge = merged({dat}, dir.path() / "merged");
    // Cuts out the part between the name and the number of runs, such as "9 of 12 lines reached;
    // never reached: ...". The second argument is a length, hence the prefix's size is taken off
    // the position found.
    const std::string summary = merge.substr(std::string("covered_histogram: ").size(),
                                             merge.find(" (1 run merged") - std::string("covered_histogram: ").size());
    const std::string html = read_file(page);
    // The summary comes from the merge step and the page from the harness itself, so this match
    // shows that both count alike.
    EXPECT_NE(html.find("<h2>Coverage of the circuit</h2>\n<details>\n<summary>" + summary +
                        ", as <code>verilator_coverage</code> counts them</summary>\n"
                        "<table>\n<tr><th>never reached</th><th>source</th></tr>\n"),
              std::string::npos)
        << summary << "\n" << html;
    std::string rows;
    const int samples_from = line_of("end else if (state == ISSUE ||"), samples_to = line_of("if (state == NEXT)");
    // The table has a row for each line, where the summary joins the same lines into one range.
    for (int line = samples_from; line <= samples_to; ++line) {
        rows += "<tr><td>covered_histogram.sv:" + std::to_string(line) + "</td><td><code>" +
                html_escaped(source_line(line)) + "</code></td></tr>\n";
    }
    const int cover = line_of("cover property");
    // The cover point comes last, and the closing tags right after it show that no further row
    // follows. The row keeps the source line's indentation.
    rows += "<tr><td>covered_histogram.sv:" + std::to_string(cover) + "</td><td><code>" +
            html_escaped(source_line(cover)) + "</code></td></tr>\n</table>\n</details>\n</section>\n";
    // All the rows are searched for as one string, so a row in between or another order fails.
    EXPECT_NE(html.find(rows), std::string::npos) << rows;

    // Without --coverage, no such section.
    ASSERT_EQ(run({COVERED, "--report", page.string()}, in(work)).exit_code, 0);
    EXPECT_EQ(read_file(page).find("Coverage of the circuit"), std::string::npos);
}

TEST(CircuitCoverage, ACircuitBuiltWithoutItRefusesTheOption) {
    const temp_dir dir;
    const fs::path work = record_calls(RECORD_STIMULI, dir.path(), "empty", 1);
    const run_result r = run({COSIM, "--coverage", (dir.path() / "c.dat").string()}, in(work));
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err,
              "cosim: --coverage: cosim is built without coverage; build it with add_kernel_cosim(... COVERAGE) or "
              "-DKERNEL_COSIM_COVERAGE=ON (see 'cosim --help')\n");
    // The refusal must come before the data file is created.
    EXPECT_FALSE(fs::exists(dir.path() / "c.dat"));
    EXPECT_FALSE(fs::exists(dir.path() / "RTL_OUT"));
}

TEST(CircuitCoverage, MergingWithNoDataSaysToRunTheTestsFirst) {
    const temp_dir dir;
    // WORK names a directory to look in, in place of the list of files that merged passes as DATA;
    // the directory is still empty.
    const run_result r = run({CMAKE, "-DSTEP=coverage", "-DTEST=covered_histogram.coverage", "-DNAME=covered_histogram",
                              "-DHARNESS=" COVERED, "-DPROGRAM=" VERILATOR_COVERAGE,
                              "-DWORK=" + dir.path().string(), "-DOUTPUT=" + (dir.path() / "out").string(), "-P",
                              RUNNER});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.err.find("covered_histogram.coverage: no coverage data in " + dir.path().string() +
                         ": run the circuit's tests first"),
              std::string::npos)
        << r.err;
}

// The lines of each case are in ascending order and without duplicates; text is the exact result
// expected.
struct ranges_case {
    std::vector<int> lines;
    std::string text;
};

class LineRanges : public testing::TestWithParam<ranges_case> {};

TEST_P(LineRanges, ConsecutiveLinesMergeIntoARange) {
    EXPECT_EQ(line_ranges(GetParam().lines), GetParam().text);
}

// A gap of one line already splits a range: 7 and 9 stay apart, while 7 and 8 become "7-8". No
// lines give an empty text.
INSTANTIATE_TEST_SUITE_P(Cases, LineRanges,
                         testing::Values(ranges_case{{}, ""}, ranges_case{{7}, "7"}, ranges_case{{7, 8}, "7-8"},
                                         ranges_case{{7, 9}, "7, 9"},
                                         ranges_case{{88, 89, 90, 91, 140}, "88-91, 140"},
                                         ranges_case{{1, 3, 4, 6, 7, 8}, "1, 3-4, 6-8"},
                                         ranges_case{{2, 3, 4, 5}, "2-5"}));

TEST(CoverageSummary, FilesByTheirOwnNamesTheUnreachedOnesApartBySemicolons) {
    // core.sv has 1 of 4 lines reached, fifo.sv 1 of 1 and alu.sv 1 of 2, together 3 of 7. fifo.sv
    // has nothing unreached and so is not named. The third field of a DA record is accepted and
    // does not change the count.
    const std::vector<covered_file> files = parse_lcov_info(
        "TN:x\nSF:/a/core.sv\nDA:3,1\nDA:4,0\nDA:5,0\nDA:9,0\nend_of_record\n"
        "SF:/b/fifo.sv\nDA:1,2\nend_of_record\nSF:/c/alu.sv\nDA:2,0\nDA:3,0,abc\nDA:2,4\nend_of_record\n",
        "t.info");
    // alu.sv's line 2 counted twice, its sum 4: reached.
    EXPECT_EQ(coverage_summary(files), "3 of 7 lines reached; never reached: core.sv:4-5, 9; alu.sv:3");
    // A total of one takes the singular, and with nothing unreached the second half of the summary
    // is left out.
    EXPECT_EQ(coverage_summary(parse_lcov_info("SF:x.sv\nDA:1,1\nend_of_record\n", "t")), "1 of 1 line reached");
}

TEST(CoverageSummary, VerilatorsPointsCountOnTheirSpanEachLineAsItsLeastRunPoint) {
    // A block over lines 3-4 that ran, a branch at 3 that never did (line 3 unreached, 4 not), a
    // point without a span at its line 7, a toggle at the declaration's line 1, another file.
    const std::string dat = "# SystemC::Coverage-3\n"
                            "C '\001f\002/x/a.sv\001l\0023\001page\002v_line/a\001S\0023-4\001h\002TOP' 5\n"
                            "C '\001f\002/x/a.sv\001l\0023\001page\002v_branch/a\001o\002else\001h\002TOP' 0\n"
                            "C '\001f\002/x/a.sv\001l\0027\001page\002v_line/a\001h\002TOP' 2\n"
                            "C '\001f\002/x/a.sv\001l\0021\001page\002v_toggle/a\001o\002clk\001h\002TOP' 0\n"
                            "C '\001f\002/y/b.sv\001l\0029\001page\002v_user/b\001S\0029,11-12\001h\002TOP' 1\n";
    // In the text above, \001 comes before a key and \002 before its value. An octal escape ends
    // after three digits, so "\0023" is \002 followed by the digit 3.
    const std::vector<covered_file> files = parse_verilator_coverage(dat, "c.dat");
    EXPECT_EQ(coverage_summary(files), "5 of 7 lines reached; never reached: a.sv:1, 3");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].hits, (std::map<int, std::uint64_t>{{1, 0}, {3, 0}, {4, 5}, {7, 2}}));
    EXPECT_EQ(files[1].hits, (std::map<int, std::uint64_t>{{9, 1}, {11, 1}, {12, 1}}));
    for (const char* bad : {"C 'x' 1\n", "C '\001f\002a.sv\001page\002v_line\001S\0024-3' 1\n", "D 1\n",
                            "C '\001f\002a.sv\001page\002v_line\001l\0021' x\n"}) {
        try {
            parse_verilator_coverage(bad, "c.dat");
            ADD_FAILURE() << bad;
        } catch (const failure& f) {
            EXPECT_EQ(std::string(f.what()), "c.dat:1: not a coverage point (C 'KEYS' COUNT)");
        }
    }
}

TEST(CoverageSummary, ALineCountOutsideAFileOrMisspeltIsMalformed) {
    for (const char* text : {"DA:1,1\n", "SF:x.sv\nDA:1\n", "SF:x.sv\nDA:x,1\n", "SF:x.sv\nDA:0,1\n"}) {
        try {
            parse_lcov_info(text, "t.info");
            ADD_FAILURE() << text;
        } catch (const failure& f) {
            EXPECT_EQ(f.kind(), failure_kind::malformed);
            // rfind from position 0 can match only at the start, so the message must begin with
            // the file's name; the rest is left open.
            EXPECT_EQ(std::string(f.what()).rfind("t.info:", 0), 0u) << f.what();
        }
    }
}

}  // namespace
