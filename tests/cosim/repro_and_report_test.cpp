// What a harness run leaves beyond its verdict, on the stimulus suite: the shrunk repro set of
// the first failing transaction, the JUnit report and the HTML page.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "tests/support/junit_schema.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

struct recorded_suite {
    temp_dir dir;
    fs::path work;
    recorded_suite() : work(make_run_layout(dir.path())) {
        run_options in;
        in.working_directory = work;
        const run_result r = run({RECORD_STIMULI, "suite", "10"}, in);
        EXPECT_EQ(r.exit_code, 0) << r.err;
    }
    // Shrinking ends when no step helps, not at the clock (a sanitizer on a busy machine can take
    // the default 3 s for it).
    run_result harness(std::vector<std::string> argv) const {
        argv.insert(argv.begin() + 1, {"--shrink-time", "3600"});
        run_options in;
        in.working_directory = work;
        return run(argv, in);
    }
};

// The command after "To rerun it with a waveform:", split at spaces.
std::vector<std::string> rerun_command(const std::string& out) {
    const std::string marker = "To rerun it with a waveform:\n  ";
    const std::size_t at = out.find(marker);
    if (at == std::string::npos) return {};
    std::istringstream line(
        out.substr(at + marker.size(), out.find('\n', at + marker.size()) - at - marker.size()));
    std::vector<std::string> words;
    for (std::string w; line >> w;) words.push_back(w);
    return words;
}

// Tags balanced and nested, attributes quoted: enough of XML to know that a parser takes it.
bool well_formed(const std::string& xml) {
    std::vector<std::string> open;
    const std::regex tag(R"re(<(/?)([A-Za-z?][A-Za-z0-9_.-]*)((?:\s+[a-z]+="[^"<]*")*)\s*(/?\??)>)re");
    std::size_t checked = 0;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), tag); it != std::sregex_iterator(); ++it) {
        const std::string between = xml.substr(checked, static_cast<std::size_t>(it->position()) - checked);
        if (between.find('<') != std::string::npos || between.find('>') != std::string::npos) return false;
        checked = static_cast<std::size_t>(it->position() + it->length());
        const std::string name = (*it)[2];
        if (name == "?xml") continue;
        if ((*it)[1] == "/") {
            if (open.empty() || open.back() != name) return false;
            open.pop_back();
        } else if ((*it)[4] != "/") {
            open.push_back(name);
        }
    }
    return open.empty() && xml.find('<', checked) == std::string::npos;
}

// The names of the test cases whose body starts with `body`, a regex; "" for the test cases that
// passed, whose body is their figures alone.
std::vector<std::string> test_case_names(const std::string& xml, const std::string& body) {
    std::vector<std::string> names;
    const std::regex c(
        "<testcase classname=\"[a-z_]+\" name=\"(transaction [0-9]+)\" time=\"[0-9]+\\.[0-9]{6}\">\n" +
        (body.empty() ? std::string("    <system-out>(cycles[a-z_]*=[0-9.]+\n)+</system-out>\n  </testcase>")
                      : body));
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), c); it != std::sregex_iterator(); ++it) {
        names.push_back((*it)[1]);
    }
    return names;
}

