#pragma once
// The harness's lines for a call that failed: a broken rule with where it happened, a recording
// that the C++ kernel disagrees with, a call over its latency budget.

#include <cstdint>
#include <string>

#include "calls/recorded_calls.h"
#include "cosim/compare/latency_budget.h"
#include "cosim/terms/kernel_terms.h"
#include "cosim/simulate/simulation.h"

// "transaction 12, sample 37, cycle 50213 (seed 1): protocol rule address_in_range: hist: address
// 1000 outside ...", the item in the kernel's terms.
std::string describe_failure(const kernel_terms& terms, const kernel_call& call, const call_failure& f,
                             std::uint32_t seed);

// Where a call's recorded outputs (recorded) are not what the C++ kernel computes from its inputs
// (computed): "bin 1 holds 35005 there, the kernel gives 35004", the first differing value named
// by its port and indices where the port has several dimensions ("prod(3, 17)"), else by the
// kernel's charted word, else by its port ("end", "out[3]"), with how many more differ; empty when
// they agree.
std::string recorded_disagreement(const kernel_terms& terms, const kernel_values& recorded,
                                  const kernel_values& computed);

// "transaction 7: 1520 cycles for n = 1000, over the budget of n + 8"; when the harness's stalls
// held it up for waited of them, "transaction 7: 1520 cycles for n = 1000, 1400 of its own (120
// waiting on the harness's stalls), over the budget of n + 8".
std::string over_budget_line(std::int32_t number, std::int32_t n, std::uint64_t cycles,
                             const latency_budget& budget, std::uint64_t waited = 0);
