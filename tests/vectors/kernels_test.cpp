// The kernel-neutral tools (vectors check, dump, diff, compare, replay, coverage) on the
// recordings of every kernel, and spmv's coverage on recordings made by hand.

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// A kernel's recording as its programs make it.
struct kernel_case {
    const char* kernel;
    const char* testbench;
    std::vector<const char*> inputs;   // its input files
    std::vector<const char*> outputs;  // its output files
};

const kernel_case KERNELS[] = {
    {"histogram", TESTBENCH, {"input_feature.dat", "input_weight.dat", "input_hist.dat", "input_n.dat"},
     {"output_hist.dat", "output_end.dat"}},
    {"spmv", SPMV_TESTBENCH, {"input_val.dat", "input_cols.dat", "input_row_delimiters.dat", "input_vec.dat"},
     {"output_out.dat"}},
};

class KernelRecordings : public testing::TestWithParam<kernel_case> {
protected:
    // A recording of the test bench's call and then the kernel's suite.
    void SetUp() override {
        work_ = make_run_layout(dir_.path());
        ASSERT_EQ(run({GetParam().testbench}, in(work_)).exit_code, 0);
        const run_result r = run({RECORD_STIMULI, "--kernel", GetParam().kernel, "suite", "6"}, in(work_));
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }

    run_result vectors(std::vector<std::string> args) {
        args.insert(args.begin(), VECTORS);
        return run(args, in(work_));
    }

    temp_dir dir_;
    fs::path work_;
};

