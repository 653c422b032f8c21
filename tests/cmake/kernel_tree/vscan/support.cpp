/*
 * Scans int16 steps into running sums, then derives the range of those sums as spread and their
 * mean as the double result. The generators set the steps alone; compute fills partial first and
 * reads it back for both outputs. Coverage runs the same compute on its own copy of a call, so a
 * change to compute also moves the negative_mean point.
 */
#include "kernels/vscan/support.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "kernels/declared_coverage.h"

namespace {

constexpr auto CLASSES = std::to_array<stimulus_class>({
#define STIMULUS_CLASS(name, exercises) {#name, exercises},
#include "kernels/vscan/classes.def"
#undef STIMULUS_CLASS
});

constexpr auto LENGTH = static_cast<std::size_t>(vscan_kernel::LENGTH);

std::optional<std::string> limits(const kernel_values&) {
    return std::nullopt;
}

void compute(kernel_values& call) {
    const auto steps = call.typed<std::int16_t>("steps");
    const auto partial = call.typed<std::int64_t>("partial");
    std::int64_t running = 0, total = 0;
    for (std::size_t i = 0; i < LENGTH; ++i) {
        // The sum includes the current step. Ramp of call 1, steps -2 to 5, gives -2 -3 -3 -2 0 3
        // 7 12.
        partial[i] = running += steps[i];
    }
    for (std::size_t i = 0; i < LENGTH; ++i) {
        total += partial[i];
    }
    const auto [low, high] = std::minmax_element(partial.begin(), partial.end());
    // Only the low 16 bits of the range are kept: eight steps of 32767 span 229369, stored as
    // 32761.
    call.typed<std::uint16_t>("spread")[0] = static_cast<std::uint16_t>(*high - *low);
    // Converting before the division keeps the fraction: a total of 12 over 8 gives 1.5, not 1.
    call.typed_result<double>() = static_cast<double>(total) / vscan_kernel::LENGTH;
}

constexpr kernel_declaration VSCAN = {"vscan", vscan_kernel::PORTS, vscan_kernel::RESULT, limits, compute};

void ramp(std::int32_t call, kernel_values& values) {
    for (std::size_t i = 0; i < LENGTH; ++i) {
        values.typed<std::int16_t>("steps")[i] =
            static_cast<std::int16_t>(static_cast<std::int32_t>(i) - 3 + call);
    }
}

bool fill(std::string_view name, std::int32_t call, kernel_values& values, std::uint32_t seed) {
    if (name == "table" || name == "suite") {
        name = call % 2 == 0 ? "ramp" : "random";
    }
    if (name == "ramp") {
        ramp(call, values);
        return true;
    }
    if (name == "random") {
        stimulus_random random(call, seed);
        for (std::size_t i = 0; i < LENGTH; ++i) {
            values.typed<std::int16_t>("steps")[i] = static_cast<std::int16_t>(random.any());
        }
        return true;
    }
    return false;
}

// One point of its own: a call whose mean is below 0 (the ramp of call 0 has one).
struct negative_mean : kernel_coverage {
    void add(const kernel_values& call) override {
        // The call is const and compute writes its outputs, so the mean is worked out afresh on a
        // copy.
        kernel_values after = call;
        compute(after);
        // Adds 1 for a mean strictly below 0; a mean of 0 does not count.
        hits += after.typed_result<double>() < 0;
    }
    std::vector<coverage_point> points() const override { return {{"negative_mean", hits, 1}}; }
    std::uint64_t hits = 0;
};

std::unique_ptr<kernel_coverage> coverage() {
    return with_declared_points(VSCAN, std::make_unique<negative_mean>());
}

void test_case(kernel_values& values) {
    ramp(0, values);
}

}  // namespace

const kernel_support& vscan_support() {
    static const kernel_support support{VSCAN, CLASSES, 1, fill, coverage, test_case};
    return support;
}
