// The harness's stalls as a run reports them, on stall_blind (its features from a stream, a sample
// in three cycles of its own whatever the stalls): the profile's cycles waited against the
// circuit's design, the latency budget on its own cycles; and with +fault=1, a failure seen only
// under stalls, shrunk to one stall that its repro set replays.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The command after "To rerun it with a waveform:", split at spaces (its words need no quotes).
std::vector<std::string> rerun_command(const std::string& out) {
    const std::string marker = "To rerun it with a waveform:\n  ";
    const std::size_t at = out.find(marker);
    if (at == std::string::npos) return {};
    std::istringstream line(out.substr(at + marker.size(), out.find('\n', at + marker.size()) - at - marker.size()));
    std::vector<std::string> words;
    for (std::string w; line >> w;) words.push_back(w);
    return words;
}

// A row of the profile file: n, cycles, cycles waited.
struct profile_row {
    std::int64_t n, cycles, waiting;
};

std::vector<profile_row> profile_rows(const std::string& csv) {
    std::vector<profile_row> rows;
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "transaction,n,cycles,cycles_per_sample,waiting,own_cycles_per_sample");
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::stringstream row(line);
        for (std::string f; std::getline(row, f, ',');) fields.push_back(f);
        if (fields.size() < 5) {
            ADD_FAILURE() << line;
            continue;
        }
        rows.push_back({std::stoll(fields[1]), std::stoll(fields[2]), std::stoll(fields[4])});
    }
    return rows;
}

// The circuit's own cycles for n samples: the start, then three cycles a sample, done after.
std::int64_t own_cycles(std::int64_t n) {
    return 3 * std::max<std::int64_t>(n, 0) + 1;
}

const std::vector<std::string> STALLS = {"--stall", "0.4", "--burst", "1..3"};

std::vector<std::string> with(std::vector<std::string> argv, const std::vector<std::string>& more) {
    argv.insert(argv.end(), more.begin(), more.end());
    return argv;
}

TEST(StallProfile, WaitingCountedApartAndTheBudgetOnTheCircuitsOwnCycles) {
    temp_dir dir;
    const fs::path work = record_calls(RECORD_STIMULI, dir.path(), "suite", 5);
    const run_result r = run(with({STALL_BLIND, "--profile", "../profile.csv", "--latency-budget", "3*n+1"}, STALLS),
                             in(work));
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::vector<profile_row> rows = profile_rows(read_file(dir / "profile.csv"));
    ASSERT_EQ(rows.size(), 5u);
    std::int64_t waited = 0;
    for (const profile_row& row : rows) {
        EXPECT_EQ(row.cycles - row.waiting, own_cycles(row.n)) << row.n;
        waited += row.waiting;
    }
    EXPECT_GT(waited, 0);
    EXPECT_TRUE(contains(r.out, "at most n + "));
    EXPECT_TRUE(contains(r.out, " own cycles (budget 3*n + 1)")) << r.out;
    EXPECT_TRUE(contains(r.out, "; waiting per call min ")) << r.out;

    // One cycle less of its own per call: every call over, each line with its cycles waited apart.
    const run_result over = run(with({STALL_BLIND, "--latency-budget", "3*n", "--all"}, STALLS), in(work));
    EXPECT_EQ(over.exit_code, 1) << over.out << over.err;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const profile_row& row = rows[k];
        const std::string own = row.waiting == 0 ? ""
                                                 : ", " + std::to_string(own_cycles(row.n)) + " of its own (" +
                                                       std::to_string(row.waiting) + " waiting on the harness's stalls)";
        EXPECT_TRUE(contains(over.out, "transaction " + std::to_string(k) + ": " + std::to_string(row.cycles) +
                                           " cycles for n = " + std::to_string(row.n) + own +
                                           ", over the budget of 3*n\n"))
            << over.out;
    }
    EXPECT_TRUE(contains(over.out, "5 transactions over the latency budget of 3*n")) << over.out;
}

// One sample (feature taken in cycle 1 without stalls) under the stalls listed: cycles 1 to 3 hold
// the take back (waiting), cycle 5 falls in its read of the bin, when the circuit is not ready
// (no wait): taken in 4, read in 5, written in 6, done in 7.
TEST(StallProfile, ListedStallsCountedCycleByCycle) {
    temp_dir dir;
    const fs::path work = record_calls(RECORD_STIMULI, dir.path(), "single", 1);
    write_file(dir / "stalls.txt", "call 0\ncall 0 feature stalls 1-3 5\n");
    const run_result r = run({STALL_BLIND, "--stalls", "../stalls.txt", "--profile", "../profile.csv"}, in(work));
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(read_file(dir / "profile.csv"),
              "transaction,n,cycles,cycles_per_sample,waiting,own_cycles_per_sample\n0,1,7,7.000,3,4.000\n");
}

