// spmv's circuit through the harness as a user runs it: equal on its test bench's recording, and
// the broken one and the test mutants caught on the suite, shrunk, with a repro set whose
// expected outputs are spmv's and which fails again when rerun.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr int N = 494;

run_options in_dir(const fs::path& work) {
    run_options options;
    options.working_directory = work;
    return options;
}

// The values of a transaction as the file holds them (hexadecimal, sign-extended).
std::vector<std::int64_t> numbers(const std::vector<std::string>& values) {
    std::vector<std::int64_t> out;
    for (const std::string& v : values) {
        out.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(std::stoull(v, nullptr, 16))));
    }
    return out;
}

// out of each transaction of a recording's inputs, computed here in 64-bit arithmetic and reduced
// modulo 2^32, in the vector format.
std::string spmv_of(const fs::path& inputs) {
    const auto val = transactions_of(read_file(inputs / "input_val.dat"));
    const auto cols = transactions_of(read_file(inputs / "input_cols.dat"));
    const auto rows = transactions_of(read_file(inputs / "input_row_delimiters.dat"));
    const auto vec = transactions_of(read_file(inputs / "input_vec.dat"));
    std::string out;
    for (std::size_t t = 0; t < rows.size(); ++t) {
        const auto v = numbers(val[t]), c = numbers(cols[t]), r = numbers(rows[t]), x = numbers(vec[t]);
        std::vector<std::int32_t> product;
        for (int i = 0; i < N; ++i) {
            std::int64_t sum = 0;
            for (std::int64_t j = r[static_cast<std::size_t>(i)]; j < r[static_cast<std::size_t>(i) + 1]; ++j) {
                sum += v[static_cast<std::size_t>(j)] * x[static_cast<std::size_t>(c[static_cast<std::size_t>(j)])];
            }
            product.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(sum)));
        }
        out += reference_transaction(static_cast<std::int32_t>(t), product);
    }
    return out;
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

TEST(SpmvCircuitOnItsTestBench, EqualByteForByte) {
    temp_dir dir;
    const fs::path work = make_run_layout(dir.path());
    const run_result bench = run({SPMV_TESTBENCH}, in_dir(work));
    ASSERT_EQ(bench.exit_code, 0) << bench.err;
    const run_result r = run({COSIM_SPMV}, in_dir(work));
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("cosim_spmv: 1 transaction, 1666 non-zeros, "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(": equal to ../C_OUT\n"), std::string::npos) << r.out;
    EXPECT_TRUE(read_file(dir / "RTL_OUT/output_out.dat") == read_file(dir / "C_OUT/output_out.dat"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "RTL_OUT"), fs::directory_iterator{}),
              1);  // out alone
}

// A harness is built for one kernel: beside another kernel's recording in the same directories
// it reads its own kernel's files only, and guesses nothing.
TEST(SpmvCircuitBesideHistogramsRecording, ReadsItsOwnKernelsFilesOnly) {
    temp_dir dir;
    const fs::path work = make_run_layout(dir.path());
    ASSERT_EQ(run({RECORD_STIMULI, "suite", "2"}, in_dir(work)).exit_code, 0);
    ASSERT_EQ(run({SPMV_TESTBENCH}, in_dir(work)).exit_code, 0);
    const run_result r = run({COSIM_SPMV}, in_dir(work));
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("cosim_spmv: 1 transaction, 1666 non-zeros, "), std::string::npos) << r.out;
    EXPECT_EQ(read_file(dir / "RTL_OUT/output_out.dat"), spmv_of(dir / "INPUT_VECTORS"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "RTL_OUT"), fs::directory_iterator{}),
              1);  // out alone
}

