/*
 * Decides whether and how a kernel call fails, and reduces a failing one while its failure mode
 * stays the same. Outputs are compared with the C++ kernel's under each port's declared rule, and
 * fails_in_mode wraps that comparison and a circuit run into the predicate that the searches call.
 * fewest_earlier_calls and fewest_parts are general searches over indices, while shrink_call
 * leaves the choice of steps to the kernel's terms and records what changed. The searches take
 * from a shrink_budget before their tries and keep the best result so far when it runs out.
 */
#include "cosim/shrink/shrink.h"

#include <algorithm>

#include "calls/text.h"
#include "cosim/terms/kernel_terms.h"
#include "recording/element_type.h"

kernel_values expected_outputs(const kernel_call& call) {
    kernel_values out = call.values;
    out.kernel().compute(out);
    return out;
}

bool differing_ports::has(std::string_view port) const {
    return std::find(ports.begin(), ports.end(), port) != ports.end();
}

namespace {

// Whether a port's values are equal under its declared rule (values_match, as the tools compare).
bool same_values(const kernel_port& p, port_view e, port_view a) {
    // Checked first because the loop reads both views up to the size of e.
    if (e.size != a.size) return false;
    for (std::size_t i = 0; i < e.size; ++i) {
        if (!values_match(p.type, p.compare, e.word(i), a.word(i))) return false;
    }
    return true;
}

}  // namespace

differing_ports compare_outputs(const kernel_values& expected, const kernel_values& actual) {
    differing_ports out;
    const kernel_declaration& kernel = expected.kernel();
    for (std::size_t k = 0; k < kernel.ports.size(); ++k) {
        if (kernel.ports[k].written() && !same_values(kernel.ports[k], expected.view(k), actual.view(k))) {
            out.ports.push_back(kernel.ports[k].name);
        }
    }
    // The return value has no port of its own: its single word is compared by its type with an
    // empty rule, and it is listed under the result's name.
    if (kernel.returns_value() &&
        !values_match(kernel.result.type, {}, expected.result_view().word(0), actual.result_view().word(0))) {
        out.ports.push_back(kernel.result.name);
    }
    return out;
}

failure_mode failure_of(const kernel_call& call, const call_run& run) {
    // Once a rule is broken the outputs are left out of the mode, so whatever they hold cannot
    // make two such failures differ.
    if (!run.broken_rule.empty()) return {{}, run.broken_rule};
    return {compare_outputs(expected_outputs(call), run.outputs), ""};
}

same_failure fails_in_mode(failure_mode mode, call_runner run) {
    return [mode = std::move(mode), run = std::move(run)](const kernel_call& candidate) {
        // An empty mode would match every candidate with right outputs; refusing it also saves
        // running the circuit.
        if (!mode.any()) return false;
        const std::optional<call_run> r = run(candidate);
        // The whole mode must match: a candidate that fails on other ports, or on one more port,
        // is not the same failure.
        return r && failure_of(candidate, *r) == mode;
    };
}

shrink_budget::shrink_budget(shrink_limits limits)
    : limits_(std::move(limits)), deadline_(limits_.clock() + limits_.time) {}

bool shrink_budget::take() {
    // Reaching either limit sets exhausted_ for good, so a search that shares this budget later
    // stops at its first try.
    if (exhausted_ || tries_ >= limits_.tries || limits_.clock() >= deadline_) {
        exhausted_ = true;
        return false;
    }
    ++tries_;
    return true;
}

earlier_calls fewest_earlier_calls(std::size_t count,
                                   const std::function<bool(const std::vector<std::size_t>&)>& fails,
                                   shrink_budget& budget) {
    earlier_calls out;
    std::vector<std::size_t> calls;
    // Grows a window back from the failing call: for a count of 6 it holds the last 1, 2, 4 and
    // then 6 calls. A failure that depends on recent calls is thus found without running the long
    // list.
    for (std::size_t last = 1; count > 0; last = std::min(last * 2, count)) {
        if (!budget.take()) {
            out.finished = false;
            return out;
        }
        calls.clear();
        for (std::size_t k = count - last; k < count; ++k) calls.push_back(k);
        if (fails(calls)) break;
        // The window already covers every earlier call and the failure did not appear, so no
        // subset is tried.
        if (last == count) return out;
    }
    out.found = count > 0;
    // Each call left out in turn, oldest first; the search goes on from the same place after a
    // call that could go.
    for (std::size_t at = 0; at < calls.size() && out.found;) {
        if (!budget.take()) {
            out.finished = false;
            break;
        }
        // Works on a copy, so that calls stays a list known to fail if this removal makes the
        // failure vanish.
        std::vector<std::size_t> fewer = calls;
        fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(at));
        if (fails(fewer)) {
            calls = std::move(fewer);
        } else {
            ++at;
        }
    }
    out.needed = std::move(calls);
    return out;
}

