// Baseline for the test bench's whole-process cost: the same test case and the same bytes in the
// same six files, each rendered with snprintf into memory and appended with a single write.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "kernels/histogram/test_case.h"

namespace {

char buffer[32 * 1024];

void append(const char* path, const std::int32_t* values, int count) {
    int used = std::snprintf(buffer, sizeof buffer, "[[transaction]] %d\n", 0);
    for (int i = 0; i < count; ++i) {
        used += std::snprintf(buffer + used, sizeof buffer - static_cast<std::size_t>(used), "0x%08llx\n",
                              static_cast<long long>(values[i]));
    }
    std::memcpy(buffer + used, "[[/transaction]]\n", 17);
    used += 17;
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT, 0666);
    if (fd < 0 || write(fd, buffer, static_cast<std::size_t>(used)) != used || close(fd) != 0) {
        std::perror(path);
    }
}

}  // namespace

int main() {
    std::int32_t n = 0;
    std::int32_t feature[SAMPLE_COUNT], weight[SAMPLE_COUNT], hist[SAMPLE_COUNT];
    fill_test_case(n, feature, weight, hist);
    append("../INPUT_VECTORS/input_feature.dat", feature, SAMPLE_COUNT);
    append("../INPUT_VECTORS/input_weight.dat", weight, SAMPLE_COUNT);
    append("../INPUT_VECTORS/input_hist.dat", hist, SAMPLE_COUNT);
    append("../INPUT_VECTORS/input_n.dat", &n, 1);
    std::int32_t end = -1;
    for (int i = 0; i < n; ++i) {
        hist[feature[i]] += weight[i];
        end = feature[i];
    }
    append("../C_OUT/output_hist.dat", hist, SAMPLE_COUNT);
    append("../C_OUT/output_end.dat", &end, 1);
    return 0;
}
