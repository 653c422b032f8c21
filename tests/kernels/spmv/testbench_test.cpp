// spmv's test bench as a user runs it, and spmv's recorded call refusing a call outside its
// limits before anything is written.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kernels/spmv/spmv.h"
#include "recording/failure.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Exercises recording from both sides: the built test bench as a separate process, and spmv called
// directly inside the test process. Both work in a temporary run layout, whose INPUT_VECTORS and
// C_OUT folders are found relative to the working directory. The expected file contents come from
// default_case, which rebuilds the matrix and its product without using the kernel. The refusal
// cases start from that same matrix, break one limit each and require that both folders stay
// empty.
constexpr int N = 494;
constexpr int NNZ = 1666;

// The default test case rebuilt from its rule (kernels/spmv/test_case.h), and its product
// computed here in 64-bit arithmetic, reduced modulo 2^32 at the end.
struct matrix {
    std::vector<std::int32_t> val, cols, row_delimiters, vec, out;
};

matrix default_case() {
    matrix m;
    m.row_delimiters.push_back(0);
    for (int r = 0; r < N; ++r) {
        std::vector<int> columns;
        // Tested first because 247 % 4 is 3, which would otherwise leave this row empty.
        if (r == 247) {
            for (int c = 0; c < N; ++c) columns.push_back(c);
        } else if (r % 4 != 3) {
            for (int c : {r - 1, r, r + 1}) {
                if (c >= 0 && c < N) columns.push_back(c);
            }
            if (r % 8 == 6) columns.push_back(r);
        }
        for (int c : columns) {
            const int j = static_cast<int>(m.cols.size());
            m.cols.push_back(c);
            // The sign and size follow the entry's position j over the whole matrix, not within
            // its row: entries 0 to 8 are 1, 2, -3, 4, 5, -6, 7, 8, -9, and entry 9 starts again
            // at 1.
            m.val.push_back(j % 3 == 2 ? -(j % 9 + 1) : j % 9 + 1);
        }
        // Pushed for empty rows too, so there are N + 1 delimiters and row r spans entries
        // row_delimiters[r] up to, but not including, row_delimiters[r + 1].
        m.row_delimiters.push_back(static_cast<std::int32_t>(m.cols.size()));
    }
    m.val.resize(NNZ, 0);
    m.cols.resize(NNZ, 0);
    for (int c = 0; c < N; ++c) m.vec.push_back(c % 13 - 6);
    for (int r = 0; r < N; ++r) {
        std::int64_t sum = 0;
        for (int j = m.row_delimiters[r]; j < m.row_delimiters[r + 1]; ++j) {
            sum += static_cast<std::int64_t>(m.val[j]) * m.vec[m.cols[j]];
        }
        // Going through the unsigned type keeps the low 32 bits, so a negative sum survives: row 0
        // gives -16, which becomes 4294967280 and then -16 again.
        m.out.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(sum)));
    }
    return m;
}

// Maps each file, as folder/name, to its content, leaving out counts records. The map makes the
// order of directory iteration irrelevant. Both folders must exist, or the iterator throws.
std::map<std::string, std::string> files_under(const fs::path& root) {
    std::map<std::string, std::string> content;
    for (const char* sub : {"INPUT_VECTORS", "C_OUT"}) {
        for (const auto& entry : fs::directory_iterator(root / sub)) {
            if (!is_counts_record(entry.path().filename().string())) {
                content[std::string(sub) + "/" + entry.path().filename().string()] = read_file(entry.path());
            }
        }
    }
    return content;
}

TEST(SpmvTestbenchRun, FiveFilesByteForByteAndSilent) {
    temp_dir dir;
    const fs::path work = make_run_layout(dir.path());
    const run_result r = run({SPMV_TESTBENCH}, in(work));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    const matrix m = default_case();
    ASSERT_EQ(m.row_delimiters[N], NNZ);  // the rule fills every entry
    const std::map<std::string, std::string> expected = {
        {"INPUT_VECTORS/input_val.dat", reference_transaction(0, m.val)},
        {"INPUT_VECTORS/input_cols.dat", reference_transaction(0, m.cols)},
        {"INPUT_VECTORS/input_row_delimiters.dat", reference_transaction(0, m.row_delimiters)},
        {"INPUT_VECTORS/input_vec.dat", reference_transaction(0, m.vec)},
        {"C_OUT/output_out.dat", reference_transaction(0, m.out)},
    };
    // Comparing whole maps also catches a file that should not be there, not just a wrong or
    // absent one.
    EXPECT_EQ(files_under(dir.path()), expected);
}

