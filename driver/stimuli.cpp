/*
 * Turns a class name and a call number into the inputs of one kernel call. Most classes start from
 * one pseudo-random fill, seeded by the call number alone, and then overwrite what sets the class
 * apart. The test case fills "driver" instead, and "table" hands the call on to another class.
 */
#include "driver/stimuli.h"

#include <array>
#include <climits>

#include "driver/test_case.h"

namespace {

constexpr std::array<std::string_view, 11> CLASSES = {
    "driver", "repeated_bins", "one_bin",    "consecutive_bins",
    "empty",  "single",        "negative_n", "zero_and_negative_weights",
    "wrap",   "random",        "table",
};

// A small deterministic generator, so that every run records the same vectors.
struct lcg {
    std::uint32_t state;
    std::uint32_t next() { return state = state * 1664525u + 1013904223u; }
    // Drops the low 8 bits, which repeat soonest in such a generator, so a result is below 2^24
    // whatever the bound. The bound must be above 0.
    std::int32_t below(std::int32_t bound) {
        return static_cast<std::int32_t>((next() >> 8) % static_cast<std::uint32_t>(bound));
    }
    std::int32_t any() { return static_cast<std::int32_t>(next()); }
};

}  // namespace

std::span<const std::string_view> stimulus_classes() {
    return CLASSES;
}

bool fill_stimulus(std::string_view name, std::int32_t call, stimulus& s) {
    if (name == "table") {
        // Leaves out the last entry, which has to be "table" itself or the recursion might not
        // end. Call 12 gives 12 % 10 = 2, "one_bin".
        const std::size_t count = CLASSES.size() - 1;
        return fill_stimulus(CLASSES[static_cast<std::size_t>(call) % count], call, s);
    }
    if (name == "driver") {
        fill_test_case(s.n, s.feature, s.weight, s.hist);  // every value of its own: no random fill first
        return true;
    }
    lcg random{static_cast<std::uint32_t>(call) * 2654435761u + 17u};
    for (int j = 0; j < SAMPLE_COUNT; ++j) {
        s.feature[j] = random.below(SAMPLE_COUNT);
        s.weight[j] = random.below(2001) - 1000;
        s.hist[j] = random.below(100000) - 50000;
    }
    s.n = SAMPLE_COUNT;
    if (name == "repeated_bins") {
        for (int j = 0; j < SAMPLE_COUNT; ++j) s.feature[j] = (j * 7) % 50;
    } else if (name == "one_bin") {
        const std::int32_t bin = random.below(SAMPLE_COUNT);
        for (int j = 0; j < SAMPLE_COUNT; ++j) s.feature[j] = bin;
    } else if (name == "consecutive_bins") {
        // Runs of three equal bins, 37 apart modulo SAMPLE_COUNT: 0, 0, 0, then 37 three times.
        for (int j = 0; j < SAMPLE_COUNT; ++j) s.feature[j] = (j / 3 * 37) % SAMPLE_COUNT;
    } else if (name == "empty") {
        s.n = 0;
    } else if (name == "single") {
        s.n = 1;
    } else if (name == "negative_n") {
        s.n = -1 - random.below(INT_MAX);
    } else if (name == "zero_and_negative_weights") {
        for (int j = 0; j < SAMPLE_COUNT; ++j) s.weight[j] = -random.below(4);
    } else if (name == "wrap") {
        // Bins at the ends of the range, crossed by one weight and by many.
        s.hist[10] = INT_MAX, s.hist[11] = INT_MIN, s.hist[12] = INT_MAX - 5;
        // Ten samples for each bin: bin 12 starts 5 below INT_MAX, so its sixth weight of 1
        // crosses the end.
        for (int j = 0; j < 30; ++j) {
            s.feature[j] = 10 + j % 3;
            s.weight[j] = j % 3 == 1 ? -1 : 1;
        }
        s.weight[0] = INT_MAX;
    } else if (name == "random") {
        // From -2 to SAMPLE_COUNT, both included.
        s.n = random.below(SAMPLE_COUNT + 3) - 2;
        for (int j = 0; j < SAMPLE_COUNT; ++j) {
            s.weight[j] = random.any();
            s.hist[j] = random.any();
        }
    } else {
        return false;
    }
    return true;
}
