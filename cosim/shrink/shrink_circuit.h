#pragma once
// Shrinking a failing call on this harness build's circuit: every candidate runs from reset, on
// a fresh instance, after the earlier calls that the repro set holds, as its rerun does. The
// calls are of the circuit's kernel (CIRCUIT_KERNEL).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cosim/simulate/circuit.h"
#include "cosim/shrink/shrink.h"
#include "cosim/simulate/simulation.h"
#include "cosim/simulate/stall_list.h"

// The rule that f broke, in words that stay the same whatever the stimulus: its kind, its port
// and its message without the numbers in it ("protocol rule address_in_range: hist: address #
// outside # to # ...").
std::string broken_rule(const call_failure& f);

// setup with the stalls of one call replayed: the call numbered stalls.call answers as listed, any
// other as setup's schedules would; with a trace, every answer is written down in it.
circuit_setup with_stalls(const circuit_setup& setup, const call_stalls& stalls,
                          std::shared_ptr<schedule_trace> trace = nullptr);

// What the circuit made of call, run from reset on a fresh circuit built with setup (its waveform
// ignored) after the calls in earlier; empty when one of those broke a rule or differed from the
// C++ kernel's outputs.
std::optional<call_run> run_after(const std::vector<kernel_call>& earlier, const kernel_call& call,
                                  const circuit_setup& setup, std::uint64_t cycle_limit);

// A call as the report shows it: the circuit's outputs run after earlier, and each difference
// from the C++ kernel's in the kernel's terms, a line each (empty outputs when it broke a rule);
// the harness's stalls in it and the cycles from its start that they span.
struct call_on_circuit {
    std::optional<kernel_values> actual;
    std::vector<std::string> differences;
    call_stalls stalls;
    std::uint64_t cycles = 0;
};
// What the circuit, built with setup, made of call run from reset after the calls in earlier; an
// empty result when one of those broke a rule or differed.
call_on_circuit explain_after(const std::vector<kernel_call>& earlier, const kernel_call& call,
                              const circuit_setup& setup, std::uint64_t cycle_limit);

// The calls at positions `position - most` to `position - 1` of a directory of recorded inputs
// (counted from 0 in file order), oldest first, read again from its files as calls of kernel (the
// run's declaration, which says how their outputs compare). Throws their failure.
std::vector<kernel_call> calls_before(const kernel_declaration& kernel, const std::string& inputs,
                                      std::uint64_t position, std::size_t most);

// The first failing call of a run, made ready for its repro set.
struct repro_plan {
    std::vector<kernel_call> earlier;    // the calls that it needs before it, oldest first
    kernel_call call;                    // shrunk, or as recorded
    std::vector<std::string> notes;      // what was done, or why not, a line each
    std::optional<call_stalls> stalls;   // the harness's stalls that the repro set replays in call
};

// How the repro set of a failing call is looked for.
struct repro_search {
    failure_mode mode;      // how the call failed in the run
    bool shrink = true;     // shrink its stimulus and its stalls (the earlier calls are looked for in any case)
    shrink_limits limits;   // for the whole search
    std::size_t held = 64;  // earlier calls looked at, at most
    // The harness's stalls in the call in the run, which every candidate replays; none for a
    // circuit without request or stream ports.
    std::optional<call_stalls> stalls;
};

// When failing does not fail in the same way run alone, the fewest of the calls before it
// (from earlier(), called only then) after which it does; then its stimulus shrunk after them;
// then, with stalls, the fewest of them that it still fails with (each read's latency back to
// its port's smallest where it can be).
repro_plan plan_repro(const kernel_call& failing, const std::function<std::vector<kernel_call>()>& earlier,
                      const repro_search& search, const circuit_setup& setup, std::uint64_t cycle_limit);

// Runs the repro set in directory as its rerun does (its calls in order from reset, read as calls
// of kernel, the run's declaration; the stalls of its STALLS_FILE replayed when it has one): empty
// when its last call fails in the mode given and the others pass, otherwise what happened
// instead. Throws a failure when its files cannot be read.
std::optional<std::string> does_not_reproduce(const kernel_declaration& kernel, const std::string& directory,
                                              const failure_mode& mode, const circuit_setup& setup,
                                              std::uint64_t cycle_limit);
