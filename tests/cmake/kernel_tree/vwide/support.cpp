/*
 * Combines three narrow integer inputs per element into a wrapped 16-bit sum, a 64-bit product and
 * a packed 64-bit word. Inputs come either from fixed edge tables or from random draws, chosen by
 * name in fill, and compute derives the outputs from them. The widening and the casts in compute
 * decide the results, because the inputs mix signed and unsigned types.
 */
#include "kernels/vwide/support.h"

#include <array>
#include <cstdint>

#include "kernels/declared_coverage.h"

namespace {

constexpr auto CLASSES = std::to_array<stimulus_class>({
#define STIMULUS_CLASS(name, exercises) {#name, exercises},
#include "kernels/vwide/classes.def"
#undef STIMULUS_CLASS
});

std::optional<std::string> limits(const kernel_values&) {
    return std::nullopt;
}

void compute(kernel_values& call) {
    const auto octets = call.typed<std::int8_t>("octets");
    const auto shorts = call.typed<std::int16_t>("shorts");
    const auto ushorts = call.typed<std::uint16_t>("ushorts");
    const auto wraps = call.typed<std::int16_t>("wraps");
    const auto products = call.typed<std::int64_t>("products");
    const auto words = call.typed<std::uint64_t>("words");
    for (std::size_t i = 0; i < vwide_kernel::LENGTH; ++i) {
        // The addition is done in int and then cut to 16 bits: -1 + -32768 = -32769 becomes 32767.
        wraps[i] = static_cast<std::int16_t>(octets[i] + shorts[i]);
        // Widening the first factor makes the whole chain 64-bit, where int could overflow. The
        // magnitude stays within 2^54. Example: -3 * 128 * 2 * 65536 = -50331648.
        products[i] = std::int64_t{octets[i]} * shorts[i] * ushorts[i] * 65536;
        // The unsigned casts stop sign extension, which would set the bits above a negative octet
        // or short. Bits 8 to 31 stay 0. Octet -3, short 128 and ushort 2 pack to
        // 0x00020080000000fd.
        words[i] = std::uint64_t{ushorts[i]} << 48 | std::uint64_t{static_cast<std::uint16_t>(shorts[i])} << 32 |
                   static_cast<std::uint8_t>(octets[i]);
    }
}

constexpr kernel_declaration VWIDE = {"vwide", vwide_kernel::PORTS, vwide_kernel::RESULT, limits, compute};

// Each type's edges, the call's rotation of them.
void edges(std::int32_t call, kernel_values& values) {
    // Each table has eight entries and is indexed below LENGTH, so a larger LENGTH needs longer
    // tables.
    constexpr std::int8_t OCTETS[] = {-128, 127, -1, 0, 1, -3, 5, -100};
    constexpr std::int16_t SHORTS[] = {-32768, 32767, -1, 0, 300, 128, -2, 1000};
    constexpr std::uint16_t USHORTS[] = {65535, 0, 1, 32768, 40000, 2, 7, 65534};
    for (std::size_t i = 0; i < vwide_kernel::LENGTH; ++i) {
        // One index serves all three tables, so a rotation moves each triple to another element
        // without making new combinations. With LENGTH 8 and call 2, element 0 takes entry 2 and
        // element 7 takes entry 1.
        const std::size_t at = (i + static_cast<std::size_t>(call)) % vwide_kernel::LENGTH;
        values.typed<std::int8_t>("octets")[i] = OCTETS[at];
        values.typed<std::int16_t>("shorts")[i] = SHORTS[at];
        values.typed<std::uint16_t>("ushorts")[i] = USHORTS[at];
    }
}

bool fill(std::string_view name, std::int32_t call, kernel_values& values, std::uint32_t seed) {
    if (name == "table" || name == "suite") {
        name = call % 2 == 0 ? "edges" : "random";
    }
    if (name == "edges") {
        edges(call, values);
        return true;
    }
    if (name == "random") {
        stimulus_random random(call, seed);
        for (std::size_t i = 0; i < vwide_kernel::LENGTH; ++i) {
            values.typed<std::int8_t>("octets")[i] = static_cast<std::int8_t>(random.any());
            values.typed<std::int16_t>("shorts")[i] = static_cast<std::int16_t>(random.any());
            values.typed<std::uint16_t>("ushorts")[i] = static_cast<std::uint16_t>(random.any());
        }
        return true;
    }
    return false;
}

// vwide has no points of its own: those of its declaration alone.
struct no_points : kernel_coverage {
    void add(const kernel_values&) override {}
    std::vector<coverage_point> points() const override { return {}; }
};

std::unique_ptr<kernel_coverage> coverage() {
    return with_declared_points(VWIDE, std::make_unique<no_points>());
}

void test_case(kernel_values& values) {
    edges(0, values);
}

}  // namespace

const kernel_support& vwide_support() {
    static const kernel_support support{VWIDE, CLASSES, 1, fill, coverage, test_case};
    return support;
}
