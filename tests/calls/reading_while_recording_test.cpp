// Every reader of a recording run again and again beside a recorder that appends calls in a loop:
// each reading sees whole calls only, so a healthy recording never looks broken and no unfinished
// call is read.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct reader_case {
    const char* name;
    std::vector<std::string> argv;  // run in the recording's work directory
    // Fails the test unless the run's result is what a healthy recording gives.
    void (*expect)(const run_result& r, const fs::path& root);
};

void PrintTo(const reader_case& c, std::ostream* out) {
    *out << c.name;
}

void expect_clean(const run_result& r, int exit_code = 0) {
    EXPECT_EQ(r.exit_code, exit_code) << r.err;
    EXPECT_EQ(r.err, "");
}

// The six files hold as many transactions each.
void expect_checked(const run_result& r, const fs::path&) {
    expect_clean(r);
    const std::regex line(R"(\.\./(INPUT_VECTORS|C_OUT)/[a-z_]+\.dat: (\d+) transactions? of .*)");
    std::vector<std::string> counts;
    for (auto at = r.out.begin(); at != r.out.end();) {
        const auto end = std::find(at, r.out.end(), '\n');
        std::smatch m;
        const std::string text(at, end);
        EXPECT_TRUE(std::regex_match(text, m, line)) << text;
        counts.push_back(m.empty() ? "" : m[2].str());
        at = end == r.out.end() ? end : end + 1;
    }
    ASSERT_EQ(counts.size(), 6u) << r.out;
    for (const std::string& count : counts) {
        EXPECT_EQ(count, counts[0]) << r.out;
    }
}

void expect_equal(const run_result& r, const fs::path&) {
    expect_clean(r);
    EXPECT_EQ(r.out.rfind("equal: ", 0), 0u) << r.out;
}

void expect_valid(const run_result& r, const fs::path&) {
    expect_clean(r);
}

// Coverage goals may or may not be met; the reading itself must succeed.
void expect_measured(const run_result& r, const fs::path&) {
    EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.exit_code << ": " << r.err;
    EXPECT_EQ(r.err, "");
}

// What replay wrote is the recording's own outputs of the calls that it read: their first
// transactions, byte for byte, since the recording only grows.
void expect_replayed(const run_result& r, const fs::path& root) {
    expect_clean(r);
    for (const char* name : {"output_hist.dat", "output_end.dat"}) {
        const std::string replayed = read_file(root / "REPLAY" / name);
        EXPECT_FALSE(replayed.empty());
        EXPECT_EQ(read_file(root / "C_OUT" / name).compare(0, replayed.size(), replayed), 0) << name;
    }
}

// The suite's outputs are the recorded outputs of the calls whose inputs it read, which the
// recorder did not append to in between: as many transactions in each of its files.
void expect_minimized(const run_result& r, const fs::path& root) {
    EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.exit_code << ": " << r.err;
    EXPECT_EQ(r.err, "");
    const std::size_t calls = transactions_of(read_file(root / "SUITE/INPUT_VECTORS/input_n.dat")).size();
    EXPECT_GT(calls, 0u);
    for (const char* name : {"output_hist.dat", "output_end.dat"}) {
        EXPECT_EQ(transactions_of(read_file(root / "SUITE/C_OUT" / name)).size(), calls) << name;
    }
}

void expect_simulated(const run_result& r, const fs::path&) {
    expect_clean(r);
    EXPECT_NE(r.out.find(": equal to ../C_OUT\n"), std::string::npos) << r.out;
}

const reader_case READERS[] = {
    {"check", {VECTORS, "check", "../INPUT_VECTORS", "../C_OUT"}, expect_checked},
    {"dump", {VECTORS, "dump", "../INPUT_VECTORS/input_feature.dat"}, expect_valid},
    {"diff", {VECTORS, "diff", "../C_OUT/output_hist.dat", "../C_OUT/output_hist.dat"}, expect_equal},
    {"compare", {VECTORS, "compare", "../C_OUT", "../C_OUT"}, expect_valid},
    {"coverage", {VECTORS, "coverage", "../INPUT_VECTORS"}, expect_measured},
    {"replay", {VECTORS, "replay", "../INPUT_VECTORS", "../REPLAY"}, expect_replayed},
    // A new suite each time, the last one removed first.
    {"minimize",
     {"/bin/sh", "-c", "rm -rf ../SUITE && exec \"$0\" minimize ../INPUT_VECTORS ../SUITE --jobs 2", VECTORS},
     expect_minimized},
#ifdef COSIM
    {"cosim", {COSIM, "--no-shrink"}, expect_simulated},
#endif
};

constexpr int READS = 20;             // runs of the reader while the recorder records
constexpr int MOST_RECORDINGS = 100;  // record_stimuli runs of 10 calls, if the reads take that long

class ReadingWhileRecording : public testing::TestWithParam<reader_case> {};

TEST_P(ReadingWhileRecording, WholeCallsOnly) {
    const reader_case& c = GetParam();
    temp_dir dir;
    const fs::path work = make_run_layout(dir.path());
    const run_options in_work = in(work);
    ASSERT_EQ(run({RECORD_STIMULI, "table", "1"}, in_work).exit_code, 0);
    // Seeded runs of 10 calls each, until the reads are done (./stop) or the bound is reached,
    // started here rather than on a thread beside the reads, so that no reader's pipes are open
    // when it forks (they would stay open in it).
    const std::string loop = "cd \"$1\" && exec >/dev/null 2>../recorder.err; i=0; while [ ! -e ../stop ] && [ $i -lt " +
                             std::to_string(MOST_RECORDINGS) +
                             " ]; do \"$0\" --seed $i table 10 || exit; i=$((i + 1)); done";
    const char* const argv[] = {"/bin/sh", "-c", loop.c_str(), RECORD_STIMULI, work.c_str(), nullptr};
    pid_t recorder = 0;
    ASSERT_EQ(posix_spawn(&recorder, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
    int beside = 0;  // reads that ended while the recorder was still recording
    int status = 0;
    bool recording = true;
    for (int k = 0; k < READS && !HasFailure(); ++k) {
        SCOPED_TRACE("read " + std::to_string(k));
        c.expect(run(c.argv, in_work), dir.path());
        recording = recording && waitpid(recorder, &status, WNOHANG) == 0;
        beside += recording;
    }
    write_file(dir / "stop", "");
    if (recording) {
        ASSERT_EQ(waitpid(recorder, &status, 0), recorder);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(dir / "recorder.err");
    EXPECT_GT(beside, 0) << "the recorder was done before any read ended";
}

// A call that holds the recording's lock for longer than a reader waits (a recorder hung in a
// write, say) is trouble, named, with nothing read.
TEST(ReadingWhileRecording, ACallThatNeverEndsIsTroubleAfterTheWait) {
    temp_dir dir;
    const fs::path work = make_run_layout(dir.path());
    const run_options in_work = in(work);
    ASSERT_EQ(run({RECORD_STIMULI, "table", "1"}, in_work).exit_code, 0);
    const fs::path inputs = fs::absolute(dir / "INPUT_VECTORS");
    const int held = open(inputs.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const run_result r = run({VECTORS, "dump", "../C_OUT/output_end.dat"}, in_work);
    close(held);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vectors: " + inputs.string() +
                         ": a call being recorded there did not finish within 5 seconds; try again once it has\n");
}

INSTANTIATE_TEST_SUITE_P(EveryReader, ReadingWhileRecording, testing::ValuesIn(READERS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
