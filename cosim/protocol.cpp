/*
 * Judges one cycle of a circuit's outputs by the interface's rules and words the first one broken.
 * check_cycle() returns at once where quiet_running_cycle() already shows nothing wrong; otherwise
 * it goes through the memory ports in the order of their table, and only then looks at done. It
 * keeps nothing between cycles, so the caller has to track the phase and pass the right one.
 */
#include "cosim/protocol.h"

#include "kernels/histogram/constants.h"

namespace {

// The pointer to member lets one loop apply the same checks to every port.
struct named_port {
    const char* name;
    const memory_request circuit_outputs::*request;
    bool writable;
};

constexpr named_port MEMORY_PORTS[] = {
    {"feature", &circuit_outputs::feature, false},
    {"weight", &circuit_outputs::weight, false},
    {"hist", &circuit_outputs::hist, true},
};

std::string outside(const char* side, std::uint32_t address) {
    return "address " + std::to_string(address) + " outside 0 to " + std::to_string(SAMPLE_COUNT - 1) +
           " while its " + side + " is enabled";
}

}  // namespace

std::optional<protocol_violation> check_cycle(const circuit_outputs& out, call_phase phase) {
    if (quiet_running_cycle(out, phase)) {
        return std::nullopt;
    }
    // The start phase is not idle: memory traffic is allowed in that cycle already.
    const bool idle = phase == call_phase::before_first_start || phase == call_phase::after_done;
    for (const named_port& p : MEMORY_PORTS) {
        const memory_request& r = out.*p.request;
        if (!r.active()) {
            continue;
        }
        if (idle) {
            return protocol_violation{p.name, phase == call_phase::after_done
                                                  ? "memory traffic after done"
                                                  : "memory traffic before the first start"};
        }
        // Tested before done itself, so a done in the start cycle that comes with traffic is
        // reported under the port's name.
        if (out.done) {
            return protocol_violation{p.name, "memory traffic in the cycle of done"};
        }
        if (r.write_en && !p.writable) {
            return protocol_violation{p.name, "write on a read-only port"};
        }
        if (r.read_en && r.read_addr >= SAMPLE_COUNT) {
            return protocol_violation{p.name, outside("read", r.read_addr)};
        }
        if (r.write_en && r.write_addr >= SAMPLE_COUNT) {
            return protocol_violation{p.name, outside("write", r.write_addr)};
        }
    }
    if (out.done) {
        switch (phase) {
            case call_phase::before_first_start:
                return protocol_violation{"done", "done without a start"};
            case call_phase::start:
                return protocol_violation{"done", "done in the cycle of its own start"};
            case call_phase::after_done:
                return protocol_violation{"done", "done twice (high for more than one cycle, or again)"};
            // The regular end of a call, which the quick test above does not let through.
            case call_phase::running:
                break;
        }
    }
    return std::nullopt;
}
