// record_stimuli [--seed S] CLASS COUNT: a test bench that makes COUNT kernel calls of one
// stimulus class in one process, so that each vector file gains COUNT transactions numbered 0 to
// COUNT - 1. Writes where the test bench does (../INPUT_VECTORS and ../C_OUT); exits as the test
// bench does.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "driver/stimuli.h"
#include "kernel/histogram.h"
#include "recording/failure.h"

namespace {

// Parses text as a whole decimal number from low to high; false if it is not one.
bool parse_number(const char* text, long long low, long long high, long long& out) {
    char* end = nullptr;
    out = std::strtoll(text, &end, 10);
    return *text != '\0' && *end == '\0' && out >= low && out <= high;
}

}  // namespace

int main(int argc, char** argv) {
    const auto usage = [] {
        std::fprintf(stderr, "usage: record_stimuli [--seed S] CLASS COUNT\nclasses:");
        for (const auto name : stimulus_classes()) {
            std::fprintf(stderr, " %.*s", static_cast<int>(name.size()), name.data());
        }
        std::fprintf(stderr, "\n--seed S: 0 to 4294967295, default %u\n", DEFAULT_STIMULUS_SEED);
        return 2;
    };
    std::uint32_t seed = DEFAULT_STIMULUS_SEED;
    int first = 1;
    long long number = 0;
    if (argc > 1 && std::string_view(argv[1]) == "--seed") {
        if (argc < 3 || !parse_number(argv[2], 0, UINT32_MAX, number)) {
            return usage();
        }
        seed = static_cast<std::uint32_t>(number);
        first = 3;
    }
    if (argc - first != 2 || !parse_number(argv[first + 1], 1, 1000000, number)) {
        return usage();
    }
    const char* name = argv[first];
    const auto count = static_cast<std::int32_t>(number);
    static stimulus s;
    if (!fill_stimulus(name, 0, s, seed)) {
        return usage();
    }
    try {
        for (std::int32_t call = 0; call < count; ++call) {
            fill_stimulus(name, call, s, seed);
            (void)histogram(s.feature, s.weight, s.hist, s.n);
        }
    } catch (const failure& f) {
        std::fprintf(stderr, "histogram: %s\n", f.what());
        return f.kind() == failure_kind::limits ? EXIT_LIMIT_VIOLATION : EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