TEST_P(KernelRecordings, CheckedAsOneRecording) {
    const run_result r = vectors({"check", "../INPUT_VECTORS", "../C_OUT"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::size_t files = GetParam().inputs.size() + GetParam().outputs.size();
    EXPECT_EQ(static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n')), files) << r.out;
    for (const char* name : GetParam().inputs) {
        EXPECT_NE(r.out.find(std::string(name) + ": 7 transactions"), std::string::npos) << r.out;
    }
    // One input file gone: the recording is incomplete, and the message says whose recording the
    // files left make it, and by which.
    fs::remove(dir_ / "INPUT_VECTORS" / GetParam().inputs.back());
    const run_result missing = vectors({"check", "../INPUT_VECTORS"});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_EQ(missing.err, "vectors: ../INPUT_VECTORS: " + std::string(GetParam().inputs.back()) +
                               " is missing from " + GetParam().kernel + "'s recording beside its " +
                               GetParam().inputs.front() + "\n");
}

TEST_P(KernelRecordings, ReplayEqualsTheRecordingWhetherTheKernelIsNamedOrTold) {
    for (const std::vector<std::string>& kernel :
         {std::vector<std::string>{}, std::vector<std::string>{"--kernel", GetParam().kernel}}) {
        std::vector<std::string> args = {"replay"};
        args.insert(args.end(), kernel.begin(), kernel.end());
        args.insert(args.end(), {"../INPUT_VECTORS", "../REPLAY"});
        const run_result r = vectors(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "replay: 7 transactions of " + std::string(GetParam().kernel) +
                             " from ../INPUT_VECTORS into ../REPLAY\n");
        std::vector<std::string> written;
        for (const auto& entry : fs::directory_iterator(dir_ / "REPLAY")) {
            written.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(written.size(), GetParam().outputs.size());
        for (const char* name : GetParam().outputs) {
            EXPECT_EQ(read_file(dir_ / "REPLAY" / name), read_file(dir_ / "C_OUT" / name)) << name;
        }
        EXPECT_EQ(vectors({"compare", "../C_OUT", "../REPLAY"}).exit_code, 0);
    }
}

TEST_P(KernelRecordings, ReplayAsAnotherKernelIsTrouble) {
    const char* other = std::string(GetParam().kernel) == "spmv" ? "histogram" : "spmv";
    const run_result r = vectors({"replay", "--kernel", other, "../INPUT_VECTORS", "../REPLAY"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "REPLAY"));
}

TEST_P(KernelRecordings, DumpAndDiffOfAnOutputFile) {
    const std::string name = GetParam().outputs.front();
    EXPECT_EQ(vectors({"dump", "../C_OUT/" + name}).exit_code, 0);
    ASSERT_EQ(vectors({"replay", "../INPUT_VECTORS", "../REPLAY"}).exit_code, 0);
    EXPECT_EQ(vectors({"diff", "../C_OUT/" + name, "../REPLAY/" + name}).exit_code, 0);
    // The last value of the last transaction changed.
    std::string changed = read_file(dir_ / "REPLAY" / name);
    const std::size_t end = changed.rfind("\n[[/transaction]]");
    const std::size_t at = changed.rfind('\n', end - 1) + 1;
    const std::string last = changed.substr(at, end - at);
    changed.replace(at, end - at, last == "0x00000007" ? "0x00000008" : "0x00000007");
    write_file(dir_ / "REPLAY" / name, changed);
    const run_result r = vectors({"diff", "../C_OUT/" + name, "../REPLAY/" + name});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(vectors({"compare", "../C_OUT", "../REPLAY"}).exit_code, 1);
}

TEST_P(KernelRecordings, TheSuiteMeetsEveryCoverageGoal) {
    const run_result r = vectors({"coverage", "../INPUT_VECTORS"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("coverage: every goal met"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, KernelRecordings, testing::ValuesIn(KERNELS),
                         [](const auto& info) { return std::string(info.param.kernel); });

// One directory that both kernels record into: histogram's test bench call and suite, then
// spmv's test bench call.
class BothKernels : public testing::Test {
protected:
    void SetUp() override {
        work_ = make_run_layout(dir_.path());
        ASSERT_EQ(run({TESTBENCH}, in(work_)).exit_code, 0);
        ASSERT_EQ(run({RECORD_STIMULI, "suite", "2"}, in(work_)).exit_code, 0);
        ASSERT_EQ(run({SPMV_TESTBENCH}, in(work_)).exit_code, 0);
    }

    run_result vectors(std::vector<std::string> args) {
        args.insert(args.begin(), VECTORS);
        return run(args, in(work_));
    }

    temp_dir dir_;
    fs::path work_;
};

// Each kernel's files are checked as a recording of their own: three calls beside one is no
// disagreement, a file of one kernel that disagrees with its own kernel's is.
TEST_F(BothKernels, CheckTakesEachKernelsRecordingOnItsOwn) {
    const run_result r = vectors({"check", "../INPUT_VECTORS", "../C_OUT"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const kernel_case& k : KERNELS) {
        const std::string count =
            k.kernel == std::string("spmv") ? ": 1 transaction of" : ": 3 transactions of";
        for (const auto* names : {&k.inputs, &k.outputs}) {
            for (const char* name : *names) {
                EXPECT_NE(r.out.find(std::string(name) + count), std::string::npos) << name << "\n" << r.out;
            }
        }
    }

    write_file(dir_ / "INPUT_VECTORS/input_vec.dat", "");
    const run_result cut = vectors({"check", "../INPUT_VECTORS", "../C_OUT"});
    EXPECT_EQ(cut.exit_code, 2);
    EXPECT_EQ(
        cut.err,
        "vectors: ../INPUT_VECTORS/input_vec.dat: holds 0 transactions, but ../INPUT_VECTORS/input_cols.dat "
        "holds 1\n");
}

// Without --kernel, a tool that works on one kernel's calls does not guess between the two: it
// names both and writes nothing.
TEST_F(BothKernels, ReplayAndCoverageRefuseToGuess) {
    const std::string refusal =
        "vectors: ../INPUT_VECTORS holds input files of 2 kernels, histogram and spmv: name one with "
        "--kernel histogram or --kernel spmv\n";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"replay", "../INPUT_VECTORS", "../REPLAY"},
          std::vector<std::string>{"coverage", "../INPUT_VECTORS"},
          std::vector<std::string>{"coverage", "--json", "../INPUT_VECTORS"}}) {
        const run_result r = vectors(args);
        EXPECT_EQ(r.exit_code, 2) << args.front();
        EXPECT_EQ(r.err, refusal) << args.front();
        EXPECT_EQ(r.out, "") << args.front();
    }
    EXPECT_FALSE(fs::exists(dir_ / "REPLAY"));
}

// With --kernel, each kernel's calls are replayed and counted apart, and the summary names it.
TEST_F(BothKernels, NamedKernelIsReplayedAndNamedInTheSummary) {
    for (const kernel_case& k : KERNELS) {
        const bool spmv = k.kernel == std::string("spmv");
        const std::string replay = "../REPLAY_" + std::string(k.kernel);
        const run_result r = vectors({"replay", "--kernel", k.kernel, "../INPUT_VECTORS", replay});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, std::string(spmv ? "replay: 1 transaction of " : "replay: 3 transactions of ") +
                             k.kernel + " from ../INPUT_VECTORS into " + replay + "\n");
        for (const char* name : k.outputs) {
            EXPECT_EQ(read_file(work_ / replay / name), read_file(dir_ / "C_OUT" / name)) << name;
        }
        const run_result coverage = vectors({"coverage", "--kernel", k.kernel, "../INPUT_VECTORS"});
        EXPECT_EQ(coverage.out.substr(0, coverage.out.find('\n') + 1),
                  "coverage of " + std::string(k.kernel) +
                      " in ../INPUT_VECTORS: " + (spmv ? "1 call" : "3 calls") + "\n");
    }
}

// One spmv call made by hand: its rows' columns and values, vec's first values (the rest 0).
struct spmv_call {
    std::vector<std::vector<std::pair<std::int32_t, std::int32_t>>> rows;  // (column, value) per entry
    std::vector<std::int32_t> vec;
};

// Writes the call's four input files into root/INPUT_VECTORS, rows past those given empty.
void write_spmv_inputs(const fs::path& root, const std::vector<spmv_call>& calls) {
    const fs::path dir = root / "INPUT_VECTORS";
    fs::create_directories(dir);
    std::string val, cols, rows, vec;
    for (std::size_t t = 0; t < calls.size(); ++t) {
        std::vector<std::int32_t> v, c, r = {0};
        for (const auto& row : calls[t].rows) {
            for (const auto& [column, value] : row) {
                c.push_back(column);
                v.push_back(value);
            }
            r.push_back(static_cast<std::int32_t>(c.size()));
        }
        r.resize(495, r.back());
        v.resize(1666, 0);
        c.resize(1666, 0);
        std::vector<std::int32_t> x = calls[t].vec;
        x.resize(494, 0);
        const auto number = static_cast<std::int32_t>(t);
        val += reference_transaction(number, v);
        cols += reference_transaction(number, c);
        rows += reference_transaction(number, r);
        vec += reference_transaction(number, x);
    }
    write_file(dir / "input_val.dat", val);
    write_file(dir / "input_cols.dat", cols);
    write_file(dir / "input_row_delimiters.dat", rows);
    write_file(dir / "input_vec.dat", vec);
}

// The hits of each point in vectors coverage --json.
std::map<std::string, std::uint64_t> hits_of(const std::string& json) {
    std::map<std::string, std::uint64_t> hits;
    const std::regex point(R"re(\{"name": "([a-z_0-9]+)", "hits": ([0-9]+))re");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), point); it != std::sregex_iterator(); ++it) {
        hits[(*it)[1]] = std::stoull((*it)[2]);
    }
    return hits;
}

TEST(SpmvCoverage, HandMadeCallsHitTheirPointsAKnownNumberOfTimes) {
    temp_dir dir;
    // Call 0: row 0 empty, row 1 one entry, row 2 names column 3 twice and its product wraps
    // (65536 * 65536), rows 3 to 493 empty. Call 1: row 0 one entry whose sum wraps down over two
    // entries, the rest empty.
    write_spmv_inputs(dir.path(), {
                                      {{{}, {{5, 2}}, {{3, 65536}, {4, 1}, {3, 1}}}, {0, 0, 0, 65536, 7, 9}},
                                      {{{{0, INT_MIN}, {1, -1}}}, {1, 1}},
                                  });
    const run_result r = run({VECTORS, "coverage", "--json", (dir / "INPUT_VECTORS").string()});
    EXPECT_EQ(r.exit_code, 1) << r.err;  // far from every goal
    const std::map<std::string, std::uint64_t> hits = hits_of(r.out);
    EXPECT_EQ(hits.at("row_empty"), 492u + 493u);
    EXPECT_EQ(hits.at("row_of_one"), 1u);
    EXPECT_EQ(hits.at("first_row_empty"), 1u);
    EXPECT_EQ(hits.at("last_row_empty"), 2u);
    EXPECT_EQ(hits.at("consecutive_empty_rows"), 490u + 492u);
    EXPECT_EQ(hits.at("row_empty_after_nonempty"), 2u);  // rows 1 and 2 of call 1
    EXPECT_EQ(hits.at("no_entries"), 0u);
    EXPECT_EQ(hits.at("last_row_ends_at_nnz"), 0u);
    EXPECT_EQ(hits.at("column_repeated_in_row"), 1u);
    EXPECT_EQ(hits.at("columns_named"), 5u);  // 0, 1, 3, 4, 5
    EXPECT_EQ(hits.at("product_wraps"), 1u);
    EXPECT_EQ(hits.at("sum_wraps_down"), 1u);
    EXPECT_EQ(hits.at("back_to_back"), 1u);
    EXPECT_NE(r.out.find("\"calls\": 2"), std::string::npos);
}

}  // namespace
