// record_stimuli CLASS COUNT: a test bench that makes COUNT kernel calls of one stimulus class in
// one process, so that each vector file gains COUNT transactions numbered 0 to COUNT - 1. Writes
// where the test bench does (../INPUT_VECTORS and ../C_OUT); exits as the test bench does.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/stimuli.h"
#include "kernel/histogram.h"
#include "recording/failure.h"

int main(int argc, char** argv) {
    const auto usage = [] {
        std::fprintf(stderr, "usage: record_stimuli CLASS COUNT\nclasses:");
        for (const auto name : stimulus_classes()) {
            std::fprintf(stderr, " %.*s", static_cast<int>(name.size()), name.data());
        }
        std::fprintf(stderr, "\n");
        return 2;
    };
    if (argc != 3) {
        return usage();
    }
    char* end = nullptr;
    const long count = std::strtol(argv[2], &end, 10);
    static stimulus s;
    if (*end != '\0' || count < 1 || count > 1000000 || !fill_stimulus(argv[1], 0, s)) {
        return usage();
    }
    try {
        for (std::int32_t call = 0; call < count; ++call) {
            fill_stimulus(argv[1], call, s);
            (void)histogram(s.feature, s.weight, s.hist, s.n);
        }
    } catch (const failure& f) {
        std::fprintf(stderr, "histogram: %s\n", f.what());
        return f.kind() == failure_kind::limits ? EXIT_LIMIT_VIOLATION : EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
