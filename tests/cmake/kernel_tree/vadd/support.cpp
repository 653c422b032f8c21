/*
 * Supplies vadd's stimulus and its reference arithmetic as plain functions, which callers reach
 * through the one table that vadd_support() returns. The inputs are written into a kernel_values
 * first, by fill or test_case, and compute then reads them to set the sum. Both fillers share
 * ramp, so the default test case equals call 0 of that class.
 */
#include "kernels/vadd/support.h"

#include <array>
#include <cstdint>

#include "kernels/declared_coverage.h"

namespace {

constexpr auto CLASSES = std::to_array<stimulus_class>({
#define STIMULUS_CLASS(name, exercises) {#name, exercises},
#include "kernels/vadd/classes.def"
#undef STIMULUS_CLASS
});

std::optional<std::string> limits(const kernel_values&) {
    return std::nullopt;
}

void compute(kernel_values& call) {
    for (std::size_t i = 0; i < vadd_kernel::LENGTH; ++i) {
        // Adding as unsigned makes overflow wrap, where signed overflow would be undefined:
        // 2147483647 + 1 gives -2147483648.
        call["sum"][i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(call["a"][i]) +
                                                   static_cast<std::uint32_t>(call["b"][i]));
    }
}

constexpr kernel_declaration VADD = {"vadd", vadd_kernel::PORTS, vadd_kernel::RESULT, limits, compute};

void ramp(std::int32_t call, kernel_values& values) {
    for (std::int32_t i = 0; i < vadd_kernel::LENGTH; ++i) {
        // The call number shifts only a, so element i sums to 3 * i + 2 + call.
        values["a"][static_cast<std::size_t>(i)] = i + 1 + call;
        values["b"][static_cast<std::size_t>(i)] = 2 * i + 1;
    }
}

bool fill(std::string_view name, std::int32_t call, kernel_values& values, std::uint32_t seed) {
    if (name == "table" || name == "suite") {
        // Even calls take the ramp, odd ones random values.
        name = call % 2 == 0 ? "ramp" : "random";
    }
    if (name == "ramp") {
        ramp(call, values);
        return true;
    }
    if (name == "random") {
        stimulus_random random(call, seed);
        for (const char* port : {"a", "b"}) {
            for (std::int32_t& v : values[port]) v = random.any();
        }
        return true;
    }
    // An unknown name leaves values untouched.
    return false;
}

// vadd has no points of its own: those of its declaration alone.
struct no_points : kernel_coverage {
    void add(const kernel_values&) override {}
    std::vector<coverage_point> points() const override { return {}; }
};

std::unique_ptr<kernel_coverage> coverage() {
    return with_declared_points(VADD, std::make_unique<no_points>());
}

void test_case(kernel_values& values) {
    ramp(0, values);
}

}  // namespace

const kernel_support& vadd_support() {
    static const kernel_support support{VADD, CLASSES, 1, fill, coverage, test_case};
    return support;
}