// A join: histogram_stream takes a sample only when feature and weight are both valid, so its
// ready follows their valid. The three cycles in which feature's element is withheld are waiting
// all the same (the circuit would have taken it), and its own cycles are those of the call
// without stalls.
TEST(StallProfile, WithheldElementOfAJoinCountedAsWaiting) {
    temp_dir dir;
    const fs::path work = record_calls(RECORD_STIMULI, dir.path(), "single", 1);
    const auto profile = [&](const std::string& stalls) {
        write_file(dir / "stalls.txt", stalls);
        const run_result r = run({COSIM_STREAM, "--stalls", "../stalls.txt", "--profile", "../profile.csv"}, in(work));
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        const std::vector<profile_row> rows = profile_rows(read_file(dir / "profile.csv"));
        EXPECT_EQ(rows.size(), 1u);
        return rows.empty() ? profile_row{} : rows[0];
    };
    const profile_row free = profile("call 0\n");
    const profile_row held = profile("call 0\ncall 0 feature stalls 1-3\n");
    EXPECT_EQ(free.waiting, 0);
    EXPECT_EQ(held.cycles, free.cycles + 3);
    EXPECT_EQ(held.waiting, 3);
}

// A stalls file that the circuit cannot replay: trouble, naming the file and what is wrong.
TEST(StallProfile, StallsOfAnotherCircuitRefused) {
    temp_dir dir;
    const fs::path work = record_calls(RECORD_STIMULI, dir.path(), "single", 1);
    for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
             {"call 0\ncall 0 hist stalls 1\n",
              "stall_blind: --stalls ../stalls.txt: call 0: hist is no request or stream port of stall_blind's circuit\n"},
             {"call 0\ncall 0 feature stalls 3 1\n",
              "stall_blind: ../stalls.txt:2: cycles in increasing order expected, a run as FIRST-LAST: 'call 0 feature "
              "stalls 3 1' (expected 'call N', 'call N PORT stalls CYCLE...' or 'call N PORT latencies CYCLES...')\n"}}) {
        write_file(dir / "stalls.txt", text);
        const run_result r = run({STALL_BLIND, "--stalls", "../stalls.txt"}, in(work));
        EXPECT_EQ(r.exit_code, 2) << r.out;
        EXPECT_EQ(r.err, message);
    }
    const run_result memories = run({COSIM, "--stalls", "../stalls.txt"}, in(work));
    EXPECT_EQ(memories.exit_code, 2);
    EXPECT_EQ(memories.err, "cosim: --stalls ../stalls.txt: cosim's circuit has no request or stream port to stall\n");
}

// The stalls file's lines of ports' stalls.
std::vector<std::string> stall_lines(const std::string& file) {
    std::vector<std::string> lines;
    std::istringstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.find(" stalls ") != std::string::npos && line[0] != '#') lines.push_back(line);
    }
    return lines;
}

TEST(StallOnlyFailure, PassesWithoutStallsShrinksToOneStallAndItsReproFailsAgain) {
    temp_dir dir;
    const fs::path work = record_calls(RECORD_STIMULI, dir.path(), "suite", 5);
    const std::vector<std::string> faulty = {STALL_BLIND, "+fault=1", "--shrink-time", "600"};
    const run_result calm = run(with(faulty, {"--stall", "0"}), in(work));
    EXPECT_EQ(calm.exit_code, 0) << calm.out << calm.err;

    const run_result r = run(with(with(faulty, {"--report", "../page.html"}), STALLS), in(work));
    ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
    const std::smatch needs = [&] {
        std::smatch m;
        std::regex_search(r.out, m, std::regex("transaction (\\d+) needs 1 of its (\\d+) stalls: feature in cycle (\\d+)\n"));
        return m;
    }();
    ASSERT_FALSE(needs.empty()) << r.out;
    EXPECT_GT(std::stoi(needs[2]), 1) << "more stalls than the one it needs";
    EXPECT_FALSE(contains(r.out, "does not reproduce")) << r.out;
    const fs::path repro = dir / "RTL_OUT/repro";
    const std::string transaction = needs[1], cycle = needs[3];
    EXPECT_EQ(stall_lines(read_file(repro / "stalls.txt")),
              std::vector<std::string>{"call " + transaction + " feature stalls " + cycle});

    // Its rerun replays the one stall and fails again, with nothing left to shrink but it.
    const std::vector<std::string> rerun = rerun_command(r.out);
    ASSERT_FALSE(rerun.empty()) << r.out;
    EXPECT_TRUE(contains(r.out, "--stalls ../RTL_OUT/repro/stalls.txt")) << r.out;
    const run_result again = run(rerun, in(work));
    EXPECT_EQ(again.exit_code, 1) << again.out << again.err;
    EXPECT_TRUE(contains(again.out, "transaction " + transaction + ", bin ")) << again.out;
    EXPECT_TRUE(contains(again.out, "transaction " + transaction + " needs 1 of its 1 stall: feature in cycle " + cycle))
        << again.out;

    // Without that stall the repro set passes: the failure is the stall's.
    write_file(repro / "stalls.txt", "call " + transaction + "\n");
    const run_result without = run(rerun, in(work));
    EXPECT_EQ(without.exit_code, 0) << without.out << without.err;

    // The page shows the shrunk call's one stall in feature's row.
    const std::string page = read_file(dir / "page.html");
    EXPECT_TRUE(contains(page, "<tr><td>feature</td><td><code>i_feature_valid</code></td><td>" + cycle + "</td>"))
        << page;
    EXPECT_TRUE(contains(page, "<rect class=\"stall\" data-cycle=\"" + cycle + "\""));
}

}  // namespace
