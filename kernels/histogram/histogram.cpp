/*
 * Wraps the kernel's computation in the recording of its ports.
 */
#include "kernels/histogram/histogram.h"

#include "recording/failure.h"
#include "recording/port_recording.h"

void record_inputs(const_samples feature, const_samples weight, const_samples hist, std::int32_t n) {
    const port_view values[] = {feature, weight, hist, std::span(&n, 1)};
    record_call_inputs(histogram_declaration(), values);
}

void record_outputs(const_samples hist, std::int32_t end) {
    // Empty views hold the places of feature, weight and n, so that hist keeps its position among
    // the ports.
    const port_view values[] = {{}, {}, hist, {}};
    record_call_outputs(histogram_declaration(), values, std::span(&end, 1));
}

std::int32_t histogram(const_samples feature, const_samples weight, samples hist, std::int32_t n) {
    if (const auto violation = find_limit_violation(feature, n)) {
        throw failure(failure_kind::limits, describe(*violation) + std::string(LIMITS_REFUSED));
    }
    // Must come before the computation, which updates hist in place and would overwrite the
    // starting values.
    record_inputs(feature, weight, hist, n);
    const std::int32_t end = histogram_compute(feature, weight, hist, n).end;
    record_outputs(hist, end);
    return end;
}
