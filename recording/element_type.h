#pragma once
// The types that a kernel port's elements may have, and how a value of each is held as the 64-bit
// word that the vector files write: sign extension for the signed integers, zero extension for the
// unsigned ones, the IEEE-754 bit pattern of a float zero-extended and of a double as it is.
// Also how two values of a type are compared: exactly, or for floats within ULP, absolute or
// relative bounds, the rule that every tool and the harness use.

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

// The type of a port's elements; int32 when a declaration names none.
enum class element_type { int8, int16, int32, int64, uint8, uint16, uint32, uint64, float32, float64 };

// Every type, in the order above.
inline constexpr element_type ELEMENT_TYPES[] = {
    element_type::int8,   element_type::int16,  element_type::int32,   element_type::int64,   element_type::uint8,
    element_type::uint16, element_type::uint32, element_type::uint64, element_type::float32, element_type::float64};

// The type's name in declarations and messages: "int8" ... "uint64", "float", "double".
constexpr std::string_view type_name(element_type type) {
    constexpr std::string_view NAMES[] = {"int8",  "int16",  "int32",  "int64", "uint8",
                                          "uint16", "uint32", "uint64", "float", "double"};
    return NAMES[static_cast<int>(type)];
}

// The type of that name, or none.
constexpr std::optional<element_type> element_type_named(std::string_view name) {
    for (const element_type type : ELEMENT_TYPES) {
        if (type_name(type) == name) {
            return type;
        }
    }
    return std::nullopt;
}

// The type that a .def file names; in a constant expression, an unknown name stops the build
// at this throw.
constexpr element_type declared_element_type(std::string_view name) {
    if (const auto type = element_type_named(name)) {
        return *type;
    }
    throw "an element type is one of int8, int16, int32, int64, uint8, uint16, uint32, uint64, float, double";
}

// The width of a value of the type in bits: 8, 16, 32 or 64.
constexpr unsigned type_bits(element_type type) {
    constexpr unsigned BITS[] = {8, 16, 32, 64, 8, 16, 32, 64, 32, 64};
    return BITS[static_cast<int>(type)];
}

// Whether the type is float or double.
constexpr bool is_floating(element_type type) {
    return type == element_type::float32 || type == element_type::float64;
}

// Whether the type is one of the signed integers.
constexpr bool is_signed_integer(element_type type) {
    return type <= element_type::int64;
}

// Whether word is one that the writer produces for a value of the type: the sign extension of an
// N-bit value, an unsigned value below 2^N, a float's pattern below 2^32.
constexpr bool word_fits(element_type type, std::uint64_t word) {
    const unsigned bits = type_bits(type);
    if (bits == 64) {
        return true;
    }
    if (is_signed_integer(type)) {
        const auto shifted = static_cast<std::int64_t>(word << (64 - bits)) >> (64 - bits);
        return static_cast<std::uint64_t>(shifted) == word;
    }
    return (word >> bits) == 0;
}

// The low type_bits(type) bits of a word: the value's own bits, as a circuit's port of the type
// carries them.
constexpr std::uint64_t bits_of_word(element_type type, std::uint64_t word) {
    const unsigned bits = type_bits(type);
    return bits == 64 ? word : word & ((std::uint64_t{1} << bits) - 1);
}

// The word of the value whose own bits are the low type_bits(type) bits of bits (the others
// ignored): the inverse of bits_of_word.
constexpr std::uint64_t word_of_bits(element_type type, std::uint64_t bits) {
    const unsigned width = type_bits(type);
    if (width == 64) {
        return bits;
    }
    if (is_signed_integer(type)) {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(bits << (64 - width)) >> (64 - width));
    }
    return bits_of_word(type, bits);
}

// The word of a C++ value of one of the ten types (std::int8_t ... double).
template <typename T>
constexpr std::uint64_t word_of(T value) {
    if constexpr (std::is_same_v<T, float>) {
        return std::bit_cast<std::uint32_t>(value);
    } else if constexpr (std::is_same_v<T, double>) {
        return std::bit_cast<std::uint64_t>(value);
    } else if constexpr (std::is_signed_v<T>) {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
    } else {
        return static_cast<std::uint64_t>(value);
    }
}

// The C++ value of a word that fits T's type (its inverse of word_of).
template <typename T>
constexpr T value_of(std::uint64_t word) {
    if constexpr (std::is_same_v<T, float>) {
        return std::bit_cast<float>(static_cast<std::uint32_t>(word));
    } else if constexpr (std::is_same_v<T, double>) {
        return std::bit_cast<double>(word);
    } else {
        return static_cast<T>(word);
    }
}

// A value for a person: an integer in decimal, a float or double as the shortest decimal that
// reads back as the same value ("12.5", "-0", "inf", "nan").
std::string show_element(element_type type, std::uint64_t word);

// A value and its word as the file writes it: "12.5 (0x4029000000000000)", "-3 (0xfffffffffffffffd)".
std::string show_element_with_bits(element_type type, std::uint64_t word);

// How an output's values are compared with the expected ones.
enum class compare_kind {
    exact,  // the same value (for floats, the same bit pattern)
    ulp,    // float/double: at most `amount` units in the last place apart
    abs,    // float/double: |expected - actual| <= amount
    rel,    // float/double: |expected - actual| <= amount * max(|expected|, |actual|)
};
// Under ulp, abs and rel: +0 equals -0, a NaN equals any NaN, an infinity equals only itself.

// A port's rule: exact unless its declaration (or a command line) gives a tolerance.
struct compare_rule {
    compare_kind kind = compare_kind::exact;
    double amount = 0;  // N for ulp, X for abs and rel
};

// The rule for a person: "exact", "ulp 4", "abs 1e-09", "rel 0.001".
std::string show_rule(const compare_rule& rule);

// The units in the last place between two float (or double) values: the count of representable
// values from one to the other, +0 and -0 counting as one. Empty when exactly one is a NaN; 0 for
// two NaNs.
std::optional<std::uint64_t> ulp_distance(element_type type, std::uint64_t a, std::uint64_t b);

// Whether actual passes for expected under rule, both words of the type. A tolerance on an
// integer type compares exactly.
bool values_match(element_type type, const compare_rule& rule, std::uint64_t expected, std::uint64_t actual);

// "expected E, actual A", both values in their type with their words, and for a float or double
// their distance in ULP against the rule's bound: "expected 12.5 (0x4029000000000000), actual
// 12.500000000000004 (0x4029000000000002) (2 ulp; at most 1)".
std::string difference_text(element_type type, const compare_rule& rule, std::uint64_t expected,
                            std::uint64_t actual);