// Finds a small set of the parts 0 to count - 1 with which fails still holds, by removing runs of
// them. The full set is assumed to fail and is not tested. For a count of 8 it tries no parts at
// all, then leaves out runs of 4, of 2 and of 1.
kept_parts fewest_parts(std::size_t count, const std::function<bool(const std::vector<std::size_t>&)>& fails,
                        shrink_budget& budget) {
    kept_parts out;
    for (std::size_t k = 0; k < count; ++k) out.kept.push_back(k);
    if (count == 0) return out;
    if (!budget.take()) {
        out.finished = false;
        return out;
    }
    // One try settles the case where no part matters, sparing the passes below.
    if (fails({})) {
        out.kept.clear();
        return out;
    }
    for (std::size_t run = std::max<std::size_t>(count / 2, 1);; run = std::max<std::size_t>(run / 2, 1)) {
        for (std::size_t at = 0; at < out.kept.size();) {
            if (!budget.take()) {
                out.finished = false;
                // kept holds the last list that failed, so stopping here gives a valid though
                // perhaps larger answer.
                return out;
            }
            // The last run of a pass may be shorter: with 5 parts kept and runs of 2, it holds
            // only the part at index 4.
            const std::size_t end = std::min(at + run, out.kept.size());
            std::vector<std::size_t> fewer(out.kept.begin(), out.kept.begin() + static_cast<std::ptrdiff_t>(at));
            fewer.insert(fewer.end(), out.kept.begin() + static_cast<std::ptrdiff_t>(end), out.kept.end());
            // After a removal at stays put, since the parts behind the gap have moved up to it;
            // otherwise the run is needed and is stepped over.
            if (fails(fewer)) {
                out.kept = std::move(fewer);
            } else {
                at = end;
            }
        }
        if (run == 1) return out;
    }
}

namespace {

// Kernel terms without measures of their own are measured by n alone, with a text such as "n =
// 12".
std::vector<call_measure> measures_of(const kernel_terms& terms, const kernel_values& call) {
    if (terms.measures != nullptr) return terms.measures(call);
    const std::int32_t n = terms.n_of(call);
    return {{"n", n, "n = " + std::to_string(n)}};
}

}  // namespace

shrink_outcome shrink_call(const kernel_terms& terms, const kernel_call& failing, const same_failure& fails,
                           shrink_budget& budget) {
    const std::int32_t n = terms.n_of(failing.values);
    shrink_outcome outcome{failing, n, n, measures_of(terms, failing.values), {}, {}};
    // Equal sizes until something shrinks, so an early return reports no change in size.
    outcome.size = outcome.original_size;
    // Counts the check that follows, which does not go through the budget.
    outcome.tries = 1;
    if (!fails(failing)) {
        outcome.fails_alone = false;
        return outcome;
    }
    // Tries spent by earlier users of the budget are subtracted, leaving those of this shrink.
    const std::uint64_t before = budget.tries();
    shrunk_call shrunk = terms.shrink(failing, fails, budget);
    outcome.finished = shrunk.finished;
    outcome.call = std::move(shrunk.call);
    outcome.n = terms.n_of(outcome.call.values);
    outcome.size = measures_of(terms, outcome.call.values);
    outcome.changed = changed_ports(failing, outcome.call);
    outcome.tries += budget.tries() - before;
    return outcome;
}

// Compares raw words instead of applying the ports' comparison rules, so a change that those would
// accept is still listed. Ports are matched by position, so both calls must be of the same kernel.
std::vector<std::string> changed_ports(const kernel_call& before, const kernel_call& after) {
    std::vector<std::string> changed;
    const kernel_declaration& kernel = before.values.kernel();
    for (std::size_t k = 0; k < kernel.ports.size(); ++k) {
        const port_view b = before.values.view(k), a = after.values.view(k);
        bool same = b.size == a.size;
        // Starting from same keeps the loop from reading past the shorter view when the sizes
        // differ.
        for (std::size_t i = 0; same && i < b.size; ++i) same = b.word(i) == a.word(i);
        if (!same) changed.push_back(std::string(kernel.ports[k].name));
    }
    return changed;
}

shrink_outcome shrink_call(const kernel_terms& terms, const kernel_call& failing, const same_failure& fails,
                           const shrink_limits& limits) {
    shrink_budget budget(limits);
    return shrink_call(terms, failing, fails, budget);
}

std::string describe(const shrink_outcome& outcome) {
    const std::string which = "transaction " + std::to_string(outcome.call.number);
    if (!outcome.fails_alone) {
        return "did not shrink " + which + ": it does not fail when run alone from reset";
    }
    const std::string stopped = outcome.finished ? "" : " (stopped at the time limit)";
    std::vector<std::string> from, to;
    // Measures are paired by position and the unchanged ones left out: if n goes from 1000 to 2
    // while another measure stays, only "n = 1000" and "n = 2" are named.
    for (std::size_t k = 0; k < outcome.original_size.size() && k < outcome.size.size(); ++k) {
        if (outcome.original_size[k].amount != outcome.size[k].amount) {
            from.push_back(outcome.original_size[k].text);
            to.push_back(outcome.size[k].text);
        }
    }
    if (!from.empty()) return "shrunk " + which + " from " + listed(from) + " to " + listed(to) + stopped;
    // Neither a measure nor a port's words changed, so the call is still the one given.
    if (outcome.changed.empty()) {
        return "did not shrink " + which + ": no smaller stimulus fails in the same way" + stopped;
    }
    // Reached when the measures stayed equal but some ports hold other values, for example zeros
    // in place of samples.
    return "shrunk " + which + " to simpler values of " + listed(outcome.changed) + stopped;
}
