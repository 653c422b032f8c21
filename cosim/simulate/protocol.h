#pragma once
// The kernel interface's rules, checked on a circuit's outputs every cycle.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cosim/simulate/circuit.h"
#include "cosim/simulate/rules.h"
#include "recording/kernel_declaration.h"

// Where the harness stands in a cycle.
enum class call_phase {
    before_first_start,  // the idle cycles after reset
    start,               // the cycle in which start is high
    running,             // after start, until done
    after_done,          // the idle cycles after done, before the next start
};

// A broken rule: which one, the port (or signal) and what it did.
struct protocol_violation {
    protocol_rule rule;
    std::string port;
    std::string what;
};

// One array's memory port as the rules see it.
struct memory_port {
    std::size_t index;        // the port's position in the declaration (circuit_outputs::memories)
    std::string_view name;    // e.g. "hist"
    std::uint32_t length;     // its words: an address must be below it
    bool writable;            // whether the circuit may write it: a written or a scratch array
};

// The memory ports of kernel's arrays, in declaration order (at most MAX_KERNEL_PORTS ports).
std::vector<memory_port> memory_ports_of(const kernel_declaration& kernel);

// The first rule outside waived that out breaks in a cycle of the given phase, in the order of
// rules.def, port by port: memory traffic while idle or in the cycle of done, a write to an array
// that the kernel only reads, an address outside a memory's words on an enabled side; then done
// while idle or in the cycle of start.
std::optional<protocol_violation> check_cycle(const circuit_outputs& out, call_phase phase,
                                              const std::vector<memory_port>& memories, rule_set waived = {});

// True for most cycles of a call, which break no rule: running, no done, nothing written to a
// read-only array, every enabled address within its memory. Cheap enough for every cycle (with
// the memories' count fixed at compile time, its loop unrolls); check_cycle() is needed only
// when this is false.
template <std::size_t Count = std::dynamic_extent>
inline bool quiet_running_cycle(const circuit_outputs& out, call_phase phase,
                                std::span<const memory_port, Count> memories) {
    if (phase != call_phase::running || out.done) return false;
    for (const memory_port& m : memories) {
        const memory_request& r = out.memories[m.index];
        // One unsigned compare per address, and the enables folded into it: a disabled side's
        // address counts as 0.
        if ((r.write_en && !m.writable) || (r.read_en ? r.read_addr : 0U) >= m.length ||
            (r.write_en ? r.write_addr : 0U) >= m.length) {
            return false;
        }
    }
    return true;
}
