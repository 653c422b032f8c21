#pragma once
// The rules of the kernel interface that the harness checks, each known by its name
// (cosim/simulate/rules.def), and sets of them: those that a run waives.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

// A rule of the kernel interface, as rules.def lists them.
enum class protocol_rule : std::uint8_t {
#define PROTOCOL_RULE(name, text) name,
#include "cosim/simulate/rules.def"
#undef PROTOCOL_RULE
};

// A rule's name and what it asks, as rules.def gives them.
struct protocol_rule_text {
    std::string_view name;
    std::string_view asks;
};

// Every rule, in the order of protocol_rule.
inline constexpr protocol_rule_text PROTOCOL_RULES[] = {
#define PROTOCOL_RULE(name, text) {#name, text},
#include "cosim/simulate/rules.def"
#undef PROTOCOL_RULE
};

inline constexpr std::size_t PROTOCOL_RULE_COUNT = std::size(PROTOCOL_RULES);
static_assert(PROTOCOL_RULE_COUNT <= 32, "a rule_set holds 32 rules");

// The name of rule r, as WAIVE and --waive take it.
constexpr std::string_view rule_name(protocol_rule r) {
    return PROTOCOL_RULES[static_cast<std::size_t>(r)].name;
}

// The rule of that name; none for any other.
constexpr std::optional<protocol_rule> rule_named(std::string_view name) {
    for (std::size_t r = 0; r < PROTOCOL_RULE_COUNT; ++r) {
        if (PROTOCOL_RULES[r].name == name) return static_cast<protocol_rule>(r);
    }
    return std::nullopt;
}

// Every rule's name in table order, separated by ", ": what a refusal of another name lists.
inline std::string rule_names() {
    std::string names;
    for (const protocol_rule_text& r : PROTOCOL_RULES) {
        names += (names.empty() ? "" : ", ") + std::string(r.name);
    }
    return names;
}

// A set of rules: those that a run leaves unchecked.
class rule_set {
public:
    // Whether r is in the set.
    constexpr bool has(protocol_rule r) const { return (bits_ >> static_cast<unsigned>(r) & 1U) != 0; }
    // Puts r in the set.
    constexpr void add(protocol_rule r) { bits_ |= 1U << static_cast<unsigned>(r); }
    // The rules of both sets.
    constexpr rule_set operator|(rule_set other) const { return rule_set(bits_ | other.bits_); }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr bool operator==(const rule_set&) const = default;

    // The names of its rules in table order, separated by sep ("" for none).
    std::string names(std::string_view sep = ", ") const {
        std::string text;
        for (std::size_t r = 0; r < PROTOCOL_RULE_COUNT; ++r) {
            if (has(static_cast<protocol_rule>(r))) {
                text += (text.empty() ? "" : std::string(sep)) + std::string(PROTOCOL_RULES[r].name);
            }
        }
        return text;
    }

    constexpr rule_set() = default;

private:
    constexpr explicit rule_set(std::uint32_t bits) : bits_(bits) {}
    std::uint32_t bits_ = 0;
};
