#pragma once
// Shrinking a failing call on this harness build's circuit: every candidate runs alone, from
// reset, on a fresh instance, as the rerun of a repro set does.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cosim/circuit.h"
#include "cosim/shrink.h"

// The circuit's outputs for call, run alone from reset on a fresh circuit built with setup (its
// waveform ignored); empty when the circuit broke a rule of the interface or hung.
std::optional<kernel_outputs> run_alone(const kernel_call& call, const circuit_setup& setup,
                                        std::uint64_t cycle_limit);

// A call as the report shows it: the circuit's outputs run alone, and each difference from the
// C++ kernel's in the kernel's terms, a line each. Empty outputs when the circuit broke a rule.
struct call_on_circuit {
    std::optional<kernel_outputs> actual;
    std::vector<std::string> differences;
};
call_on_circuit explain_alone(const kernel_call& call, const circuit_setup& setup, std::uint64_t cycle_limit);

// Shrinks failing towards a smaller call on which the same ports differ from the C++ kernel's.
shrink_outcome shrink_on_circuit(const kernel_call& failing, const circuit_setup& setup,
                                 std::uint64_t cycle_limit, const shrink_limits& limits);
