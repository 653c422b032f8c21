#include "kernels/gemm/stimuli.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "kernels/gemm/gemm_compute.h"

using gemm_kernel::N;

namespace {

constexpr auto CLASSES = std::to_array<stimulus_class>({
#define STIMULUS_CLASS(name, exercises) {#name, exercises},
#include "kernels/gemm/classes.def"
#undef STIMULUS_CLASS
});
// The classes that "table" cycles through: those before it.
constexpr std::size_t TABLE_CLASSES = 8;
static_assert(CLASSES[TABLE_CLASSES].name == "table");

constexpr double INF = std::numeric_limits<double>::infinity();

// The shared generator, with the doubles that gemm's classes draw.
struct lcg : stimulus_random {
    using stimulus_random::stimulus_random;
    // 53 random bits: a value in [0, 1) with every bit of its mantissa drawn.
    double unit() {
        const std::uint64_t high = next() >> 6, low = next() >> 5;  // 26 and 27 bits
        return static_cast<double>((high << 27) | low) * 0x1p-53;
    }
    // A value in [-1, 1).
    double signed_unit() { return 2 * unit() - 1; }
    bool coin() { return (next() >> 16) & 1; }
    // A quiet NaN with a random payload, of either sign. (The draws one statement each: their order
    // within an expression would be the compiler's.)
    double nan() {
        const std::uint64_t high = next(), low = next() >> 13;
        const std::uint64_t sign = coin() ? 0x8000000000000000ull : 0;
        const std::uint64_t bits = 0x7ff8000000000000ull | high << 19 | low | sign;
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    // A subnormal double of either sign: exponent 0, a non-zero random mantissa.
    double subnormal() {
        const std::uint64_t high = next(), low = next();
        const std::uint64_t mantissa = (high << 20 ^ low) & 0x000fffffffffffffull;
        const std::uint64_t sign = coin() ? 0x8000000000000000ull : 0;
        const std::uint64_t bits = (mantissa == 0 ? 1 : mantissa) | sign;
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
};

// Element (r, c) of a matrix, row-major.
constexpr std::size_t at(std::int32_t r, std::int32_t c) {
    return static_cast<std::size_t>(r * N + c);
}

template <class Draw>
void fill(std::span<double> matrix, Draw draw) {
    for (std::int32_t r = 0; r < N; ++r) {
        for (std::int32_t c = 0; c < N; ++c) matrix[at(r, c)] = draw(r, c);
    }
}

// Call 0 of the suite's plan: each goal reached by elements of its own, among values in
// [0.5, 1) (so that every other product and sum is ordinary, and prod(0, 0), prod(N - 1, N - 1)
// are not 0). Each reaches the goals beside it whatever the random values.
void suite_situations(lcg& random, std::span<double> m1, std::span<double> m2) {
    fill(m1, [&](auto, auto) { return 0.5 + random.unit() / 2; });
    fill(m2, [&](auto, auto) { return 0.5 + random.unit() / 2; });
    // Row 1 of -0 values times columns of positive values: prod(1, j) is -0 (negative_zero).
    for (std::int32_t k = 0; k < N; ++k) m1[at(1, k)] = -0.0;
    // Row 2: 2^600 * 2^600 overflows (product_overflow, prod(2, 2)); two products of 1.5 * 2^1023
    // overflow as they are added (sum_overflow, prod(2, 3)).
    m1[at(2, 0)] = 0x1p600;
    m2[at(0, 2)] = 0x1p600;
    m1[at(2, 1)] = 0x1p1023;
    m1[at(2, 2)] = 0x1p1023;
    m2[at(1, 3)] = 1.5;
    m2[at(2, 3)] = 1.5;
    // Row 3: +inf times 0 (product_nan, prod(3, 4)); +inf then -inf added (sum_nan, every other
    // column); infinity_input.
    m1[at(3, 3)] = INF;
    m1[at(3, 4)] = -INF;
    m2[at(3, 4)] = 0;
    // Row 4, zero but for three values: 2^-540 * 2^-500 is subnormal (subnormal_result,
    // prod(4, 6)); 2^-600 * 2^-600 underflows to 0 (product_underflow); the smallest subnormal
    // (subnormal_input).
    for (std::int32_t k = 0; k < N; ++k) m1[at(4, k)] = 0;
    m1[at(4, 5)] = 0x1p-540;
    m2[at(5, 6)] = 0x1p-500;
    m1[at(4, 7)] = 0x1p-600;
    m2[at(7, 6)] = 0x1p-600;
    m1[at(4, 6)] = std::numeric_limits<double>::denorm_min();
    m2[at(6, 6)] = 0;
    // Row 5, zero but for 3 and -3 over two equal values of column 8: the sum cancels to exactly 0
    // (cancellation_to_zero, prod(5, 8)).
    for (std::int32_t k = 0; k < N; ++k) m1[at(5, k)] = 0;
    m1[at(5, 8)] = 3;
    m1[at(5, 9)] = -3;
    m2[at(9, 8)] = m2[at(8, 8)];
    // Row 6: a NaN with a payload (nan_input).
    m1[at(6, 10)] = random.nan();
    // Row 7, zero but for -1 and 1 + 2^-30 over 1 and 1 - 2^-30 in column 9: the second product,
    // 1 - 2^-60, rounds to 1, so prod(7, 9) is +0; a multiply-add fused into one rounding gives
    // -2^-60 (and cancellation_to_zero again).
    for (std::int32_t k = 0; k < N; ++k) m1[at(7, k)] = 0;
    m1[at(7, 0)] = -1;
    m1[at(7, 1)] = 1 + 0x1p-30;
    m2[at(0, 9)] = 1;
    m2[at(1, 9)] = 1 - 0x1p-30;
}

}  // namespace

std::span<const stimulus_class> gemm_stimulus_classes() {
    return CLASSES;
}

bool fill_gemm_stimulus(std::string_view name, std::int32_t call, kernel_values& values, std::uint32_t seed) {
    if (name == "table") {
        return fill_gemm_stimulus(CLASSES[static_cast<std::size_t>(call) % TABLE_CLASSES].name, call, values,
                                  seed);
    }
    if (std::find_if(CLASSES.begin(), CLASSES.end(), [&](const stimulus_class& c) { return c.name == name; }) ==
        CLASSES.end()) {
        return false;
    }
    lcg random(call, seed);
    const auto m1 = values.typed<double>("m1"), m2 = values.typed<double>("m2");
    const auto both = [&](auto draw) {
        fill(m1, draw);
        fill(m2, draw);
    };
    if (name == "zeros") {
        both([&](auto, auto) { return random.coin() ? -0.0 : 0.0; });
    } else if (name == "identity") {
        // The identity on one side, random values on the other, in turn.
        const bool left = call % 2 == 0;
        fill(left ? m1 : m2, [](std::int32_t r, std::int32_t c) { return r == c ? 1.0 : 0.0; });
        fill(left ? m2 : m1, [&](auto, auto) { return random.signed_unit(); });
    } else if (name == "random") {
        both([&](auto, auto) { return random.signed_unit(); });
    } else if (name == "positive") {
        both([&](auto, auto) { return random.unit(); });
    } else if (name == "cancel") {
        // Rows 2t and 2t + 1 of m2 equal; m1's row i holds a, -a at columns 2t, 2t + 1, the second
        // one a few bits off in every odd row.
        fill(m2, [&](std::int32_t r, std::int32_t c) { return r % 2 == 0 ? random.signed_unit() : m2[at(r - 1, c)]; });
        fill(m1, [&](std::int32_t r, std::int32_t c) {
            if (c % 2 == 0) return random.signed_unit();
            const double a = -m1[at(r, c - 1)];
            return r % 2 == 0 ? a : a * (1 + 0x1p-40);
        });
    } else if (name == "subnormal") {
        // At even k products of about 2^-1030, at odd k subnormal inputs times [1, 2).
        fill(m1, [&](auto, std::int32_t c) { return c % 2 == 0 ? random.signed_unit() * 0x1p-500 : random.subnormal(); });
        fill(m2, [&](std::int32_t r, auto) { return r % 2 == 0 ? random.signed_unit() * 0x1p-530 : 1 + random.unit(); });
    } else if (name == "special") {
        // About one element in 128 an infinity or a NaN, one in 128 a zero.
        both([&](auto, auto) {
            const std::int32_t pick = random.below(256);
            if (pick == 0) return INF;
            if (pick == 1) return -INF;
            if (pick == 2 || pick == 3) return random.nan();
            if (pick < 6) return pick == 4 ? 0.0 : -0.0;
            return random.signed_unit();
        });
    } else if (name == "magnitude") {
        // 2^480 to 2^540, or 2^-540 to 2^-480, either sign.
        both([&](auto, auto) {
            const int exponent = 480 + random.below(61);
            const double fraction = random.signed_unit();
            return std::ldexp(fraction, random.coin() ? exponent : -exponent);
        });
    } else if (name == "suite") {
        if (call % GEMM_SUITE_CALLS == 0) {
            suite_situations(random, m1, m2);
        } else {
            both([&](auto, auto) { return random.signed_unit(); });
        }
    }
    return true;
}
