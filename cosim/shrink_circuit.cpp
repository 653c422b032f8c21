/*
 * Runs a call by itself on a newly built circuit, and shrinks a failing call by repeating such
 * runs on smaller candidates. The failing call and its candidates take the same path, through
 * run_alone to explain_alone, with the same setup and cycle limit, so their differing ports can be
 * compared.
 */
#include "cosim/shrink_circuit.h"

#include <memory>

#include "cosim/report.h"
#include "cosim/simulation.h"

std::optional<kernel_outputs> run_alone(const kernel_call& call, const circuit_setup& setup,
                                        std::uint64_t cycle_limit) {
    return explain_alone(call, setup, cycle_limit).actual;
}

call_on_circuit explain_alone(const kernel_call& call, const circuit_setup& setup,
                              std::uint64_t cycle_limit) {
    const std::unique_ptr<circuit> c = make_circuit({setup.seed, "", setup.plusargs});
    const std::unique_ptr<kernel_simulation> simulation =
        make_simulation(*c, CIRCUIT_READ_LATENCY, cycle_limit, setup.seed);
    const auto result = std::make_unique<call_result>();
    simulation->run(call, *result);
    call_on_circuit out;
    // A call that broke a rule returns with actual empty and no differences, so callers must test
    // actual before comparing outputs.
    if (result->failure) {
        return out;
    }
    out.actual =
        kernel_outputs{std::vector<std::int32_t>(result->hist.begin(), result->hist.end()), result->end};
    const kernel_outputs expected = expected_outputs(call);
    out.differences = differences_of(call, *result, simulation->hist_write_cycles(),
                                     {call.number, 0, expected.hist}, {call.number, 0, {expected.end}});
    return out;
}

shrink_outcome shrink_on_circuit(const kernel_call& failing, const circuit_setup& setup,
                                 std::uint64_t cycle_limit, const shrink_limits& limits) {
    const std::optional<kernel_outputs> actual = run_alone(failing, setup, cycle_limit);
    const differing_ports ports =
        actual ? compare_outputs(expected_outputs(failing), *actual) : differing_ports{};
    return shrink_call(
        failing,
        [&](const kernel_call& candidate) {
            // With no differing ports to match, a candidate that passes would compare equal below
            // and be taken as a failure.
            if (!ports.any()) return false;
            const std::optional<kernel_outputs> a = run_alone(candidate, setup, cycle_limit);
            // The sets must match exactly: if hist and end differed at first, a candidate with
            // only hist wrong is rejected, as is one that breaks a rule.
            return a && compare_outputs(expected_outputs(candidate), *a) == ports;
        },
        limits);
}