TEST(BrokenCircuitOnTheSuite, ShrunkToTwoSamplesThatStillFail) {
    const recorded_suite suite;
    const run_result r =
        suite.harness({COSIM_BROKEN, "--junit", "../report.xml", "--report", "../report.html"});
    ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
    // Transaction 1 is the suite's first with a bin named twice in a row.
    const std::vector<std::string> n = transactions_of(read_file(suite.dir / "INPUT_VECTORS/input_n.dat"))[1];
    const std::string recorded_n = std::to_string(std::stoll(n[0], nullptr, 16));
    EXPECT_NE(r.out.find("\nshrunk transaction 1 from n = " + recorded_n + " to n = 2\n"), std::string::npos)
        << r.out;

    const fs::path repro = suite.dir / "RTL_OUT/repro";
    EXPECT_EQ(read_file(repro / "INPUT_VECTORS/input_n.dat"), reference_transaction(1, {2}));
    // Its expected outputs are the C++ kernel's for the shrunk stimulus.
    const run_result replay =
        run({VECTORS, "replay", (repro / "INPUT_VECTORS").string(), (suite.dir / "R").string()});
    ASSERT_EQ(replay.exit_code, 0) << replay.err;
    for (const char* name : {"output_hist.dat", "output_end.dat"}) {
        EXPECT_EQ(read_file(repro / "C_OUT" / name), read_file(suite.dir / "R" / name)) << name;
    }
    const std::vector<std::string> rerun = rerun_command(r.out);
    ASSERT_FALSE(rerun.empty()) << r.out;
    const run_result again = suite.harness(rerun);
    EXPECT_EQ(again.exit_code, 1) << again.out << again.err;
    EXPECT_NE(again.out.find(": 1 transaction, 2 samples, "), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("1 difference in 1 transaction"), std::string::npos) << again.out;

    // The JUnit report: a test case per transaction, failing where the circuit's bins differ.
    const std::string junit = read_file(suite.dir / "report.xml");
    EXPECT_TRUE(well_formed(junit)) << junit;
    EXPECT_EQ(junit_schema_problems(junit), std::vector<std::string>{});
    EXPECT_NE(junit.find("<testsuite name=\"cosim_broken\" tests=\"10\" "), std::string::npos);
    const auto expected = transactions_of(read_file(suite.dir / "C_OUT/output_hist.dat"));
    const auto actual = transactions_of(read_file(suite.dir / "RTL_OUT/output_hist.dat"));
    ASSERT_EQ(expected.size(), 10u);
    ASSERT_EQ(actual.size(), 10u);
    std::vector<std::string> differing, equal;
    for (std::size_t t = 0; t < expected.size(); ++t) {
        (expected[t] != actual[t] ? differing : equal).push_back("transaction " + std::to_string(t));
    }
    EXPECT_FALSE(differing.empty());
    EXPECT_EQ(test_case_names(junit, "    <failure message=\"transaction [0-9]+, bin "), differing);
    EXPECT_EQ(test_case_names(junit, ""), equal);

    // The page charts the shrunk transaction first, marking the bins in which the rerun differs.
    const std::string page = read_file(suite.dir / "report.html");
    const std::size_t first = page.find("<h3>Transaction 1</h3>");
    ASSERT_NE(first, std::string::npos);
    const std::string chart = page.substr(first, page.find("</svg>", first) - first);
    std::set<int> marked, shown_differing;
    const std::regex rect("<rect class=\"differing\" data-bin=\"(\\d+)\"");
    for (auto it = std::sregex_iterator(chart.begin(), chart.end(), rect); it != std::sregex_iterator();
         ++it) {
        marked.insert(std::stoi((*it)[1]));
    }
    const auto repro_expected = transactions_of(read_file(repro / "C_OUT/output_hist.dat"))[0];
    const auto repro_actual = transactions_of(read_file(repro / "RTL_OUT/output_hist.dat"))[0];
    for (std::size_t b = 0; b < repro_expected.size(); ++b) {
        if (repro_expected[b] != repro_actual[b]) shown_differing.insert(static_cast<int>(b));
    }
    EXPECT_FALSE(marked.empty());
    EXPECT_EQ(marked, shown_differing);
    EXPECT_NE(page.find("shrunk transaction 1 from n = " + recorded_n + " to n = 2"), std::string::npos);
    EXPECT_NE(page.find("<td>same_bin_distance_2</td>"), std::string::npos);
    // The summary names the run: its directories as absolute paths, its seed and read latency.
    const fs::path root = fs::canonical(suite.dir.path());
    for (const std::string& fact : std::vector<std::string>{
             "<th>inputs</th><td>" + (root / "INPUT_VECTORS").string() + "</td>",
             "<th>expected</th><td>" + (root / "C_OUT").string() + "</td>", "<th>seed</th><td>1</td>",
             "<th>read latency</th><td>1 cycle</td>"}) {
        EXPECT_NE(page.find(fact), std::string::npos) << fact;
    }
    EXPECT_TRUE(std::regex_search(page, std::regex("<th>version</th><td>[0-9]+\\.[0-9]+\\.[0-9]+</td>")));
}

TEST(BrokenCircuitOnTheSuite, NoShrinkKeepsTheRecordedTransaction) {
    const recorded_suite suite;
    const run_result r = suite.harness({COSIM_BROKEN, "--no-shrink"});
    ASSERT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.out.find("shrunk"), std::string::npos);
    EXPECT_EQ(transactions_of(read_file(suite.dir / "RTL_OUT/repro/INPUT_VECTORS/input_n.dat")),
              std::vector<std::vector<std::string>>{
                  transactions_of(read_file(suite.dir / "INPUT_VECTORS/input_n.dat"))[1]});
}

