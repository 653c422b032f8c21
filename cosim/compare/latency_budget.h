#pragma once
// A call's latency budget: the most cycles it may take, as the harness's --latency-budget and a
// circuit's declaration give it, and the words for it in reports.

#include <cstdint>
#include <optional>
#include <string>

// The most cycles a call may take from start to done: per_sample * max(n, 0) + fixed.
struct latency_budget {
    std::uint64_t per_sample = 0;
    std::uint64_t fixed = 0;

    // The budget of a call of n samples, in cycles.
    std::uint64_t cycles_for(std::int32_t n) const;
    // As written on the command line and in reports: "n + 8", "2*n + 8", "3*n", "40".
    std::string text() const;
};

// The budget that text ("A*n+B", "n+B", "A*n", "n" or "B"; spaces allowed) gives; empty when
// text is none of these.
std::optional<latency_budget> parse_latency_budget(const std::string& text);
