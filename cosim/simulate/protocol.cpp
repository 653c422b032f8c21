/*
 * Checks one cycle of a circuit's outputs against the interface rules and reports the first broken
 * one as a value, not an exception. memory_ports_of() gives the table that check_cycle() walks;
 * each entry keeps its place in the declaration, which is also its place in the circuit's outputs.
 * check_cycle() tries the cheap quiet_running_cycle() first and goes through the rules one by one
 * only when that says no.
 */
#include "cosim/simulate/protocol.h"

#include "recording/failure.h"

namespace {

std::string outside(const char* side, std::uint32_t address, std::uint32_t length) {
    return "address " + std::to_string(address) + " outside 0 to " + std::to_string(length - 1) + " while its " +
           side + " is enabled";
}

}  // namespace

std::vector<memory_port> memory_ports_of(const kernel_declaration& kernel) {
    // The limit counts scalar ports too, since index k below is a position among all ports and not
    // among the arrays alone.
    if (kernel.ports.size() > MAX_KERNEL_PORTS) {
        throw failure(failure_kind::system, std::string(kernel.name) + " has more ports than the harness drives");
    }
    std::vector<memory_port> memories;
    for (std::size_t k = 0; k < kernel.ports.size(); ++k) {
        const kernel_port& p = kernel.ports[k];
        if (p.shape == port_shape::array) {
            memories.push_back({k, p.name, static_cast<std::uint32_t>(p.length), p.writable()});
        }
    }
    return memories;
}

std::optional<protocol_violation> check_cycle(const circuit_outputs& out, call_phase phase,
                                              const std::vector<memory_port>& memories, rule_set waived) {
    // A cycle that breaks no rule needs no look at waived. The reverse does not hold: a start
    // cycle or a proper done comes out false here and still ends in nullopt below.
    if (quiet_running_cycle(out, phase, std::span<const memory_port>(memories))) {
        return std::nullopt;
    }
    const auto checked = [&](protocol_rule rule) { return !waived.has(rule); };
    const bool idle = phase == call_phase::before_first_start || phase == call_phase::after_done;
    for (const memory_port& p : memories) {
        const memory_request& r = out.memories[p.index];
        const std::string name(p.name);
        if (!r.active()) {
            continue;
        }
        if (idle && checked(protocol_rule::quiet_while_idle)) {
            return protocol_violation{protocol_rule::quiet_while_idle, name,
                                      phase == call_phase::after_done ? "memory traffic after done"
                                                                      : "memory traffic before the first start"};
        }
        // With quiet_while_idle waived, traffic in an idle cycle reaches this line; !idle keeps it
        // from being reported under this rule instead when done is high too.
        if (!idle && out.done && checked(protocol_rule::quiet_at_done)) {
            return protocol_violation{protocol_rule::quiet_at_done, name, "memory traffic in the cycle of done"};
        }
        if (r.write_en && !p.writable && checked(protocol_rule::read_only)) {
            return protocol_violation{protocol_rule::read_only, name, "write on a read-only port"};
        }
        if (checked(protocol_rule::address_in_range)) {
            // Only an enabled side's address counts. With 16 words, address 15 passes and 16 is
            // reported as outside 0 to 15.
            if (r.read_en && r.read_addr >= p.length) {
                return protocol_violation{protocol_rule::address_in_range, name, outside("read", r.read_addr, p.length)};
            }
            if (r.write_en && r.write_addr >= p.length) {
                return protocol_violation{protocol_rule::address_in_range, name,
                                          outside("write", r.write_addr, p.length)};
            }
        }
    }
    // Reached only when no port broke an unwaived rule, so memory traffic is reported ahead of a
    // misplaced done in the same cycle. Running is the one phase in which done is allowed.
    if (out.done && checked(protocol_rule::done_once)) {
        const auto at_done = [](const char* what) { return protocol_violation{protocol_rule::done_once, "done", what}; };
        switch (phase) {
            case call_phase::before_first_start:
                return at_done("done without a start");
            case call_phase::start:
                return at_done("done in the cycle of its own start");
            case call_phase::after_done:
                return at_done("done twice (high for more than one cycle, or again)");
            case call_phase::running:
                break;
        }
    }
    return std::nullopt;
}
