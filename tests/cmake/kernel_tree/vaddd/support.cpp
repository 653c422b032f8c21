/*
 * Adds two arrays of doubles and one int16 bias into z, and makes the stimuli for it.
 * vaddd_support() hands out one table that joins the declaration, with its compute function, to
 * the input generators and the coverage. The generators write x, y and bias only, so z is up to
 * date only after compute has run on the same call.
 */
#include "kernels/vaddd/support.h"

#include <array>
#include <cstdint>

#include "kernels/declared_coverage.h"

namespace {

constexpr auto CLASSES = std::to_array<stimulus_class>({
#define STIMULUS_CLASS(name, exercises) {#name, exercises},
#include "kernels/vaddd/classes.def"
#undef STIMULUS_CLASS
});

std::optional<std::string> limits(const kernel_values&) {
    return std::nullopt;
}

void compute(kernel_values& call) {
    const auto x = call.typed<double>("x"), y = call.typed<double>("y");
    const auto z = call.typed<double>("z");
    const std::int16_t bias = call.typed<std::int16_t>("bias")[0];
    for (std::size_t i = 0; i < vaddd_kernel::LENGTH; ++i) {
        // Evaluated as (x + y) + bias, and regrouping could change the rounding. Ramp of call 0,
        // element 1: 1.5 + -0.25 + -3 = -1.75.
        z[i] = x[i] + y[i] + bias;
    }
}

constexpr kernel_declaration VADDD = {"vaddd", vaddd_kernel::PORTS, vaddd_kernel::RESULT, limits, compute};

void ramp(std::int32_t call, kernel_values& values) {
    for (std::int32_t i = 0; i < vaddd_kernel::LENGTH; ++i) {
        values.typed<double>("x")[static_cast<std::size_t>(i)] = i + 0.5 + call;
        // Element 0 is -0.0, not +0.0: the two compare equal but differ in their sign bit.
        values.typed<double>("y")[static_cast<std::size_t>(i)] = -0.25 * i;
    }
    values.typed<std::int16_t>("bias")[0] = -3;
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
        // These ports are chosen by number, so the loop depends on their order in the .def file.
        for (const std::size_t port : {std::size_t{0}, std::size_t{1}}) {
            for (std::size_t i = 0; i < vaddd_kernel::LENGTH; ++i) {
                // Separate statements fix the order of the two draws. The joined word is a raw bit
                // pattern, so nothing here keeps out NaN or infinity.
                const auto high = static_cast<std::uint32_t>(random.any());
                const auto low = static_cast<std::uint32_t>(random.any());
                values.set_word(port, i, (std::uint64_t{high} << 32) | low);
            }
        }
        values.typed<std::int16_t>("bias")[0] = static_cast<std::int16_t>(random.any());
        return true;
    }
    return false;
}

// vaddd has no points of its own: those of its declaration alone.
struct no_points : kernel_coverage {
    void add(const kernel_values&) override {}
    std::vector<coverage_point> points() const override { return {}; }
};

std::unique_ptr<kernel_coverage> coverage() {
    return with_declared_points(VADDD, std::make_unique<no_points>());
}

void test_case(kernel_values& values) {
    ramp(0, values);
}

}  // namespace

const kernel_support& vaddd_support() {
    static const kernel_support support{VADDD, CLASSES, 1, fill, coverage, test_case};
    return support;
}
