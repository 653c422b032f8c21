// gemm's test bench as a user runs it: the files it records, byte for byte, against the test case
// rebuilt from its rule (kernels/gemm/test_case.h) and its product computed here in integers.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr int N = 64;

// A double's line in a vector file: its 64-bit pattern as printf("0x%08llx") writes it.
std::string line_of(double d) {
    unsigned long long b;
    std::memcpy(&b, &d, sizeof b);
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llx\n", b);
    return text;
}

// One transaction, numbered 0, of N * N values, value(r, c) at line r * N + c.
template <class Value>
std::string transaction_of(Value value) {
    std::string text = "[[transaction]] 0\n";
    for (int r = 0; r < N; ++r) {
        for (int c = 0; c < N; ++c) text += line_of(value(r, c));
    }
    return text + "[[/transaction]]\n";
}

// The test case in units of 1/4 (m1) and 1/8 (m2).
int m1_quarters(int i, int k) { return (5 * i + 3 * k) % 17 - 8; }
int m2_eighths(int k, int j) { return (7 * k + 11 * j) % 13 - 6; }

TEST(GemmTestbench, RecordsTheTestCaseAndItsExactProduct) {
    temp_dir dir;
    const fs::path work = make_run_layout(dir.path());
    const run_result r = run({GEMM_TESTBENCH}, in(work));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(read_file(dir / "INPUT_VECTORS/input_m1.dat"),
              transaction_of([](int i, int k) { return m1_quarters(i, k) / 4.0; }));
    EXPECT_EQ(read_file(dir / "INPUT_VECTORS/input_m2.dat"),
              transaction_of([](int k, int j) { return m2_eighths(k, j) / 8.0; }));
    // Every product is a whole number of 1/32 and every sum below 2^53 / 32: the exact product,
    // whatever the order of the additions (an exact 0 is +0, as the sum of products not all 0 is).
    EXPECT_EQ(read_file(dir / "C_OUT/output_prod.dat"), transaction_of([](int i, int j) {
                  std::int64_t sum = 0;
                  for (int k = 0; k < N; ++k) sum += m1_quarters(i, k) * m2_eighths(k, j);
                  return static_cast<double>(sum) / 32;
              }));
    for (const auto& entry : fs::directory_iterator(dir / "INPUT_VECTORS")) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "input_m1.dat" || name == "input_m2.dat" || is_counts_record(name)) << name;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "C_OUT"), fs::directory_iterator()), 1);
}

}  // namespace