TEST(SpmvTestbenchRun, SecondRunAppendsAnIdenticalTransaction) {
    temp_dir dir;
    const fs::path work = make_run_layout(dir.path());
    ASSERT_EQ(run({SPMV_TESTBENCH}, in(work)).exit_code, 0);
    const std::string once = read_file(dir / "C_OUT/output_out.dat");
    ASSERT_EQ(run({SPMV_TESTBENCH}, in(work)).exit_code, 0);
    // The second run must add to the file without replacing it, and its bytes must equal the first
    // run's, so nothing in them may depend on what the file already held.
    EXPECT_EQ(read_file(dir / "C_OUT/output_out.dat"), once + once);
}

TEST(SpmvTestbenchRun, MissingDirectoryIsAFailureWithNothingWritten) {
    temp_dir dir;
    const fs::path work = make_run_layout(dir.path());
    // INPUT_VECTORS stays in place, so the bench could have written its inputs. Finding it empty
    // shows that the folders are checked before the first write.
    fs::remove_all(dir / "C_OUT");
    const run_result r = run({SPMV_TESTBENCH}, in(work));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.starts_with("spmv: cannot record: directory ../C_OUT is missing")) << r.err;
    EXPECT_TRUE(fs::is_empty(dir / "INPUT_VECTORS"));
}

// A call outside the limits: how it breaks them, and the message.
struct outside_limits {
    const char* name;
    void (*break_it)(matrix& m);
    const char* message;
};

// Each case breaks one thing in an otherwise valid matrix. In the default case rows 0 to 7 hold 18
// entries and rows 8 to 15 hold 19, so row_delimiters[16] is 37 and the decreasing case sets the
// next one to 36.
const outside_limits OUTSIDE_LIMITS[] = {
    {"first_delimiter_not_zero", [](matrix& m) { m.row_delimiters[0] = 3; },
     "row_delimiters[0] is 3, not 0"},
    {"delimiter_decreases", [](matrix& m) { m.row_delimiters[17] = m.row_delimiters[16] - 1; },
     "row_delimiters[17] is 36, below row_delimiters[16] (37)"},
    {"last_delimiter_above_nnz", [](matrix& m) { m.row_delimiters[N] = NNZ + 34; },
     "row_delimiters[494] is 1700, above NNZ (1666)"},
    {"column_outside", [](matrix& m) { m.cols[12] = N; },
     "cols[12] is 494, which names no column (columns are 0 to 493)"},
};

class SpmvOutsideLimits : public testing::TestWithParam<outside_limits> {
protected:
    // spmv runs inside this process here, so the process itself has to move into the layout. The
    // old path is saved first, because TearDown needs it.
    void SetUp() override {
        previous_ = fs::current_path();
        fs::current_path(make_run_layout(dir_.path()));
    }
    // The working directory is shared by the whole process, so it is restored for the tests that
    // follow, and before dir_ is destroyed.
    void TearDown() override { fs::current_path(previous_); }

    temp_dir dir_;
    fs::path previous_;
};

TEST_P(SpmvOutsideLimits, RefusedBeforeAnythingIsRecorded) {
    matrix m = default_case();
    GetParam().break_it(m);
    const std::vector<std::int32_t> out_before = m.out;
    try {
        spmv(m.val.data(), m.cols.data(), m.row_delimiters.data(), m.vec.data(), m.out.data());
        // Reached only if spmv returns normally. FAIL leaves the test at once, so the checks after
        // the catch block run only when the failure was thrown.
        FAIL() << "no failure";
    } catch (const failure& f) {
        EXPECT_EQ(f.kind(), failure_kind::limits);
        EXPECT_EQ(std::string(f.what()), std::string(GetParam().message) +
                                             "; this test case breaks the kernel's limits, so no vectors "
                                             "were recorded for it");
    }
    EXPECT_EQ(m.out, out_before);
    EXPECT_TRUE(fs::is_empty(dir_ / "INPUT_VECTORS"));
    EXPECT_TRUE(fs::is_empty(dir_ / "C_OUT"));
}

INSTANTIATE_TEST_SUITE_P(Spmv, SpmvOutsideLimits, testing::ValuesIn(OUTSIDE_LIMITS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
