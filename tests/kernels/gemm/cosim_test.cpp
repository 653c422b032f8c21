// gemm's circuits in the harness: the one in another order of additions passing within the
// tolerance it is registered with and failing without it, the broken one caught by the suite and
// shrunk to one product, each difference named by the element's indices; and the refusals of a
// --compare that the kernel cannot take.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr int N = 64;

// Records `calls` calls of gemm's class into a fresh layout under root; returns root/work.
fs::path record(const fs::path& root, const std::string& stimulus, int calls) {
    const fs::path work = make_run_layout(root);
    const run_result r = run({RECORD_STIMULI, "--kernel", "gemm", stimulus, std::to_string(calls)}, in(work));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return work;
}

struct rule_case {
    const char* harness;
    std::vector<std::string> args;
    int status;
};

void PrintTo(const rule_case& c, std::ostream* out) {
    *out << fs::path(c.harness).filename().string();
    for (const std::string& a : c.args) *out << " " << a;
}

class OnPositive : public testing::TestWithParam<rule_case> {
protected:
    static void SetUpTestSuite() {
        recording_ = new temp_dir;
        work_ = record(recording_->path(), "positive", 2);
    }
    static void TearDownTestSuite() {
        delete recording_;
        recording_ = nullptr;
    }
    static temp_dir* recording_;
    static fs::path work_;
};
temp_dir* OnPositive::recording_ = nullptr;
fs::path OnPositive::work_;

