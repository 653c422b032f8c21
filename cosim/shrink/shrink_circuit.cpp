#include "cosim/shrink/shrink_circuit.h"

#include <cctype>
#include <deque>
#include <memory>

#include <sys/stat.h>

#include "calls/text.h"
#include "cosim/shrink/repro_set.h"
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

// The stalls and reads of stalls that a failure may do without, each a part for fewest_parts(): a
// stall cycle of a port, or a read later than its port's smallest latency (`smallest`).
struct stall_part {
    std::size_t port;
    bool read;          // a read's latency, else a stall cycle
    std::size_t index;  // into the port's cycles or latencies
};

std::vector<stall_part> parts_of(const call_stalls& stalls, const run_timing& timing) {
    std::vector<stall_part> parts;
    for (std::size_t p = 0; p < stalls.ports.size(); ++p) {
        const port_stalls& s = stalls.ports[p];
        for (std::size_t k = 0; k < s.cycles.size(); ++k) parts.push_back({p, false, k});
        const int smallest = timing.of(s.port).latency_min;
        for (std::size_t k = 0; k < s.latencies.size(); ++k) {
            if (s.latencies[k] > smallest) parts.push_back({p, true, k});
        }
    }
    return parts;
}

// stalls with only the parts kept: the other stall cycles taken out, the other reads at their
// port's smallest latency.
call_stalls keeping(const call_stalls& stalls, const std::vector<stall_part>& parts,
                    const std::vector<std::size_t>& kept, const run_timing& timing) {
    call_stalls out{stalls.call, {}};
    for (const port_stalls& s : stalls.ports) {
        out.ports.push_back({s.port, {}, std::vector<int>(s.latencies.size(), timing.of(s.port).latency_min)});
    }
    for (std::size_t p = 0; p < stalls.ports.size(); ++p) {
        const port_stalls& s = stalls.ports[p];
        const int smallest = timing.of(s.port).latency_min;
        for (std::size_t k = 0; k < s.latencies.size(); ++k) {
            if (s.latencies[k] <= smallest) out.ports[p].latencies[k] = s.latencies[k];
        }
    }
    for (const std::size_t k : kept) {
        const stall_part& part = parts[k];
        const port_stalls& s = stalls.ports[part.port];
        if (part.read) {
            out.ports[part.port].latencies[part.index] = s.latencies[part.index];
        } else {
            out.ports[part.port].cycles.push_back(s.cycles[part.index]);
        }
    }
    return out;
}

// "feature in cycle 4, hist in cycles 2, 7-9 and hist's read 3 at 4 cycles": the parts kept.
std::string kept_text(const call_stalls& stalls, const run_timing& timing) {
    std::vector<std::string> items;
    for (const port_stalls& s : stalls.ports) {
        if (!s.cycles.empty()) {
            items.push_back(s.port + (s.cycles.size() == 1 ? " in cycle " : " in cycles ") + runs_text(s.cycles));
        }
        const int smallest = timing.of(s.port).latency_min;
        for (std::size_t k = 0; k < s.latencies.size(); ++k) {
            if (s.latencies[k] > smallest) {
                items.push_back(s.port + "'s read " + std::to_string(k) + " at " +
                                plural(static_cast<std::uint64_t>(s.latencies[k]), "cycle"));
            }
        }
    }
    return listed(items);
}

// "hist and end wrong", or "the rule broken: hang", for a mode that fails.
std::string described(const failure_mode& mode) {
    if (!mode.broken_rule.empty()) return "the rule broken: " + mode.broken_rule;
    return listed({mode.ports.ports.begin(), mode.ports.ports.end()}) + " wrong";
}

}  // namespace

