// The harness's output writer under volume: thousands of transactions, far more than its slots,
// handed over faster than its thread renders them, each unlike the others, so that a slot
// overwritten while it is still being written shows in the files' bytes.

#include "cosim/output_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

constexpr int TRANSACTIONS = 3000;

// Transaction k: every bin k, except bin k mod 1000, which is -k; end k mod 1000.
TEST(OutputWriterUnderVolume, EveryTransactionWrittenAsHandedOver) {
    temp_dir dir;
    {
        output_writer writer(dir.path().string());
        std::array<std::int32_t, SAMPLE_COUNT> hist{};
        for (int k = 0; k < TRANSACTIONS; ++k) {
            hist.fill(k);
            hist[static_cast<std::size_t>(k % SAMPLE_COUNT)] = -k;
            writer.append(k, hist, k % SAMPLE_COUNT);
            if (k == TRANSACTIONS / 2) writer.drain();  // and on again after a drain
        }
        writer.commit();
    }
    std::string hist, end;
    std::vector<std::int32_t> values(SAMPLE_COUNT);
    for (int k = 0; k < TRANSACTIONS; ++k) {
        std::fill(values.begin(), values.end(), k);
        values[static_cast<std::size_t>(k % SAMPLE_COUNT)] = -k;
        hist += reference_transaction(k, values);
        end += reference_transaction(k, {k % SAMPLE_COUNT});
    }
    EXPECT_TRUE(read_file(dir / "output_hist.dat") == hist);
    EXPECT_TRUE(read_file(dir / "output_end.dat") == end);
}

}  // namespace