// Sums without cancellation: the circuit of two partial sums is equal within its COMPARE
// (prod=ulp:16), and not within the kernel's ulp 0 nor bit for bit, where the circuit in the
// kernel's order is.
TEST_P(OnPositive, TheOrderOfTheAdditionsShowsUnderTheRule) {
    const rule_case& c = GetParam();
    std::vector<std::string> argv = {c.harness, "--no-shrink", "--output", "../OUT"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const run_result r = run(argv, in(work_));
    ASSERT_EQ(r.exit_code, c.status) << r.out << r.err;
    if (c.status == 0) {
        EXPECT_NE(r.out.find(": equal to ../C_OUT\n"), std::string::npos) << r.out;
        return;
    }
    // One ULP or a few apart, against the rule of the run, at an element named by its indices.
    const std::string rule = c.args.empty() || c.args.back() == "prod=ulp:0" ? "at most 0" : "compared exactly";
    const std::regex first("transaction 0, prod\\((\\d+), (\\d+)\\): expected [-0-9.e]+ \\(0x[0-9a-f]+\\), actual "
                           "[-0-9.e]+ \\(0x[0-9a-f]+\\) \\(\\d+ ulp; " + rule +
                           "\\); its products m1\\(\\1, k\\) \\* m2\\(k, \\2\\) not 0: k = 0 \\(.*; last written in "
                           "cycle \\d+\n");
    EXPECT_TRUE(std::regex_search(r.out.substr(0, r.out.find('\n') + 1), first)) << r.out;
    // Its repro set, read back under the run's rule, fails in the same way.
    EXPECT_NE(r.out.find("transaction 0 is the first to fail; ../OUT/repro holds just it."), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("does not reproduce"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    PairsAndKernelOrder, OnPositive,
    testing::Values(rule_case{COSIM_GEMM_PAIRS, {}, 0}, rule_case{COSIM_GEMM_PAIRS, {"--compare", "prod=ulp:0"}, 1},
                    rule_case{COSIM_GEMM_PAIRS, {"--compare", "prod=exact"}, 1},
                    rule_case{COSIM_GEMM, {"--compare", "prod=exact"}, 0}),
    printed_name());

// The lines of a vector file's values, in order.
std::vector<std::string> values_of(const fs::path& file) {
    const std::vector<std::vector<std::string>> transactions = transactions_of(read_file(file));
    return transactions.size() == 1 ? transactions[0] : std::vector<std::string>{};
}

// The suite's plan has rows whose last element gets a product at k = N - 1 that counts: the
// broken circuit, which drops it, is caught, and shrunk to that one product of 1 * 1 (its steps
// end by themselves, in under a second here: the time limit is only so that a slow machine
// shrinks as far).
TEST(GemmBroken, CaughtBySuiteAndShrunkToOneProduct) {
    temp_dir dir;
    const fs::path work = record(dir.path(), "suite", 2);
    const run_result r = run({COSIM_GEMM_BROKEN, "--shrink-time", "600"}, in(work));
    ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("to m1 with 1 non-zero value and m2 with 1 non-zero value\n"), std::string::npos) << r.out;
    const std::vector<std::string> m1 = values_of(work / "../RTL_OUT/repro/INPUT_VECTORS/input_m1.dat");
    const std::vector<std::string> m2 = values_of(work / "../RTL_OUT/repro/INPUT_VECTORS/input_m2.dat");
    const std::vector<std::string> prod = values_of(work / "../RTL_OUT/repro/C_OUT/output_prod.dat");
    ASSERT_EQ(m1.size(), static_cast<std::size_t>(N * N));
    ASSERT_EQ(m2.size(), m1.size());
    ASSERT_EQ(prod.size(), m1.size());
    // m1(i, N - 1) = 1 for one row i, m2(N - 1, N - 1) = 1, everything else +0; prod(i, N - 1) = 1.
    int i = -1;
    for (int at = 0; at < N * N; ++at) {
        if (m1[at] != "0x00000000") {
            EXPECT_EQ(i, -1) << "a second non-zero value of m1 at " << at;
            EXPECT_EQ(at % N, N - 1) << at;
            i = at / N;
            EXPECT_EQ(m1[at], "0x3ff0000000000000");
        }
        EXPECT_EQ(m2[at], at == N * N - 1 ? "0x3ff0000000000000" : "0x00000000") << at;
    }
    ASSERT_NE(i, -1);
    for (int at = 0; at < N * N; ++at) {
        EXPECT_EQ(prod[at], at == i * N + N - 1 ? "0x3ff0000000000000" : "0x00000000") << at;
    }
    // Its rerun names the element and the one product that it lacks.
    const run_result rerun = run({COSIM_GEMM_BROKEN, "--inputs", "../RTL_OUT/repro/INPUT_VECTORS", "--expected",
                                  "../RTL_OUT/repro/C_OUT", "--output", "../RERUN", "--no-shrink"},
                                 in(work));
    EXPECT_EQ(rerun.exit_code, 1);
    const std::string at = std::to_string(i) + ", " + std::to_string(N - 1);
    EXPECT_EQ(rerun.out.substr(0, rerun.out.find('\n') + 1),
              "transaction 0, prod(" + at + "): expected 1 (0x3ff0000000000000), actual 0 (0x00000000) "
              "(4607182418800017408 ulp; at most 0); its products m1(" + std::to_string(i) + ", k) * m2(k, 63) "
              "not 0: k = 63 (1 * 1); last written in cycle " + std::to_string(3 + (i + 1) * N * N + 1) + "\n")
        << rerun.out;
}

// A --compare that the kernel cannot take is a bad command line, named before anything is run.
struct refused_compare {
    std::string rule;
    std::string message;
};

void PrintTo(const refused_compare& c, std::ostream* out) { *out << c.rule; }

class RefusedCompare : public testing::TestWithParam<refused_compare> {};

TEST_P(RefusedCompare, IsABadCommandLine) {
    const run_result r = run({COSIM_GEMM, "--compare", GetParam().rule});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "cosim_gemm: --compare: " + GetParam().message + " (see 'cosim_gemm --help')\n");
}

INSTANTIATE_TEST_SUITE_P(
    Rules, RefusedCompare,
    testing::Values(
        refused_compare{"prod", "expected PORT=RULE (RULE exact, ulp:N, abs:X or rel:X), not 'prod'"},
        refused_compare{"m1=exact", "'m1' is no output of gemm (its outputs: prod)"},
        refused_compare{"sum=ulp:1", "'sum' is no output of gemm (its outputs: prod)"},
        refused_compare{"prod=ulps:4", "'prod=ulps:4': RULE is exact, ulp:N, abs:X or rel:X (N a whole number, X a "
                                       "number of 0 or more)"},
        refused_compare{"prod=ulp:1.5", "'prod=ulp:1.5': RULE is exact, ulp:N, abs:X or rel:X (N a whole number, X "
                                        "a number of 0 or more)"},
        refused_compare{"prod=abs:-1", "'prod=abs:-1': RULE is exact, ulp:N, abs:X or rel:X (N a whole number, X a "
                                       "number of 0 or more)"}),
    printed_name());

}  // namespace