circuit_setup with_stalls(const circuit_setup& setup, const call_stalls& stalls,
                          std::shared_ptr<schedule_trace> trace) {
    circuit_setup out = setup;
    out.schedules = listed_schedules(std::make_shared<const stall_list>(stall_list{{stalls}}), setup.schedules,
                                     std::move(trace));
    return out;
}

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
    const auto trace = std::make_shared<schedule_trace>();
    circuit_setup traced = setup;
    traced.schedules = recording_schedules(trace, setup.schedules);
    run_sequence(earlier, call, traced, cycle_limit, [&](const call_result& r, const kernel_simulation& s) {
        out.stalls = trace->last();
        out.cycles = trace->cycles();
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

namespace {

// What shrinking the stalls of a call started from: the stalls and late reads that it met.
struct stalls_met {
    bool ran = false;  // false when the call could not be run so (a call before it failed)
    std::size_t stalls = 0, late = 0;
    bool finished = true;
};

// The reads of stalls later than their port's smallest latency.
std::size_t late_reads(const call_stalls& stalls, const run_timing& timing) {
    std::size_t late = 0;
    for (const port_stalls& s : stalls.ports) {
        for (const int l : s.latencies) late += l > timing.of(s.port).latency_min ? 1 : 0;
    }
    return late;
}

// The fewest of plan's stalls that its call still fails in the same way with, after the calls
// that it needs: first those that the call meets alone, then each left out in turn (fewest_parts),
// within what is left of budget.
stalls_met shrink_stalls(repro_plan& plan, const repro_search& search, const circuit_setup& untimed,
                         std::uint64_t cycle_limit, shrink_budget& budget) {
    stalls_met out;
    // The stalls as the shrunk call meets them: a shorter call is asked about fewer cycles.
    const auto trace = std::make_shared<schedule_trace>();
    if (!run_after(plan.earlier, plan.call, with_stalls(untimed, *plan.stalls, trace), cycle_limit)) return out;
    out.ran = true;
    const call_stalls met = trace->last();
    const std::vector<stall_part> parts = parts_of(met, untimed.timing);
    out.stalls = met.stall_count();
    out.late = parts.size() - out.stalls;
    plan.stalls = met;
    if (parts.empty()) return out;
    const kept_parts kept = fewest_parts(
        parts.size(),
        [&](const std::vector<std::size_t>& subset) {
            const call_stalls candidate = keeping(met, parts, subset, untimed.timing);
            const same_failure fails = fails_in_mode(search.mode, [&](const kernel_call& c) {
                return run_after(plan.earlier, c, with_stalls(untimed, candidate), cycle_limit);
            });
            return fails(plan.call);
        },
        budget);
    plan.stalls = keeping(met, parts, kept.kept, untimed.timing);
    out.finished = kept.finished;
    return out;
}

// "transaction 3 needs 2 of its 40 stalls and 1 of its 3 late reads: ...": what is left of the
// stalls that the call met first, or that it fails without any.
std::string stalls_note(const kernel_call& call, const stalls_met& first, const call_stalls& left,
                        const run_timing& timing, bool finished) {
    const std::string which = "transaction " + std::to_string(call.number);
    if (first.stalls == 0 && first.late == 0) return which + " had none of the harness's stalls to shrink";
    const std::string stopped = finished ? "" : " (stopped at the time limit)";
    const std::size_t stalls = left.stall_count(), late = late_reads(left, timing);
    if (stalls == 0 && late == 0) {
        return which + " fails without the harness's stalls: its " + plural(first.stalls, "stall") +
               (first.late == 0 ? "" : " and " + plural(first.late, "late read")) + " taken out" + stopped;
    }
    return which + " needs " + std::to_string(stalls) + " of its " + plural(first.stalls, "stall") +
           (first.late == 0 ? "" : " and " + std::to_string(late) + " of its " + plural(first.late, "late read")) +
           ": " + kept_text(left, timing) + stopped;
}

}  // namespace

repro_plan plan_repro(const kernel_call& failing, const std::function<std::vector<kernel_call>()>& earlier,
                      const repro_search& search, const circuit_setup& untimed, std::uint64_t cycle_limit) {
    repro_plan plan{{}, failing, {}, search.stalls};
    shrink_budget budget(search.limits);
    const std::string which = "transaction " + std::to_string(failing.number);
    // Every candidate replays the call's stalls in the run (the stimulus shrinks under them).
    const circuit_setup setup = search.stalls ? with_stalls(untimed, *search.stalls) : untimed;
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
    shrink_outcome outcome = shrink_call(circuit_terms(), failing, fails_after(plan.earlier), budget);
    plan.call = outcome.call;
    if (!search.stalls) {
        plan.notes.push_back(describe(outcome));
        return plan;
    }
    // The stalls, then the stimulus again with the fewer stalls left, in turn: a smaller stimulus
    // may fail with them, and meets fewer of them.
    const stalls_met first = shrink_stalls(plan, search, untimed, cycle_limit, budget);
    bool finished = first.finished;
    while (first.ran && !budget.exhausted()) {
        const circuit_setup fewer = with_stalls(untimed, *plan.stalls);
        const same_failure fails = fails_in_mode(search.mode, [&](const kernel_call& c) {
            return run_after(plan.earlier, c, fewer, cycle_limit);
        });
        const shrink_outcome again = shrink_call(circuit_terms(), plan.call, fails, budget);
        if (!again.fails_alone || again.call.values == plan.call.values) break;
        outcome.call = again.call;
        outcome.n = again.n;
        outcome.size = again.size;
        outcome.changed = changed_ports(failing, again.call);
        outcome.tries += again.tries;
        outcome.finished = again.finished;
        plan.call = again.call;
        finished = shrink_stalls(plan, search, untimed, cycle_limit, budget).finished;
    }
    plan.notes.push_back(describe(outcome));
    if (first.ran) plan.notes.push_back(stalls_note(plan.call, first, *plan.stalls, untimed.timing, finished));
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
    circuit_setup timed = setup;
    const std::string stalls = directory + "/" + STALLS_FILE;
    struct stat listed {};
    if (stat(stalls.c_str(), &listed) == 0) {
        timed.schedules = listed_schedules(std::make_shared<const stall_list>(read_stall_list(stalls)), setup.schedules);
    }
    const std::optional<call_run> r = run_after(calls, last, timed, cycle_limit);
    if (!r) return "a call before " + which + " fails on it";
    const failure_mode found = failure_of(last, *r);
    if (found == mode) return std::nullopt;
    if (!found.any()) return which + " gives the C++ kernel's outputs on it";
    return which + " fails on it in another way (" + described(found) + ", where the run had " +
           described(mode) + ")";
}
