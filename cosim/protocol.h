#pragma once
// The kernel interface's rules, checked on a circuit's outputs every cycle.

#include <optional>
#include <string>

#include "cosim/circuit.h"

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
