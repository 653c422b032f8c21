// The test bench: builds its test case, calls the kernel once and so records one transaction in
// each vector file. Exits 0 when everything was recorded, 1 when recording failed, and
// EXIT_LIMIT_VIOLATION when the test case breaks the kernel's limits, with one line on stderr.

#include <cstdio>
#include <cstdlib>

#include "kernels/histogram/test_case.h"
#include "kernels/histogram/histogram.h"
#include "recording/failure.h"
#include "recording/port_recording.h"

int main() {
    std::int32_t n[TEST_CASE_COUNT];
    std::int32_t feature[TEST_CASE_COUNT][SAMPLE_COUNT];
    std::int32_t weight[TEST_CASE_COUNT][SAMPLE_COUNT];
    std::int32_t hist[TEST_CASE_COUNT][SAMPLE_COUNT];
    fill_test_cases(n, feature, weight, hist);
    set_recording_notice(
        [](const std::string& line) { std::fprintf(stderr, "histogram: %s\n", line.c_str()); });
    try {
        (void)histogram(feature[0], weight[0], hist[0], n[0]);
    } catch (const failure& f) {
        std::fprintf(stderr, "histogram: %s\n", f.what());
        return f.kind() == failure_kind::limits ? EXIT_LIMIT_VIOLATION : EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
