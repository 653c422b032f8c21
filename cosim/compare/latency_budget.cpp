/*
 * Turns a written latency budget into its per_sample and fixed parts and back, and works out the
 * cycles it allows a call of n samples.
 */
#include "cosim/compare/latency_budget.h"

#include <algorithm>

std::uint64_t latency_budget::cycles_for(std::int32_t n) const {
    // n is raised to 0 before the cast; cast first, a negative n would become a huge unsigned
    // count. With 2*n + 8, n = -3 gives 8.
    return per_sample * static_cast<std::uint64_t>(std::max<std::int32_t>(n, 0)) + fixed;
}

std::string latency_budget::text() const {
    if (per_sample == 0) {
        return std::to_string(fixed);
    }
    std::string t = per_sample == 1 ? "n" : std::to_string(per_sample) + "*n";
    return fixed == 0 ? t : t + " + " + std::to_string(fixed);
}

std::optional<latency_budget> parse_latency_budget(const std::string& text) {
    std::string t;
    for (const char c : text) {
        if (c != ' ') t += c;
    }
    // A count of at most 9 digits, so that no budget of a call of SAMPLE_COUNT samples overflows.
    const auto count = [](const std::string& digits) -> std::optional<std::uint64_t> {
        if (digits.empty() || digits.size() > 9 ||
            digits.find_first_not_of("0123456789") != std::string::npos) {
            return std::nullopt;
        }
        return std::stoull(digits);
    };
    const std::size_t n = t.find('n');
    if (n == std::string::npos) {
        const auto fixed = count(t);
        return fixed ? std::optional<latency_budget>({0, *fixed}) : std::nullopt;
    }
    latency_budget budget{1, 0};
    if (n > 0) {
        // In "2*n+8" the 'n' is at 2 and the '*' at 1, so count gets "2". "2n" has no '*' and "*n"
        // has no digits, so both give no budget.
        const auto per_sample = t[n - 1] == '*' ? count(t.substr(0, n - 1)) : std::nullopt;
        if (!per_sample) return std::nullopt;
        budget.per_sample = *per_sample;
    }
    if (n + 1 < t.size()) {
        const auto fixed = t[n + 1] == '+' ? count(t.substr(n + 2)) : std::nullopt;
        if (!fixed) return std::nullopt;
        budget.fixed = *fixed;
    }
    return budget;
}
