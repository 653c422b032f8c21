// Baseline for the test bench's whole-process cost: the same test case and the same bytes in the
// same six files, each rendered with snprintf into memory and appended with a single write.

#include "bench/one_write.h"
#include "kernels/histogram/test_case.h"

int main() {
    std::int32_t n = 0;
    std::int32_t feature[SAMPLE_COUNT], weight[SAMPLE_COUNT], hist[SAMPLE_COUNT];
    fill_test_case(n, feature, weight, hist);
    append_in_one_write("../INPUT_VECTORS/input_feature.dat", feature);
    append_in_one_write("../INPUT_VECTORS/input_weight.dat", weight);
    append_in_one_write("../INPUT_VECTORS/input_hist.dat", hist);
    append_in_one_write("../INPUT_VECTORS/input_n.dat", std::span(&n, 1));
    std::int32_t end = -1;
    for (int i = 0; i < n; ++i) {
        hist[feature[i]] += weight[i];
        end = feature[i];
    }
    append_in_one_write("../C_OUT/output_hist.dat", hist);
    append_in_one_write("../C_OUT/output_end.dat", std::span(&end, 1));
    return 0;
}
