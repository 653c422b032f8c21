/*
 * Checks the whole call against its limits before touching a bin, then adds the weights in sample
 * order. The declaration's limit text and its computation both rest on the same check, so they
 * agree on which calls are refused.
 */
#include "kernels/histogram/compute.h"

std::optional<limit_violation> find_limit_violation(const_samples feature, std::int32_t n) {
    // Must precede the loop, which would otherwise read past the SAMPLE_COUNT elements. An n of
    // zero or less passes and skips the loop.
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
    // Returning before the first addition leaves hist as it was and end at -1.
    if (result.violation) {
        return result;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t bin = feature[i];
        // Adds to what hist already holds; nothing clears it here. Features 5, 5 with weights 2, 3
        // raise hist[5] by 5.
        hist[bin] = wrapping_add(hist[bin], weight[i]);
        result.end = bin;
    }
    return result;
}

namespace {

std::optional<std::string> histogram_limits(const kernel_values& call) {
    if (const auto violation = find_limit_violation(const_samples(call["feature"]), call["n"][0])) {
        return describe(*violation);
    }
    return std::nullopt;
}

void histogram_on_values(kernel_values& call) {
    // Keeps only end, so a refused call gives -1 just as an empty one does; histogram_limits tells
    // them apart.
    call.result() = histogram_compute(const_samples(call["feature"]), const_samples(call["weight"]),
                                      samples(call["hist"]), call["n"][0])
                        .end;
}

constexpr kernel_declaration HISTOGRAM{"histogram", histogram_kernel::PORTS, histogram_kernel::RESULT,
                                       &histogram_limits, &histogram_on_values};

}  // namespace

const kernel_declaration& histogram_declaration() {
    return HISTOGRAM;
}
