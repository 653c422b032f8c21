#pragma once
// The kernel interface's rules, checked on a circuit's outputs every cycle.

#include <optional>
#include <string>

#include "cosim/circuit.h"
#include "kernels/histogram/constants.h"

// Where the harness stands in a cycle.
enum class call_phase {
    before_first_start,  // the idle cycles after reset
    start,               // the cycle in which start is high
    running,             // after start, until done
    after_done,          // the idle cycles after done, before the next start
};

// A broken rule: the port (or signal) and what it did.
struct protocol_violation {
    std::string port;
    std::string what;
};

// The first rule that out breaks in a cycle of the given phase: an address outside 0 to
// SAMPLE_COUNT - 1 on an enabled side, a write to feature or weight, any memory traffic while
// idle or in the cycle of done, done while idle or in the cycle of start.
std::optional<protocol_violation> check_cycle(const circuit_outputs& out, call_phase phase);

// True for most cycles of a call, which break no rule: running, no done, nothing written to
// feature or weight, every enabled address within the memories. Cheap enough for every cycle;
// check_cycle() is needed only when this is false.
inline bool quiet_running_cycle(const circuit_outputs& out, call_phase phase) {
    // One unsigned compare per address, and the enables folded into it: a disabled side's
    // address counts as 0.
    const auto within = [](bool enabled, std::uint32_t address) {
        return (enabled ? address : 0U) < static_cast<std::uint32_t>(SAMPLE_COUNT);
    };
    return phase == call_phase::running && !out.done && !out.feature.write_en && !out.weight.write_en &&
           within(out.feature.read_en, out.feature.read_addr) &&
           within(out.weight.read_en, out.weight.read_addr) && within(out.hist.read_en, out.hist.read_addr) &&
           within(out.hist.write_en, out.hist.write_addr);
}
