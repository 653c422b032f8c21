/*
 * Puts the outcome of a checked call into one line of text. The functions share no state: each
 * takes the call's facts as arguments and returns the finished string. Where a call is placed by
 * its progress, or a value by its port, the words come from the kernel's terms.
 */
#include "cosim/compare/explain.h"

#include "calls/text.h"
#include "recording/ports.h"

std::string describe_failure(const kernel_terms& terms, const kernel_call& call, const call_failure& f,
                             std::uint32_t seed) {
    const std::string item(terms.item);
    std::string text =
        "transaction " + std::to_string(call.number) + ", " +
        (f.progress ? item + " " + std::to_string(*f.progress) : "before its first " + item) +
        ", cycle " + std::to_string(f.cycle) + " (seed " + std::to_string(seed) + "): ";
    switch (f.what) {
        case call_failure::kind::protocol:
            return text + f.protocol_heading() + ": " + f.port + ": " + f.message;
        case call_failure::kind::assertion:
            return text + "assertion failed: " + f.message;
        case call_failure::kind::hang:
            return text + "hung: " + f.message;
    }
    return text;
}

std::string recorded_disagreement(const kernel_terms& terms, const kernel_values& recorded,
                                  const kernel_values& computed) {
    std::string first;
    std::uint64_t differing = 0;
    // The ports come from recorded's kernel alone, so computed must be a call of the same kernel.
    for (const port& p : recorded_outputs_of(recorded.kernel())) {
        const port_view r = recorded_view(recorded, p), c = recorded_view(computed, p);
        for (std::size_t k = 0; k < r.size && k < c.size; ++k) {
            // The increment runs only when the words differ, so every difference is counted but
            // only the first goes on to be described.
            if (r.word(k) == c.word(k) || differing++ != 0) continue;
            const std::string at = std::to_string(k);
            // The order matters: a port of one value goes by its bare name even if it has several
            // dimensions or is the charted one.
            const std::string name = p.value_count == 1 ? std::string(p.name)
                                     : dimension_count(p.dimensions) > 1
                                         ? std::string(p.name) + indices_text(p.dimensions, k)
                                     : p.name == terms.chart_port ? std::string(terms.chart_item) + " " + at
                                                                  : std::string(p.name) + "[" + at + "]";
            first = name + " holds " + show_element(p.type, r.word(k)) + " there, the kernel gives " +
                    show_element(p.type, c.word(k));
        }
    }
    // The first difference is already described, so three differing values give "(2 more values
    // differ)".
    if (differing > 1) {
        first += " (" + plural(differing - 1, "more value") + (differing == 2 ? " differs)" : " differ)");
    }
    return first;
}

std::string over_budget_line(std::int32_t number, std::int32_t n, std::uint64_t cycles,
                             const latency_budget& budget, std::uint64_t waited) {
    // The subtraction is unsigned, so waited must not exceed cycles.
    const std::string own = waited == 0 ? ""
                                        : ", " + std::to_string(cycles - waited) + " of its own (" +
                                              std::to_string(waited) + " waiting on the harness's stalls)";
    return "transaction " + std::to_string(number) + ": " + std::to_string(cycles) + " cycles for n = " +
           std::to_string(n) + own + ", over the budget of " + budget.text();
}
