// The project's circuits of streams and request ports with a fault that only stalls bring out
// (cosim_stream_broken, cosim_spmv_stream_broken, cosim_spmv_stream_lockstep): equal at both
// timings without stalls, caught
// under the random timing, shrunk to a handful of items, and the repro set failing again in the
// same way with the timing that its rerun command carries.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

struct stall_fault_case {
    const char* name;
    const char* harness;
    const char* kernel;       // record_stimuli's --kernel
    std::vector<const char*> options;  // the harness's, beside the seed
    const char* failure;      // a regular expression that the run's output and its rerun's match
    int most_items;           // the shrunk call's n at most
    int most_stalls;          // the stalled cycles that the shrunk call needs at most
    std::vector<const char*> seeds;  // of the random timing
};

// Each recorded with 3 calls of its suite, whose first call is a full one.
const stall_fault_case CASES[] = {
    // A write held for one cycle only: the request withdrawn, or replaced by the next one, before
    // hist's port took it (seeds 1 to 3 shrink it to 1, 7 and 3 samples needing 3, 11 and 1
    // stalled cycles) ...
    {"HistogramWriteHeldOneCycle", COSIM_STREAM_BROKEN, "histogram", {},
     "protocol rule (valid_held|payload_stable): hist: ", 7, 11, {"1", "2", "3"}},
    // ... and with those rules waived, a bin's update lost: a bin never written (1, 2 and 2
    // samples, 3, 5 and 1 stalled cycles).
    {"HistogramWriteHeldOneCycleRulesWaived", COSIM_STREAM_BROKEN, "histogram",
     {"--waive", "valid_held,payload_stable"}, "; never written\n", 2, 5, {"1", "2", "3"}},
    // An arriving answer given to the head token while older answers wait, which happens only
    // when out's sink holds the pipeline back: two non-zeros' products swapped. It needs an answer
    // to arrive in the very cycle in which the pipeline moves again, which a smaller call meets
    // only where the stalls happen to fall: seeds 1 to 5 shrink it to 4 to 11 non-zeros, and it
    // keeps some 40 stalled cycles (38 at seed 2; out's, mostly, to fill its queue with the empty
    // rows' words).
    // Its shrinking takes 0.5 s, a seed is enough.
    {"SpmvAnswerGivenPastTheWaitingOnes", COSIM_SPMV_STREAM_BROKEN, "spmv", {},
     " differences? in [0-9]+ transactions? ", 12, 38, {"2"}},
    // A pair taken on val's valid alone: a cols word that the harness did not offer taken, its
    // filler a column outside vec, which the circuit's assertion catches (seeds 1 to 3 shrink it
    // to 6, 1 and 2 non-zeros, with 1 to 4 of the stalls).
    {"SpmvPairTakenOnValsValidAlone", COSIM_SPMV_STREAM_LOCKSTEP, "spmv", {},
     "assertion failed: spmv_stream.sv:[0-9]+: Assertion failed in TOP.spmv_stream.column_within_vec", 6, 4,
     {"1", "2", "3"}},
};

void PrintTo(const stall_fault_case& c, std::ostream* out) {
    *out << c.name;
}

fs::path recorded_suite(const fs::path& root, const stall_fault_case& c) {
    const fs::path work = make_run_layout(root);
    const run_result r = run({RECORD_STIMULI, "--kernel", c.kernel, "suite", "3"}, in(work));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return work;
}

// The command after "To rerun it with a waveform:", split at spaces.
std::vector<std::string> rerun_command(const std::string& out) {
    const std::string marker = "To rerun it with a waveform:\n  ";
    const std::size_t at = out.find(marker);
    if (at == std::string::npos) return {};
    std::istringstream line(out.substr(at + marker.size(), out.find('\n', at + marker.size()) - at - marker.size()));
    std::vector<std::string> words;
    for (std::string w; line >> w;) words.push_back(w);
    return words;
}

