#include "kernels/histogram/compute.h"

std::optional<limit_violation> find_limit_violation(const_samples feature, std::int32_t n) {
    if (n > SAMPLE_COUNT) {
        return limit_violation{limit_violation::kind::count_above_sample_count, -1, n};
    }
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

kernel_result histogram_compute(const_samples feature, const_samples weight, samples hist, std::int32_t n) {
    kernel_result result;
    result.violation = find_limit_violation(feature, n);
    if (result.violation) {
        return result;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t bin = feature[i];
        hist[bin] = wrapping_add(hist[bin], weight[i]);
        result.end = bin;
    }
    return result;
}
