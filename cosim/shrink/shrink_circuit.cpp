#include "cosim/shrink/shrink_circuit.h"

#include <cctype>
#include <deque>
#include <memory>

#include "calls/text.h"
#include "cosim/terms/terms_table.h"

namespace {

const kernel_terms& circuit_terms() {
    return terms_of(CIRCUIT_KERNEL);
}

// Runs earlier, then call, on a fresh circuit; last() sees the result of call and its simulation.
// False when a call of earlier broke a rule or differed from the C++ kernel.
template <class Last>
bool run_sequence(const std::vector<kernel_call>& earlier, const kernel_call& call,
                  const circuit_setup& setup, std::uint64_t cycle_limit, Last last) {
    circuit_setup quiet = setup;
    quiet.wave.clear();
    const std::unique_ptr<circuit> c = make_circuit(quiet);
    const std::unique_ptr<kernel_simulation> simulation =
        make_simulation(*c, circuit_terms(), CIRCUIT_READ_LATENCY, cycle_limit, setup);
    const auto result = std::make_unique<call_result>(call.values.kernel());
    for (const kernel_call& before : earlier) {
        simulation->run(before, *result);
        if (result->failure || compare_outputs(expected_outputs(before), result->outputs).any()) {
            return false;
        }
    }
    simulation->run(call, *result);
    last(*result, *simulation);
    return true;
}

std::string transactions_named(const std::vector<kernel_call>& calls) {
    std::string text = calls.size() == 1 ? "transaction " : "transactions ";
    for (std::size_t k = 0; k < calls.size(); ++k) {
        text += (k ? ", " : "") + std::to_string(calls[k].number);
    }
    return text;
}

// "hist and end wrong", or "the rule broken: hang", for a mode that fails.
std::string described(const failure_mode& mode) {
    if (!mode.broken_rule.empty()) return "the rule broken: " + mode.broken_rule;
    return listed({mode.ports.ports.begin(), mode.ports.ports.end()}) + " wrong";
}

}  // namespace

std::string broken_rule(const call_failure& f) {
    std::string text;
    switch (f.what) {
        case call_failure::kind::protocol:
            text = f.protocol_heading() + ": " + f.port + ": " + f.message;
            break;
        case call_failure::kind::assertion:
            text = "assertion: " + f.message;
            break;
        case call_failure::kind::hang:
            text = "hang";
            break;
    }
    std::string rule;
    for (const char ch : text) {
        if (!std::isdigit(static_cast<unsigned char>(ch))) {
            rule += ch;
        } else if (rule.empty() || rule.back() != '#') {
            rule += '#';
        }
    }
    return rule;
}

std::optional<call_run> run_after(const std::vector<kernel_call>& earlier, const kernel_call& call,
                                  const circuit_setup& setup, std::uint64_t cycle_limit) {
    std::optional<call_run> out;
    const bool ran =
        run_sequence(earlier, call, setup, cycle_limit, [&](const call_result& r, const kernel_simulation&) {
            out = r.failure ? call_run{kernel_values(call.values.kernel()), broken_rule(*r.failure)}
                            : call_run{r.outputs, ""};
        });
    return ran ? out : std::nullopt;
}

call_on_circuit explain_after(const std::vector<kernel_call>& earlier, const kernel_call& call,
                              const circuit_setup& setup, std::uint64_t cycle_limit) {
    call_on_circuit out;
    run_sequence(earlier, call, setup, cycle_limit, [&](const call_result& r, const kernel_simulation& s) {
        if (r.failure) return;
        out.actual = r.outputs;
        out.differences = circuit_terms().differences(call, expected_outputs(call), r.outputs, s.last_writes());
    });
    return out;
}

std::vector<kernel_call> calls_before(const kernel_declaration& kernel, const std::string& inputs,
                                      std::uint64_t position, std::size_t most) {
    recorded_inputs reader(kernel, inputs);
    std::deque<kernel_call> held;
    kernel_call call(kernel);
    for (std::uint64_t k = 0; k < position && reader.next(call); ++k) {
        if (held.size() == most) held.pop_front();
        if (most > 0) held.push_back(call);
    }
    if (reader.problem()) throw *reader.problem();
    return {held.begin(), held.end()};
}

repro_plan plan_repro(const kernel_call& failing, const std::function<std::vector<kernel_call>()>& earlier,
                      const repro_search& search, const circuit_setup& setup, std::uint64_t cycle_limit) {
    repro_plan plan{{}, failing, {}};
    shrink_budget budget(search.limits);
    const std::string which = "transaction " + std::to_string(failing.number);
    const auto fails_after = [&](std::vector<kernel_call> before) {
        return fails_in_mode(search.mode,
                             [&setup, cycle_limit, before = std::move(before)](const kernel_call& c) {
                                 return run_after(before, c, setup, cycle_limit);
                             });
    };
    if (!fails_after({})(failing)) {
        const std::vector<kernel_call> held = earlier();
        const earlier_calls found = fewest_earlier_calls(
            held.size(),
            [&](const std::vector<std::size_t>& subset) {
                std::vector<kernel_call> before;
                for (const std::size_t k : subset) before.push_back(held[k]);
                return fails_after(std::move(before))(failing);
            },
            budget);
        const std::string looked_at = held.size() < search.held
                                          ? "the " + plural(held.size(), "call") + " before it"
                                          : "the last " + plural(held.size(), "call") + " before it";
        if (!found.found) {
            plan.notes.push_back("did not shrink " + which +
                                 ": it does not fail in the same way when run alone from reset, nor after " +
                                 looked_at + (found.finished ? "" : " (stopped at the time limit)"));
            return plan;
        }
        for (const std::size_t k : found.needed) plan.earlier.push_back(held[k]);
        plan.notes.push_back(which + " fails only after calls before it: the repro set holds " +
                             std::to_string(plan.earlier.size()) + " of " + looked_at + " (" +
                             transactions_named(plan.earlier) + ")" +
                             (found.finished ? "" : ", not the fewest (stopped at the time limit)"));
    }
    if (!search.shrink) {
        plan.notes.push_back(which + " kept as recorded (--no-shrink)");
        return plan;
    }
    const shrink_outcome outcome = shrink_call(circuit_terms(), failing, fails_after(plan.earlier), budget);
    plan.notes.push_back(describe(outcome));
    plan.call = outcome.call;
    return plan;
}

std::optional<std::string> does_not_reproduce(const kernel_declaration& kernel, const std::string& directory,
                                              const failure_mode& mode, const circuit_setup& setup,
                                              std::uint64_t cycle_limit) {
    std::vector<kernel_call> calls =
        calls_before(kernel, directory + "/" + std::string(INPUT_DIRECTORY_NAME), UINT64_MAX, SIZE_MAX);
    if (calls.empty()) return "it holds no call";
    const kernel_call last = calls.back();
    calls.pop_back();
    const std::string which = "transaction " + std::to_string(last.number);
    const std::optional<call_run> r = run_after(calls, last, setup, cycle_limit);
    if (!r) return "a call before " + which + " fails on it";
    const failure_mode found = failure_of(last, *r);
    if (found == mode) return std::nullopt;
    if (!found.any()) return which + " gives the C++ kernel's outputs on it";
    return which + " fails on it in another way (" + described(found) + ", where the run had " +
           described(mode) + ")";
}