class CircuitWrongOnlyUnderStalls : public testing::TestWithParam<stall_fault_case> {};

// Registered circuits' smallest and largest latency (circuits.cmake's LATENCY 1..16).
TEST_P(CircuitWrongOnlyUnderStalls, EqualWithoutStallsAtTheSmallestAndTheLargestLatency) {
    temp_dir dir;
    const fs::path work = recorded_suite(dir.path(), GetParam());
    for (const char* latency : {"1", "16"}) {
        std::vector<std::string> command{GetParam().harness, "--stall", "0", "--latency", latency};
        command.insert(command.end(), GetParam().options.begin(), GetParam().options.end());
        const run_result r = run(command, in(work));
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find(std::string(", no stalls, latency ") + latency + "; "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(": equal to ../C_OUT\n"), std::string::npos) << r.out;
    }
}

TEST_P(CircuitWrongOnlyUnderStalls, CaughtUnderRandomTimingShrunkAndFailingAgain) {
    temp_dir dir;
    const fs::path work = recorded_suite(dir.path(), GetParam());
    for (const char* seed : GetParam().seeds) {
        SCOPED_TRACE(std::string("seed ") + seed);
        // Shrinking without its time limit, which a loaded machine could reach (spmv's takes
        // 0.5 s here): the shrunk call then depends on the call and the timing alone.
        std::vector<std::string> command{GetParam().harness, "--seed", seed, "--shrink-time", "3600"};
        command.insert(command.end(), GetParam().options.begin(), GetParam().options.end());
        const run_result r = run(command, in(work));
        ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
        const std::regex failure(GetParam().failure);
        EXPECT_TRUE(std::regex_search(r.out, failure)) << r.out;
        std::smatch shrunk;
        ASSERT_TRUE(std::regex_search(r.out, shrunk, std::regex("\nshrunk transaction 0 from n = [0-9]+ to n = ([0-9]+)\n")))
            << r.out;
        const int items = std::stoi(shrunk[1]);
        EXPECT_GE(items, 1);
        EXPECT_LE(items, GetParam().most_items);
        EXPECT_EQ(r.out.find("does not reproduce"), std::string::npos) << r.out;
        std::smatch stalls;
        ASSERT_TRUE(std::regex_search(r.out, stalls, std::regex("\ntransaction 0 needs ([0-9]+) of its [0-9]+ stalls")))
            << r.out;
        EXPECT_GE(std::stoi(stalls[1]), 1);
        EXPECT_LE(std::stoi(stalls[1]), GetParam().most_stalls);

        const std::vector<std::string> rerun = rerun_command(r.out);
        ASSERT_FALSE(rerun.empty()) << r.out;
        const std::string words = " " + testing::PrintToString(rerun) + " ";
        EXPECT_NE(words.find("\"--stall\", \"0.2\", \"--burst\", \"1..4\", \"--latency\", \"1..16\""),
                  std::string::npos)
            << words;
        const run_result again = run(rerun, in(work));
        EXPECT_EQ(again.exit_code, 1) << again.out << again.err;
        EXPECT_TRUE(std::regex_search(again.out, failure)) << again.out;
        // The repro set's one call has the shrunk n: histogram's n, spmv's row_delimiters[N].
        std::smatch repro;
        ASSERT_TRUE(std::regex_search(r.out, repro, std::regex(" (\\S+) holds just it\\.")));
        const auto ns = transactions_of(read_file(work / repro[1].str() / "INPUT_VECTORS" /
                                                  (GetParam().kernel == std::string("spmv") ? "input_row_delimiters.dat"
                                                                                           : "input_n.dat")));
        ASSERT_EQ(ns.size(), 1u);
        EXPECT_EQ(std::stoll(ns[0].back(), nullptr, 16), items);
    }
}

INSTANTIATE_TEST_SUITE_P(StreamCircuits, CircuitWrongOnlyUnderStalls, testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
