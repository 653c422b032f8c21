#include "kernels/histogram/histogram.h"

#include "recording/failure.h"
#include "recording/port_recording.h"

std::int32_t histogram(const_samples feature, const_samples weight, samples hist, std::int32_t n) {
    if (const auto violation = find_limit_violation(feature, n)) {
        throw failure(failure_kind::limits, describe(*violation) +
                                                "; this test case breaks the kernel's limits, so no vectors "
                                                "were recorded for it");
    }
    record_inputs(feature, weight, hist, n);
    const std::int32_t end = histogram_compute(feature, weight, hist, n).end;
    record_outputs(hist, end);
    return end;
}
