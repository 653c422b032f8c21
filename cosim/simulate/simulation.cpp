#include "cosim/simulate/simulation.h"

#include <cassert>

namespace {

// The simulation of a kernel of memories arrays: the instance of circuit_simulation of that count,
// one of Count to MAX_KERNEL_PORTS; none beyond.
template <std::size_t Count>
std::unique_ptr<kernel_simulation> simulation_for(std::size_t memories, circuit& c, const kernel_terms& terms,
                                                  int read_latency, std::uint64_t cycle_limit, std::uint32_t seed,
                                                  rule_set waived) {
    if constexpr (Count > MAX_KERNEL_PORTS) {
        return nullptr;
    } else {
        if (memories == Count) {
            return std::make_unique<circuit_simulation<circuit, Count>>(c, terms, read_latency, cycle_limit, seed,
                                                                        waived);
        }
        return simulation_for<Count + 1>(memories, c, terms, read_latency, cycle_limit, seed, waived);
    }
}

}  // namespace

std::unique_ptr<kernel_simulation> make_simulation(circuit& c, const kernel_terms& terms, int read_latency,
                                                   std::uint64_t cycle_limit, std::uint32_t seed,
                                                   rule_set waived) {
    const std::size_t memories = memory_ports_of(terms.kernel.declaration).size();
    assert(memories <= MAX_KERNEL_PORTS);
    return simulation_for<0>(memories, c, terms, read_latency, cycle_limit, seed, waived);
}
