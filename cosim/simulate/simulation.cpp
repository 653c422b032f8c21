#include "cosim/simulate/simulation.h"

#include <cassert>
#include <utility>

namespace {

// The simulation of a kernel of memories arrays: the instance of circuit_simulation of that count,
// one of 0 to MAX_KERNEL_PORTS.
template <std::size_t... Count>
std::unique_ptr<kernel_simulation> simulation_for(std::index_sequence<Count...>, std::size_t memories, circuit& c,
                                                  const kernel_terms& terms, int read_latency,
                                                  std::uint64_t cycle_limit, std::uint32_t seed) {
    std::unique_ptr<kernel_simulation> simulation;
    ((memories == Count ? (simulation = std::make_unique<circuit_simulation<circuit, Count>>(
                               c, terms, read_latency, cycle_limit, seed),
                           true)
                        : false) ||
     ...);
    return simulation;
}

}  // namespace

std::unique_ptr<kernel_simulation> make_simulation(circuit& c, const kernel_terms& terms, int read_latency,
                                                   std::uint64_t cycle_limit, std::uint32_t seed) {
    const std::size_t memories = memory_ports_of(terms.kernel.declaration).size();
    assert(memories <= MAX_KERNEL_PORTS);
    return simulation_for(std::make_index_sequence<MAX_KERNEL_PORTS + 1>(), memories, c, terms, read_latency,
                          cycle_limit, seed);
}