TEST(StallingMutantOnTheSuite, DistanceTwoFaultShrinksToThreeSamples) {
    const recorded_suite suite;
    const run_result r = suite.harness({MUTANT_STALL_DISTANCE_2});
    ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(" to n = 3\n"), std::string::npos) << r.out;
    const auto feature =
        transactions_of(read_file(suite.dir / "RTL_OUT/repro/INPUT_VECTORS/input_feature.dat"))[0];
    EXPECT_EQ(std::vector<std::string>(feature.begin(), feature.begin() + 3),
              (std::vector<std::string>{"0x00000000", "0x00000001", "0x00000000"}));
}

// Expected outputs edited by one value: the harness names the transaction, the value and what
// the C++ kernel gives, judges the circuit by the kernel's outputs there and ends in trouble
// (exit 2, as for any recording whose files disagree) once its verdict and reports are out. It
// names no cause that did not happen: a circuit right on the kernel's outputs is not shrunk and
// gets no repro set; the broken circuit still gets one for its own first failure.
struct edited_case {
    const char* name;
    const char* program;
    const char* file;  // of C_OUT
    std::size_t transaction, value;
    const char* word;           // the value in the message
    const char* first_to_fail;  // the first failing transaction's line, or nullptr for none
};

void PrintTo(const edited_case& c, std::ostream* os) {
    *os << c.name;
}

class EditedExpectedOutputs : public testing::TestWithParam<edited_case> {};

