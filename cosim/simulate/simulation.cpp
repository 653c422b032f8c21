/*
 * Turns a count known only at run time, that of the arrays behind memory ports, into a template
 * argument: make_simulation() counts them, and simulation_for() climbs from 0 until its Count
 * matches.
 */
#include "cosim/simulate/simulation.h"

#include <algorithm>
#include <cassert>

namespace {

// The simulation of a kernel of memories arrays: the instance of circuit_simulation of that count,
// one of Count to MAX_KERNEL_PORTS; none beyond.
template <std::size_t Count>
std::unique_ptr<kernel_simulation> simulation_for(std::size_t memories, circuit& c, const kernel_terms& terms,
                                                  const std::vector<array_plan>& plans, int read_latency,
                                                  std::uint64_t cycle_limit, const circuit_setup& setup) {
    // Ends the recursion at compile time: a plain if would still instantiate Count + 1, without
    // end.
    if constexpr (Count > MAX_KERNEL_PORTS) {
        return nullptr;
    } else {
        if (memories == Count) {
            return std::make_unique<circuit_simulation<circuit, Count>>(c, terms, plans, read_latency, cycle_limit,
                                                                        setup);
        }
        return simulation_for<Count + 1>(memories, c, terms, plans, read_latency, cycle_limit, setup);
    }
}

}  // namespace

std::unique_ptr<kernel_simulation> make_simulation(circuit& c, const kernel_terms& terms, int read_latency,
                                                   std::uint64_t cycle_limit, const circuit_setup& setup) {
    const std::vector<array_plan> plans = array_plans(terms.kernel.declaration, CIRCUIT_PORTS);
    // Arrays on request or stream ports are not counted. With three arrays, one of them a stream,
    // memories is 2, and simulation_for<0> passes 0 and 1 to reach circuit_simulation<circuit, 2>.
    const std::size_t memories = static_cast<std::size_t>(std::count_if(
        plans.begin(), plans.end(), [](const array_plan& p) { return p.kind == port_kind::memory; }));
    assert(memories <= MAX_KERNEL_PORTS);
    return simulation_for<0>(memories, c, terms, plans, read_latency, cycle_limit, setup);
}
