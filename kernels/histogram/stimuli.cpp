#include "kernels/histogram/stimuli.h"

#include <algorithm>
#include <array>
#include <climits>

#include "kernels/histogram/test_case.h"

namespace {

constexpr auto CLASSES = std::to_array<stimulus_class>({
#define STIMULUS_CLASS(name, exercises) {#name, exercises},
#include "kernels/histogram/classes.def"
#undef STIMULUS_CLASS
});
// The classes that "table" cycles through: those before it.
constexpr std::size_t TABLE_CLASSES = 10;
static_assert(CLASSES[TABLE_CLASSES].name == "table");

using lcg = stimulus_random;

// Puts `count` distinct bins, chosen at random, at the front of bins (a partial shuffle).
void choose_distinct_bins(lcg& random, std::array<std::int32_t, SAMPLE_COUNT>& bins, std::int32_t count) {
    for (std::int32_t b = 0; b < SAMPLE_COUNT; ++b) bins[static_cast<std::size_t>(b)] = b;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t pick = k + random.below(SAMPLE_COUNT - k);
        std::swap(bins[static_cast<std::size_t>(k)], bins[static_cast<std::size_t>(pick)]);
    }
}

// Call `step` of the suite's plan, over data that s already holds at random. Each step reaches
// the goals named beside it whatever the random data; together, in this order, they reach all.
void fill_suite_step(std::int32_t step, lcg& random, stimulus& s) {
    std::array<std::int32_t, SAMPLE_COUNT> bins;
    if (step == 0) {
        // n_full, bins_hit, first_use_of_bin: every bin once. Three samples carry the extremes:
        // the largest weight into a bin at the largest value, the smallest into one at the
        // smallest (both wrap), and a weight of 0, on neither bin 0 nor the last; those two
        // change: hist_first_changed, hist_last_changed.
        choose_distinct_bins(random, bins, SAMPLE_COUNT);
        std::copy(bins.begin(), bins.end(), s.feature);
        const auto edge = [&](std::int32_t j) {
            return s.feature[j] == 0 || s.feature[j] == SAMPLE_COUNT - 1;
        };
        const std::int32_t at = random.below(SAMPLE_COUNT);
        const std::int32_t up = at, down = (at + 333) % SAMPLE_COUNT;
        std::int32_t zero = (at + 666) % SAMPLE_COUNT;
        while (edge(zero)) zero = (zero + 1) % SAMPLE_COUNT;  // at most twice: never onto up or down
        for (std::int32_t j = 0; j < SAMPLE_COUNT; ++j) {
            if (edge(j) && s.weight[j] == 0) s.weight[j] = 1;
        }
        s.weight[up] = INT_MAX, s.hist[s.feature[up]] = INT_MAX;
        s.weight[down] = INT_MIN, s.hist[s.feature[down]] = INT_MIN;
        s.weight[zero] = 0;
    } else if (step == 1) {
        // n_partial, n_after_larger_n, samples_past_n_nonzero, and bin A named again 1, 2, 3, 9
        // and 19 samples after its previous use: A A B A C D A, 8 others, A, 18 others, A. Random
        // samples follow, then one past n with a non-zero weight.
        choose_distinct_bins(random, bins, 30);
        const std::int32_t a = bins[0];
        std::int32_t next_other = 1, i = 0;
        const auto others = [&](std::int32_t count) {
            for (std::int32_t k = 0; k < count; ++k)
                s.feature[i++] = bins[static_cast<std::size_t>(next_other++)];
        };
        s.feature[i++] = a, s.feature[i++] = a;
        others(1), s.feature[i++] = a;
        others(2), s.feature[i++] = a;
        others(8), s.feature[i++] = a;
        others(18), s.feature[i++] = a;
        s.n = i + random.below(400);
        s.weight[s.n] = 1 + random.below(1000);
    } else if (step == 2) {
        // all_samples_one_bin, same_bin_distance_1, n_power_of_two.
        const std::int32_t bin = random.below(SAMPLE_COUNT);
        for (int j = 0; j < SAMPLE_COUNT; ++j) s.feature[j] = bin;
        s.n = 16;
    } else if (step == 3) {
        s.n = 1;  // n_is_1
    } else {
        // n_at_most_0, empty_after_nonempty.
        s.n = random.below(2) ? 0 : -1 - random.below(INT_MAX);
    }
}

}  // namespace

std::span<const stimulus_class> stimulus_classes() {
    return CLASSES;
}

bool fill_stimulus(std::string_view name, std::int32_t call, stimulus& s, std::uint32_t seed) {
    if (name == "table") {
        return fill_stimulus(CLASSES[static_cast<std::size_t>(call) % TABLE_CLASSES].name, call, s, seed);
    }
    if (name == "driver") {
        fill_test_case(s.n, s.feature, s.weight, s.hist);  // every value of its own: no random fill first
        return true;
    }
    lcg random(call, seed);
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
        for (int j = 0; j < 30; ++j) {
            s.feature[j] = 10 + j % 3;
            s.weight[j] = j % 3 == 1 ? -1 : 1;
        }
        s.weight[0] = INT_MAX;
    } else if (name == "random") {
        s.n = random.below(SAMPLE_COUNT + 3) - 2;
        for (int j = 0; j < SAMPLE_COUNT; ++j) {
            s.weight[j] = random.any();
            s.hist[j] = random.any();
        }
    } else if (name == "suite") {
        fill_suite_step(call % SUITE_CALLS, random, s);
    } else {
        return false;
    }
    return true;
}