TEST(SpmvBrokenCircuitOnTheSuite, CaughtShrunkToOneNonZeroThatFailsAgain) {
    temp_dir dir;
    const fs::path work = make_run_layout(dir.path());
    const run_result recorded = run({RECORD_STIMULI, "--kernel", "spmv", "suite", "3"}, in_dir(work));
    ASSERT_EQ(recorded.exit_code, 0) << recorded.err;
    const run_result r = run({COSIM_SPMV_BROKEN, "--shrink-time", "3600"}, in_dir(work));
    ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
    // The suite's first call holds every non-zero, with empty rows after non-empty ones.
    EXPECT_NE(r.out.find("\nshrunk transaction 0 from n = 1666 to n = 1\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("does not reproduce"), std::string::npos) << r.out;

    const fs::path repro = dir / "RTL_OUT/repro";
    const auto rows = transactions_of(read_file(repro / "INPUT_VECTORS/input_row_delimiters.dat"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(numbers(rows[0]).back(), 1);
    EXPECT_EQ(read_file(repro / "C_OUT/output_out.dat"), spmv_of(repro / "INPUT_VECTORS"));

    const std::vector<std::string> rerun = rerun_command(r.out);
    ASSERT_FALSE(rerun.empty()) << r.out;
    const run_result again = run(rerun, in_dir(work));
    EXPECT_EQ(again.exit_code, 1) << again.out << again.err;
    EXPECT_NE(again.out.find("cosim_spmv_broken: 1 transaction, 1 non-zero, "), std::string::npos) << again.out;
    const run_result fixed = run({COSIM_SPMV, "--inputs", (repro / "INPUT_VECTORS").string(), "--expected",
                                  (repro / "C_OUT").string(), "--output", (dir / "fixed").string()},
                                 in_dir(work));
    EXPECT_EQ(fixed.exit_code, 0) << fixed.out << fixed.err;
}

// Circuits that leave some words of out unwritten, whose expected value is 0 (the suite's empty
// rows): out starts each call with a seeded pattern, so each of those words is a difference that
// says the row was never written, the others are right, and the call shrinks to no non-zero.
struct unwritten_rows_case {
    const char* name;
    const char* harness;
    bool (*unwritten)(const std::vector<std::int64_t>& row_delimiters, int row);
};

const unwritten_rows_case UNWRITTEN_ROWS_CASES[] = {
    {"EmptyRows", MUTANT_SPMV_SKIPS_EMPTY_ROWS,
     [](const std::vector<std::int64_t>& rows, int row) {
         return rows[static_cast<std::size_t>(row)] == rows[static_cast<std::size_t>(row) + 1];
     }},
    {"LastRow", MUTANT_SPMV_SKIPS_LAST_ROW,
     [](const std::vector<std::int64_t>&, int row) { return row == N - 1; }},
};

void PrintTo(const unwritten_rows_case& c, std::ostream* out) {
    *out << c.name;
}

class SpmvCircuitLeavingRowsUnwritten : public testing::TestWithParam<unwritten_rows_case> {};

TEST_P(SpmvCircuitLeavingRowsUnwritten, CaughtOnTheSuiteAsNeverWrittenAndShrunk) {
    temp_dir dir;
    const fs::path work = make_run_layout(dir.path());
    ASSERT_EQ(run({RECORD_STIMULI, "--kernel", "spmv", "suite", "3"}, in_dir(work)).exit_code, 0);
    const run_result r = run({GetParam().harness, "--shrink-time", "3600"}, in_dir(work));
    ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(r.out.find("equal to"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("; the row is empty; never written\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nshrunk transaction 0 from n = 1666 to n = 0\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("does not reproduce"), std::string::npos) << r.out;

    // The circuit's out differs from the kernel's exactly in the rows that it leaves alone, in
    // every call, and is the kernel's everywhere else.
    const auto rows = transactions_of(read_file(dir / "INPUT_VECTORS/input_row_delimiters.dat"));
    const auto expected = transactions_of(read_file(dir / "C_OUT/output_out.dat"));
    const auto actual = transactions_of(read_file(dir / "RTL_OUT/output_out.dat"));
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_EQ(expected.size(), 3u);
    ASSERT_EQ(actual.size(), 3u);
    // A row left alone in several calls holds another word in each: the pattern is the call's.
    std::map<int, std::set<std::string>> left_words;
    std::map<int, std::size_t> left_calls;
    for (std::size_t t = 0; t < rows.size(); ++t) {
        const std::vector<std::int64_t> delimiters = numbers(rows[t]);
        for (int row = 0; row < N; ++row) {
            const auto i = static_cast<std::size_t>(row);
            const bool left = GetParam().unwritten(delimiters, row);
            EXPECT_EQ(actual[t][i] != expected[t][i], left) << "transaction " << t << ", row " << row;
            if (left) {
                left_words[row].insert(actual[t][i]);
                ++left_calls[row];
            }
        }
    }
    EXPECT_GE(left_words.size(), 1u);
    EXPECT_NE(left_calls[N - 1], 0u);  // the suite leaves the last row empty in some call
    for (const auto& [row, words] : left_words) EXPECT_EQ(words.size(), left_calls[row]) << "row " << row;
}

INSTANTIATE_TEST_SUITE_P(Spmv, SpmvCircuitLeavingRowsUnwritten, testing::ValuesIn(UNWRITTEN_ROWS_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A circuit that reads vec with the address on cols one stage late: where no cols read is due
// that is filler, which breaks the address rule only for some values. The filler of a candidate
// follows from what it keeps of the call, so under every seed the call shrinks to a non-zero or
// two, and the repro set breaks the same rule when rerun.
TEST(SpmvFaultOnFillerValues, ShrunkToAHandfulOfNonZerosUnderEverySeed) {
    temp_dir dir;
    const fs::path work = make_run_layout(dir.path());
    ASSERT_EQ(run({RECORD_STIMULI, "--kernel", "spmv", "suite", "3"}, in_dir(work)).exit_code, 0);
    for (const char* seed : {"1", "2", "3"}) {
        const run_result r = run({MUTANT_SPMV_VEC_ADDRESS_LATE, "--seed", seed, "--shrink-time", "3600"}, in_dir(work));
        ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
        const std::string rule = "vec: address ";
        ASSERT_EQ(r.out.rfind("transaction 0, non-zero ", 0), 0u) << r.out;
        ASSERT_NE(r.out.substr(0, r.out.find('\n')).find(rule), std::string::npos) << r.out;
        const std::string shrunk = "\nshrunk transaction 0 from n = 1666 to n = ";
        const std::size_t at = r.out.find(shrunk);
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_LE(std::stoi(r.out.substr(at + shrunk.size())), 4) << "seed " << seed << "\n" << r.out;
        EXPECT_EQ(r.out.find("does not reproduce"), std::string::npos) << r.out;
        const std::vector<std::string> rerun = rerun_command(r.out);
        ASSERT_FALSE(rerun.empty()) << r.out;
        const run_result again = run(rerun, in_dir(work));
        EXPECT_EQ(again.exit_code, 1) << again.out << again.err;
        const std::size_t broken = again.out.find("\ntransaction 0, non-zero ");
        ASSERT_NE(broken, std::string::npos) << again.out;
        const std::string line = again.out.substr(broken, again.out.find('\n', broken + 1) - broken);
        EXPECT_NE(line.find(rule), std::string::npos) << again.out;
        fs::remove_all(dir / "RTL_OUT");
    }
}

// An expected output edited by one value is named in spmv's terms, a row, and is trouble.
TEST(SpmvEditedExpectedOutputs, NamedAsARowThatTheKernelDoesNotCompute) {
    temp_dir dir;
    const fs::path work = make_run_layout(dir.path());
    ASSERT_EQ(run({SPMV_TESTBENCH}, in_dir(work)).exit_code, 0);
    const std::int32_t kernel = edit_recorded_value(dir / "C_OUT/output_out.dat", 0, 3);
    const run_result r = run({COSIM_SPMV}, in_dir(work));
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
    EXPECT_NE(r.out.find("../C_OUT transaction 0 is not what the kernel computes from ../INPUT_VECTORS: row 3 holds " +
                         std::to_string(static_cast<std::int64_t>(kernel) + 1) + " there, the kernel gives " +
                         std::to_string(kernel) + "; the recorded outputs are stale or edited\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("first to fail"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "cosim_spmv: ../C_OUT is not what the kernel computes from ../INPUT_VECTORS in 1 transaction "
                     "(transaction 0): the recorded outputs are stale or edited\n");
}

// The signals that spmv's GTKWave save file shows are those of the circuit's waveform.
TEST(SpmvWaveform, TheGtkwaveSaveFileNamesSignalsOfTheWaveform) {
    temp_dir dir;
    const fs::path work = make_run_layout(dir.path());
    ASSERT_EQ(run({SPMV_TESTBENCH}, in_dir(work)).exit_code, 0);
    ASSERT_EQ(run({COSIM_SPMV, "--wave", "../w.vcd"}, in_dir(work)).exit_code, 0);
    const auto names = vcd_variables(read_file(dir / "w.vcd"));
    const std::vector<std::string> signals = gtkw_signals(read_file(SPMV_GTKW_SAVE_FILE));
    EXPECT_GT(signals.size(), 20u);
    for (const std::string& signal : signals) EXPECT_EQ(names.count(signal), 1u) << signal;
}

}  // namespace
