// The harness's output writer under volume: thousands of transactions, far more than its slots,
// handed over faster than its thread renders them, each unlike the others, so that a slot
// overwritten while it is still being written shows in the files' bytes.

#include "cosim/simulate/output_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "kernels/histogram/compute.h"
#include "tests/support/test_support.h"

namespace {

constexpr int TRANSACTIONS = 3000;

// Transaction k: every bin k, except bin k mod 1000, which is -k; end k mod 1000.
TEST(OutputWriterUnderVolume, EveryTransactionWrittenAsHandedOver) {
    temp_dir dir;
    {
        output_writer writer(histogram_declaration(), dir.path().string());
        kernel_values values(histogram_declaration());
        const std::span<std::int32_t> hist = values["hist"];
        for (int k = 0; k < TRANSACTIONS; ++k) {
            std::fill(hist.begin(), hist.end(), k);
            hist[static_cast<std::size_t>(k % SAMPLE_COUNT)] = -k;
            values.result() = k % SAMPLE_COUNT;
            writer.append(k, values);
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
