/*
 * Turns element values, held as 64-bit words, into text for people and decides whether two of them
 * match under a rule. Nothing here keeps state: the element type passed along tells how to read a
 * word. ULP distances are taken on integers made from the bit patterns, while absolute and
 * relative bounds are computed in double, which holds a float exactly. values_match settles NaN
 * and infinity before any arithmetic, and difference_text words its explanation to agree with
 * that.
 */
#include "recording/element_type.h"

#include <charconv>
#include <cmath>

#include "recording/vector_file.h"

namespace {

template <typename T>
std::string shortest(T value) {
    // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308,
    // so the conversion cannot run out of room and its error code is not looked at.
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// For floating types only: every type but float32 is read as a double's bit pattern, integers
// included.
double as_double(element_type type, std::uint64_t word) {
    return type == element_type::float32 ? value_of<float>(word) : value_of<double>(word);
}

bool is_nan(element_type type, std::uint64_t word) {
    return std::isnan(as_double(type, word));
}

bool is_infinite(element_type type, std::uint64_t word) {
    return std::isinf(as_double(type, word));
}

// The place of a float's value among all values of its type in order, -0 and +0 at one place.
std::int64_t ordered(element_type type, std::uint64_t word) {
    // A float -1 is 0xbf800000: the sign bit is set, the magnitude is 0x3f800000 and the place is
    // -1065353216. The pattern 0x80000000 of -0 has magnitude 0 and so shares the place of +0.
    const std::uint64_t sign = type == element_type::float32 ? 1ull << 31 : 1ull << 63;
    const auto magnitude = static_cast<std::int64_t>(word & (sign - 1));
    return (word & sign) != 0 ? -magnitude : magnitude;
}

}  // namespace

std::string show_element(element_type type, std::uint64_t word) {
    switch (type) {
        case element_type::float32:
            return shortest(value_of<float>(word));
        case element_type::float64:
            return shortest(value_of<double>(word));
        default:
            return is_signed_integer(type) ? std::to_string(static_cast<std::int64_t>(word)) : std::to_string(word);
    }
}

std::string show_element_with_bits(element_type type, std::uint64_t word) {
    char line[MAX_VALUE_LINE];
    const std::size_t size = render_word_line(word, line);
    return show_element(type, word) + " (" + std::string(line, size - 1) + ")";
}

std::string show_rule(const compare_rule& rule) {
    switch (rule.kind) {
        case compare_kind::exact:
            return "exact";
        case compare_kind::ulp:
            return "ulp " + shortest(rule.amount);
        case compare_kind::abs:
            return "abs " + shortest(rule.amount);
        case compare_kind::rel:
            return "rel " + shortest(rule.amount);
    }
    return "";
}

std::optional<std::uint64_t> ulp_distance(element_type type, std::uint64_t a, std::uint64_t b) {
    const bool nan_a = is_nan(type, a), nan_b = is_nan(type, b);
    if (nan_a || nan_b) {
        return nan_a == nan_b ? std::optional<std::uint64_t>(0) : std::nullopt;
    }
    // The subtraction below is done unsigned, where wrapping is defined: for places 1 and -1 it is
    // 1 - (2^64 - 1), which wraps to 2.
    const std::int64_t x = ordered(type, a), y = ordered(type, b);
    // Both lie within +-(2^63 - 1): their difference fits 64 unsigned bits.
    return x >= y ? static_cast<std::uint64_t>(x) - static_cast<std::uint64_t>(y)
                  : static_cast<std::uint64_t>(y) - static_cast<std::uint64_t>(x);
}

bool values_match(element_type type, const compare_rule& rule, std::uint64_t expected, std::uint64_t actual) {
    // Words are compared here, before the NaN test, so under exact two NaNs with different
    // payloads differ, and so do +0 and -0.
    if (rule.kind == compare_kind::exact || !is_floating(type)) {
        return expected == actual;
    }
    const bool nan_e = is_nan(type, expected), nan_a = is_nan(type, actual);
    if (nan_e || nan_a) {
        return nan_e && nan_a;
    }
    // Must come before the bounds: the largest finite float is 1 ulp from infinity and would pass
    // "ulp 1", and a relative bound scaled by an infinity would be infinite itself.
    if (is_infinite(type, expected) || is_infinite(type, actual)) {
        return expected == actual;
    }
    const double e = as_double(type, expected), a = as_double(type, actual);
    switch (rule.kind) {
        case compare_kind::ulp:
            // The dereference relies on the NaN return above, since ulp_distance is empty only
            // when exactly one value is a NaN.
            return static_cast<double>(*ulp_distance(type, expected, actual)) <= rule.amount;
        case compare_kind::abs:
            return std::fabs(e - a) <= rule.amount;
        case compare_kind::rel:
            // Scaling by the larger magnitude makes the rule symmetric: 100 against 101 under rel
            // 0.01 tests 1 <= 1.01 and passes. Two zeros test 0 <= 0.
            return std::fabs(e - a) <= rule.amount * std::fmax(std::fabs(e), std::fabs(a));
        case compare_kind::exact:
            break;
    }
    return expected == actual;
}

std::string difference_text(element_type type, const compare_rule& rule, std::uint64_t expected,
                            std::uint64_t actual) {
    std::string text =
        "expected " + show_element_with_bits(type, expected) + ", actual " + show_element_with_bits(type, actual);
    if (!is_floating(type)) {
        return text;
    }
    const std::optional<std::uint64_t> ulps = ulp_distance(type, expected, actual);
    std::string distance = ulps ? std::to_string(*ulps) + " ulp" : "a NaN against a number";
    const double e = as_double(type, expected), a = as_double(type, actual);
    const bool finite = std::isfinite(e) && std::isfinite(a);
    std::string bound;
    switch (rule.kind) {
        case compare_kind::exact:
            bound = "compared exactly";
            break;
        case compare_kind::ulp:
            bound = "at most " + shortest(rule.amount);
            break;
        case compare_kind::abs:
            if (finite) distance += ", " + shortest(std::fabs(e - a)) + " apart";
            bound = "at most " + shortest(rule.amount) + " apart";
            break;
        case compare_kind::rel:
            if (finite) distance += ", relative " + shortest(std::fabs(e - a) / std::fmax(std::fabs(e), std::fabs(a)));
            bound = "relative at most " + shortest(rule.amount);
            break;
    }
    // Replaces the tolerance, which values_match does not apply to infinities: the largest float
    // against infinity under "ulp 1" would otherwise read "1 ulp; at most 1", as if it had passed.
    if (rule.kind != compare_kind::exact && ulps && (is_infinite(type, expected) || is_infinite(type, actual))) {
        bound = "an infinity equals only itself";
    }
    return text + " (" + distance + "; " + bound + ")";
}