TEST_P(EditedExpectedOutputs, NamedAsNotWhatTheKernelComputesAndTrouble) {
    const edited_case& c = GetParam();
    const recorded_suite suite;
    const std::int32_t kernel = edit_recorded_value(suite.dir / "C_OUT" / c.file, c.transaction, c.value);
    const std::string program = fs::path(c.program).filename().string();
    const run_result r = suite.harness({c.program, "--junit", "../report.xml", "--report", "../report.html"});
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
    const std::string t = std::to_string(c.transaction);
    const std::string line = "../C_OUT transaction " + t + " is not what the kernel computes from ../INPUT_VECTORS: " +
                             c.word + " holds " + std::to_string(static_cast<std::int64_t>(kernel) + 1) +
                             " there, the kernel gives " + std::to_string(kernel) +
                             "; the recorded outputs are stale or edited";
    EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, program + ": ../C_OUT is not what the kernel computes from ../INPUT_VECTORS in 1 transaction "
                               "(transaction " + t + "): the recorded outputs are stale or edited\n");
    EXPECT_NE(r.out.find(" 1 transaction of ../C_OUT not what the kernel computes (seed 1)\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("transaction " + t + ","), std::string::npos) << r.out;  // no difference blamed on the circuit
    EXPECT_EQ(r.out.find("did not shrink"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("does not reproduce"), std::string::npos) << r.out;
    if (c.first_to_fail == nullptr) {
        EXPECT_EQ(r.out.find("first to fail"), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(suite.dir / "RTL_OUT/repro"));
        // Its outputs are the C++ kernel's, as vectors replay computes them.
        const run_result replay =
            run({VECTORS, "replay", (suite.dir / "INPUT_VECTORS").string(), (suite.dir / "R").string()});
        ASSERT_EQ(replay.exit_code, 0) << replay.err;
        for (const char* name : {"output_hist.dat", "output_end.dat"}) {
            EXPECT_EQ(read_file(suite.dir / "RTL_OUT" / name), read_file(suite.dir / "R" / name)) << name;
        }
    } else {
        EXPECT_NE(r.out.find(c.first_to_fail), std::string::npos) << r.out;
        EXPECT_TRUE(fs::exists(suite.dir / "RTL_OUT/repro/repro.txt"));
    }

    // The JUnit report holds the transaction as an error; the page names it, never "equal".
    const std::string junit = read_file(suite.dir / "report.xml");
    EXPECT_TRUE(well_formed(junit)) << junit;
    EXPECT_NE(junit.find(" errors=\"1\""), std::string::npos) << junit;
    EXPECT_EQ(test_case_names(junit, "    <error message=\"\\.\\./C_OUT transaction " + t + " is not what"),
              std::vector<std::string>{"transaction " + t});
    const std::string page = read_file(suite.dir / "report.html");
    EXPECT_NE(page.find("1 transaction whose expected outputs the C++ kernel does not compute"), std::string::npos);
    EXPECT_NE(page.find(line), std::string::npos);
    EXPECT_EQ(page.find("<span class=\"equal\">equal</span>"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cosim, EditedExpectedOutputs,
    testing::Values(edited_case{"bin_of_the_correct_circuit", COSIM, "output_hist.dat", 7, 1, "bin 1", nullptr},
                    edited_case{"end_of_the_correct_circuit", COSIM, "output_end.dat", 3, 0, "end", nullptr},
                    // Transaction 0 is one that the broken circuit gets right; 1 is its first failure.
                    edited_case{"bin_of_the_broken_circuit", COSIM_BROKEN, "output_hist.dat", 0, 999, "bin 999",
                                "\ntransaction 1 is the first to fail; ../RTL_OUT/repro holds just it."}),
    printed_name());

// With repro to repro-999 all there, a failing run writes no repro set and says why, and still
// prints its verdict, writes its JUnit report and page and ends with the verdict's status; the
// command it prints instead reruns the whole run with a waveform of the transaction.
struct full_case {
    const char* name;
    std::vector<std::string> argv;
    std::string first;    // the first failing transaction
    std::string verdict;  // a part of the verdict's line
};

void PrintTo(const full_case& c, std::ostream* os) {
    *os << c.name;
}

class EveryReproFolderTaken : public testing::TestWithParam<full_case> {};

TEST_P(EveryReproFolderTaken, TheVerdictAndItsReportsStillComeOut) {
    const full_case& c = GetParam();
    const recorded_suite suite;
    const fs::path out = suite.dir / "RTL_OUT";
    fs::create_directories(out / "repro");
    for (int k = 2; k <= 999; ++k) fs::create_directory(out / ("repro-" + std::to_string(k)));
    std::vector<std::string> argv = c.argv;
    argv.insert(argv.end(), {"--junit", "../report.xml", "--report", "../report.html"});
    const run_result r = suite.harness(argv);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const std::string marker = "transaction " + c.first +
                               " is the first to fail; no repro set is written: cannot create ../RTL_OUT/repro: "
                               "too many of its kind already there. To see it in a waveform, rerun the whole run:\n  ";
    const std::size_t at = r.out.find(marker);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.verdict), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(" holds "), std::string::npos) << r.out;
    const std::string junit = read_file(suite.dir / "report.xml");
    EXPECT_TRUE(well_formed(junit)) << junit;
    EXPECT_NE(junit.find("<failure message=\""), std::string::npos) << junit;
    EXPECT_NE(read_file(suite.dir / "report.html").find("failing</span>"), std::string::npos);
    for (const auto& entry : fs::directory_iterator(out)) {  // no staging directory left behind
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    }
    EXPECT_FALSE(fs::exists(out / "repro-1000"));

    // The command printed runs the whole run again with a waveform of that transaction.
    const std::size_t from = at + marker.size();
    const run_result again = run({"/bin/sh", "-c", r.out.substr(from, r.out.find('\n', from) - from)}, in(suite.work));
    EXPECT_EQ(again.exit_code, 1) << again.out << again.err;
    EXPECT_GT(fs::file_size(out / "wave.fst"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cosim, EveryReproFolderTaken,
    testing::Values(full_case{"a_difference", {COSIM_BROKEN}, "1", "cosim_broken: 10 transactions, "},
                    full_case{"a_broken_rule",
                              {MISBEHAVING, "+fault=1"},
                              "0",
                              "\nmisbehaving: stopped at transaction 0: the circuit broke the kernel interface "
                              "(seed 1)\n"}),
    printed_name());

class CorrectCircuitsOnTheSuite : public testing::TestWithParam<const char*> {};

TEST_P(CorrectCircuitsOnTheSuite, EveryTestCasePasses) {
    const recorded_suite suite;
    const run_result r = suite.harness({GetParam(), "--junit", "../report.xml"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string junit = read_file(suite.dir / "report.xml");
    EXPECT_TRUE(well_formed(junit)) << junit;
    EXPECT_EQ(junit_schema_problems(junit), std::vector<std::string>{});
    EXPECT_NE(junit.find("tests=\"10\" failures=\"0\" errors=\"0\""), std::string::npos) << junit;
    EXPECT_EQ(test_case_names(junit, "").size(), 10u);
}

INSTANTIATE_TEST_SUITE_P(Cosim, CorrectCircuitsOnTheSuite, testing::Values(COSIM, COSIM_STALL, COSIM_FSM),
                         [](const auto& info) { return fs::path(info.param).filename().string(); });

}  // namespace
