/*
 * Adds sample weights into the bins of hist, after checking the whole call against the kernel's
 * limits. Both entry points check first and then share one loop; histogram also records the inputs
 * before that loop and the results after it. A call that breaks a limit ends the process before
 * hist is changed or anything is recorded.
 */
#include "kernel/histogram.h"

#include <cstdio>
#include <cstdlib>

#include "recording/port_recording.h"

std::optional<limit_violation> find_limit_violation(const_samples feature, std::int32_t n) {
    if (n > SAMPLE_COUNT) {
        return limit_violation{limit_violation::kind::count_above_sample_count, -1, n};
    }
    // The count check above keeps i below SAMPLE_COUNT here. A zero or negative n skips the loop
    // and counts as within the limits.
    for (std::int32_t i = 0; i < n; ++i) {
        if (feature[i] < 0 || feature[i] >= SAMPLE_COUNT) {
            return limit_violation{limit_violation::kind::feature_outside_bins, i, feature[i]};
        }
    }
    return std::nullopt;
}

std::string describe(const limit_violation& violation) {
    if (violation.what == limit_violation::kind::count_above_sample_count) {
        return "n is " + std::to_string(violation.value) + ", above SAMPLE_COUNT (" +
               std::to_string(SAMPLE_COUNT) + ")";
    }
    return "sample " + std::to_string(violation.sample) + " has feature value " +
           std::to_string(violation.value) + ", which names no bin (bins are 0 to " +
           std::to_string(SAMPLE_COUNT - 1) + ")";
}

namespace {

void enforce_limits(const_samples feature, std::int32_t n) {
    if (const auto violation = find_limit_violation(feature, n)) {
        std::fprintf(stderr,
                     "histogram: %s; this test case breaks the kernel's limits, so no vectors "
                     "were recorded for it\n",
                     describe(*violation).c_str());
        std::exit(EXIT_LIMIT_VIOLATION);
    }
}

// The loop itself, for a call already known to be within the limits.
std::int32_t accumulate(const_samples feature, const_samples weight, samples hist, std::int32_t n) {
    // Stays -1 when n is zero or negative, a value that no bin has.
    std::int32_t end = -1;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t bin = feature[i];
        hist[bin] = wrapping_add(hist[bin], weight[i]);
        end = bin;
    }
    return end;
}

}  // namespace

std::int32_t histogram_compute(const_samples feature, const_samples weight, samples hist, std::int32_t n) {
    enforce_limits(feature, n);
    return accumulate(feature, weight, hist, n);
}

std::int32_t histogram(const_samples feature, const_samples weight, samples hist, std::int32_t n) {
    enforce_limits(feature, n);
    // The loop updates hist in place, so its starting values must be recorded before it runs.
    record_inputs(feature, weight, hist, n);
    const std::int32_t end = accumulate(feature, weight, hist, n);
    record_outputs(hist, end);
    return end;
}
