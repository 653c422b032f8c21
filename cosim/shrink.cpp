/*
 * Works out how a kernel call fails and searches for a smaller stimulus that fails the same way. A
 * failure is either a broken rule or the set of written ports, with the return value, that differ
 * from what the kernel itself computes. fails_in_mode turns that into a predicate over candidates,
 * which shrink_call passes to the search in kernel_terms. fewest_earlier_calls looks for the
 * preceding calls that a failure depends on, and a shared shrink_budget can bound both searches.
 */
#include "cosim/shrink.h"

#include <algorithm>

#include "cosim/kernel_terms.h"

kernel_values expected_outputs(const kernel_call& call) {
    kernel_values out = call.values;
    out.kernel().compute(out);
    return out;
}

bool differing_ports::has(std::string_view port) const {
    return std::find(ports.begin(), ports.end(), port) != ports.end();
}

differing_ports compare_outputs(const kernel_values& expected, const kernel_values& actual) {
    differing_ports out;
    const kernel_declaration& kernel = expected.kernel();
    for (std::size_t k = 0; k < kernel.ports.size(); ++k) {
        const auto e = expected.at(k), a = actual.at(k);
        if (kernel.ports[k].written() && !std::equal(e.begin(), e.end(), a.begin(), a.end())) {
            out.ports.push_back(kernel.ports[k].name);
        }
    }
    if (kernel.returns_value() && expected.result != actual.result) out.ports.push_back(kernel.result);
    return out;
}

failure_mode failure_of(const kernel_call& call, const call_run& run) {
    // A broken rule takes precedence: the outputs are then not compared, and the mode carries the
    // rule's message with no ports.
    if (!run.broken_rule.empty()) return {{}, run.broken_rule};
    return {compare_outputs(expected_outputs(call), run.outputs), ""};
}

same_failure fails_in_mode(failure_mode mode, call_runner run) {
    return [mode = std::move(mode), run = std::move(run)](const kernel_call& candidate) {
        // Without this, a candidate whose outputs are all right would equal an empty mode and
        // count as failing.
        if (!mode.any()) return false;
        const std::optional<call_run> r = run(candidate);
        // A run that gives no result counts as not failing, so such a candidate is rejected.
        return r && failure_of(candidate, *r) == mode;
    };
}

shrink_budget::shrink_budget(shrink_limits limits)
    : limits_(std::move(limits)), deadline_(limits_.clock() + limits_.time) {}

bool shrink_budget::take() {
    // The first refusal latches in exhausted_, so later calls are refused too; a refused try is
    // not counted.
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
    // Takes the latest calls first and doubles their number, capped at count: with 5 earlier calls
    // it tries the last 1, 2, 4 and then all 5.
    for (std::size_t last = 1; count > 0; last = std::min(last * 2, count)) {
        if (!budget.take()) {
            out.finished = false;
            return out;
        }
        calls.clear();
        for (std::size_t k = count - last; k < count; ++k) calls.push_back(k);
        if (fails(calls)) break;
        // Even all the earlier calls do not bring the failure back, so there is nothing to thin
        // out.
        if (last == count) return out;
    }
    out.found = count > 0;
    // Each call left out in turn, oldest first; the search goes on from the same place after a
    // call that could go.
    for (std::size_t at = 0; at < calls.size() && out.found;) {
        // Running out here still leaves a usable answer, since calls is the last list seen to
        // fail.
        if (!budget.take()) {
            out.finished = false;
            break;
        }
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

shrink_outcome shrink_call(const kernel_terms& terms, const kernel_call& failing, const same_failure& fails,
                           shrink_budget& budget) {
    const std::int32_t n = terms.n_of(failing.values);
    shrink_outcome outcome{failing, n, n};
    // The check below runs the predicate without drawing on the budget, so it is counted by hand.
    outcome.tries = 1;
    if (!fails(failing)) {
        outcome.fails_alone = false;
        return outcome;
    }
    // The budget may already be partly spent by an earlier search; only the difference belongs to
    // this call.
    const std::uint64_t before = budget.tries();
    shrunk_call shrunk = terms.shrink(failing, fails, budget);
    outcome.finished = shrunk.finished;
    outcome.call = std::move(shrunk.call);
    outcome.n = terms.n_of(outcome.call.values);
    outcome.tries += budget.tries() - before;
    return outcome;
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
    return "shrunk " + which + " from n = " + std::to_string(outcome.original_n) +
           " to n = " + std::to_string(outcome.n) +
           (outcome.finished ? "" : " (stopped at the time limit)");
}
