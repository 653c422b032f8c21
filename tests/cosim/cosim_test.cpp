// The circuit's co-simulation against the C++ kernel's recordings.

#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

run_options in(const fs::path& work) {
    run_options options;
    options.working_directory = work;
    return options;
}

// Records `calls` kernel calls of a stimulus class into a fresh layout under root; returns the
// directory to run in.
fs::path record(const fs::path& root, const std::string& stimulus, int calls) {
    const fs::path work = make_run_layout(root);
    const run_result r = run({RECORD_STIMULI, stimulus, std::to_string(calls)}, in(work));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return work;
}

void expect_same_files(const fs::path& expected, const fs::path& actual) {
    for (const char* name : {"output_hist.dat", "output_end.dat"}) {
        EXPECT_EQ(read_file(actual / name), read_file(expected / name)) << name;
    }
}

TEST(CosimOnDriverRun, CircuitWritesTheRecordedOutputs) {
    temp_dir dir;
    const fs::path work = make_run_layout(dir.path());
    ASSERT_EQ(run({TESTBENCH}, in(work)).exit_code, 0);
    const run_result r = run({COSIM}, in(work));
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out,
              "cosim: 1 transaction, 1000 samples, 1.004 cycles per sample, at most n + 4 cycles: equal to "
              "../C_OUT\n");
    expect_same_files(dir / "C_OUT", dir / "RTL_OUT");
}

class StimulusClasses : public testing::TestWithParam<const char*> {};

TEST_P(StimulusClasses, CircuitAndReplayMatchTheRecording) {
    temp_dir dir;
    const fs::path work = record(dir.path(), GetParam(), 4);
    for (const char* circuit : {COSIM, COSIM_STALL}) {
        const run_result r = run({circuit}, in(work));
        EXPECT_EQ(r.exit_code, 0) << circuit << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find("cosim: 4 transactions, "), std::string::npos) << r.out;
        expect_same_files(dir / "C_OUT", dir / "RTL_OUT");
    }
    const run_result replay = run({VECTORS, "replay", "../INPUT_VECTORS", "../REPLAY"}, in(work));
    EXPECT_EQ(replay.exit_code, 0) << replay.err;
    EXPECT_EQ(replay.out, "replay: 4 transactions from ../INPUT_VECTORS into ../REPLAY\n");
    const run_result compare = run({VECTORS, "compare", "../C_OUT", "../REPLAY"}, in(work));
    EXPECT_EQ(compare.exit_code, 0) << compare.out;
}

INSTANTIATE_TEST_SUITE_P(Cosim, StimulusClasses,
                         testing::Values("driver", "repeated_bins", "one_bin", "consecutive_bins", "empty",
                                         "single", "negative_n", "zero_and_negative_weights", "wrap",
                                         "random", "table"),
                         [](const auto& info) { return std::string(info.param); });

TEST(CosimSpeed, OneSamplePerCycleWhereTheNaiveCircuitStalls) {
    temp_dir dir;
    const fs::path work = record(dir.path(), "one_bin", 1);
    EXPECT_NE(run({COSIM}, in(work)).out.find("1.004 cycles per sample, at most n + 4 cycles"),
              std::string::npos);
    // Every sample on one bin: the stalling circuit takes two cycles for each.
    EXPECT_NE(run({COSIM_STALL}, in(work)).out.find("2.003 cycles per sample, at most n + 1003 cycles"),
              std::string::npos);
}

TEST(BrokenCircuit, CaughtAndExplainedInTheKernelsTerms) {
    temp_dir dir;
    const fs::path work = record(dir.path(), "consecutive_bins", 2);
    const run_result r = run({COSIM_BROKEN}, in(work));
    EXPECT_EQ(r.exit_code, 1);
    // Samples 0, 1 and 2 name bin 0 one after another: the broken circuit reads stale bins.
    EXPECT_EQ(r.out.rfind("transaction 0, bin 0: expected ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("; samples that named it: 0 (weight "), std::string::npos);
    const std::string hint =
        "transaction 0 is the first to fail; ../RTL_OUT/repro holds just it. To rerun it with a "
        "waveform:\n  " +
        std::string(COSIM_BROKEN) +
        " --inputs ../RTL_OUT/repro/INPUT_VECTORS --expected ../RTL_OUT/repro/C_OUT --output "
        "../RTL_OUT/repro/RTL_OUT --vcd ../RTL_OUT/repro/wave.vcd\n";
    ASSERT_NE(r.out.find(hint), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("differences in 2 transactions (the first 10 shown; --all shows every one)\n"),
              std::string::npos);

    const run_result check =
        run({VECTORS, "check", "../RTL_OUT/repro/INPUT_VECTORS", "../RTL_OUT/repro/C_OUT"}, in(work));
    EXPECT_EQ(check.exit_code, 0) << check.err;
    EXPECT_NE(check.out.find("input_n.dat: 1 transaction of 1 value, numbers 0 to 0"), std::string::npos);

    const run_result rerun = run(
        {COSIM_BROKEN, "--inputs", "../RTL_OUT/repro/INPUT_VECTORS", "--expected", "../RTL_OUT/repro/C_OUT",
         "--output", "../RTL_OUT/repro/RTL_OUT", "--vcd", "../RTL_OUT/repro/wave.vcd"},
        in(work));
    EXPECT_EQ(rerun.exit_code, 1);
    EXPECT_NE(rerun.out.find("cosim: 1 transaction, 1000 samples"), std::string::npos);
    EXPECT_EQ(read_file(dir / "RTL_OUT/repro/wave.vcd").rfind("$version", 0), 0u);
}

TEST(Waveform, OnlyWhenAskedAndOneTransactionIsShorter) {
    temp_dir dir;
    const fs::path work = record(dir.path(), "random", 3);
    ASSERT_EQ(run({COSIM}, in(work)).exit_code, 0);
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        EXPECT_NE(entry.path().extension(), ".vcd") << entry.path();
    }
    ASSERT_EQ(run({COSIM, "--vcd", "../all.vcd"}, in(work)).exit_code, 0);
    ASSERT_EQ(run({COSIM, "--vcd", "../one.vcd", "--vcd-transaction", "1"}, in(work)).exit_code, 0);
    const auto all = fs::file_size(dir / "all.vcd"), one = fs::file_size(dir / "one.vcd");
    EXPECT_GT(one, 0u);
    EXPECT_LT(one * 2, all);
}

TEST(HangGuard, TransactionOverTheCycleLimitIsNamed) {
    temp_dir dir;
    const fs::path work = record(dir.path(), "driver", 1);
    const run_result r = run({COSIM, "--cycle-limit", "500"}, in(work));
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err,
              "cosim: transaction 0 did not finish within 500 cycles of its start; rerun with --vcd wave.vcd "
              "--vcd-transaction 0 to see where the circuit stops, or raise --cycle-limit\n");
}

TEST(CosimTrouble, InconsistentOrMissingVectors) {
    temp_dir dir;
    const fs::path work = record(dir.path(), "single", 2);
    write_file(dir / "C_OUT/output_end.dat", reference_transaction(0, {1}));
    run_result r = run({COSIM}, in(work));
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "cosim: ../C_OUT/output_end.dat has no transaction for input transaction 1\n");
    r = run({COSIM, "--inputs", "../nowhere"}, in(work));
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "cosim: ../nowhere/input_feature.dat: No such file or directory\n");
}

}  // namespace
