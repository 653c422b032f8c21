/*
 * Connects the kernel's stimuli, coverage and default test case to the kernel-neutral interface of
 * the tools. The functions here are reached through pointers in a single kernel_support object,
 * and they move data into the named ports of a kernel_values.
 */
#include "kernels/histogram/support.h"

#include <algorithm>

#include "kernels/histogram/compute.h"
#include "kernels/histogram/coverage.h"
#include "kernels/histogram/stimuli.h"
#include "kernels/histogram/test_case.h"
#include "kernels/declared_coverage.h"

namespace {

void put(const stimulus& s, kernel_values& call) {
    std::copy(std::begin(s.feature), std::end(s.feature), call["feature"].begin());
    std::copy(std::begin(s.weight), std::end(s.weight), call["weight"].begin());
    std::copy(std::begin(s.hist), std::end(s.hist), call["hist"].begin());
    call["n"][0] = s.n;
}

bool fill(std::string_view name, std::int32_t number, kernel_values& call, std::uint32_t seed) {
    // One buffer shared by all calls, which keeps its arrays off the stack; calls must therefore
    // not overlap. An unknown name returns before put(), leaving call as it was.
    static stimulus s;
    if (!fill_stimulus(name, number, s, seed)) {
        return false;
    }
    put(s, call);
    return true;
}

std::unique_ptr<kernel_coverage> coverage() {
    return with_declared_points(histogram_declaration(), histogram_coverage());
}

void default_case(kernel_values& call) {
    fill_test_case(call["n"][0], samples(call["feature"]), samples(call["weight"]), samples(call["hist"]));
}

}  // namespace

const kernel_support& histogram_support() {
    static const kernel_support support{histogram_declaration(), stimulus_classes(), SUITE_CALLS, &fill,
                                        &coverage, &default_case};
    return support;
}
