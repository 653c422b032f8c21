#include "cosim/shrink.h"

#include <algorithm>
#include <array>

#include "kernels/histogram/compute.h"

kernel_outputs expected_outputs(const histogram_call& call) {
    kernel_outputs out;
    std::array<std::int32_t, SAMPLE_COUNT> hist = call.hist;
    out.end = histogram_compute(call.feature, call.weight, hist, call.n).end;
    out.hist.assign(hist.begin(), hist.end());
    return out;
}

differing_ports compare_outputs(const kernel_outputs& expected, const kernel_outputs& actual) {
    return {expected.hist != actual.hist, expected.end != actual.end};
}

failure_mode failure_of(const histogram_call& call, const call_run& run) {
    if (!run.broken_rule.empty()) return {{}, run.broken_rule};
    return {compare_outputs(expected_outputs(call), run.outputs), ""};
}

same_failure fails_in_mode(failure_mode mode, call_runner run) {
    return [mode = std::move(mode), run = std::move(run)](const histogram_call& candidate) {
        if (!mode.any()) return false;
        const std::optional<call_run> r = run(candidate);
        return r && failure_of(candidate, *r) == mode;
    };
}

shrink_budget::shrink_budget(shrink_limits limits)
    : limits_(std::move(limits)), deadline_(limits_.clock() + limits_.time) {}

bool shrink_budget::take() {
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
    for (std::size_t last = 1; count > 0; last = std::min(last * 2, count)) {
        if (!budget.take()) {
            out.finished = false;
            return out;
        }
        calls.clear();
        for (std::size_t k = count - last; k < count; ++k) calls.push_back(k);
        if (fails(calls)) break;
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

namespace {

std::int32_t processed(const histogram_call& call) {
    return std::clamp(call.n, 0, SAMPLE_COUNT);
}

class shrinker {
public:
    shrinker(const histogram_call& call, const same_failure& fails, shrink_budget& budget)
        : best_(call), fails_(fails), budget_(budget) {}

    // Runs the steps until none helps; false when a limit stopped it.
    bool run() {
        bool changed = true;
        while (changed) {
            changed = false;
            for (bool (shrinker::*step)() :
                 {&shrinker::remove_samples, &shrinker::zero_the_rest, &shrinker::simplify_weights,
                  &shrinker::merge_bins, &shrinker::rename_bins}) {
                changed = (this->*step)() || changed;
                if (stopped_) return false;
            }
        }
        return true;
    }

    const histogram_call& best() const { return best_; }

private:
    // Keeps candidate as the best call when it still fails in the same way.
    bool accept(const histogram_call& candidate) {
        if (stopped_ || !budget_.take()) {
            stopped_ = true;
            return false;
        }
        if (!fails_(candidate)) return false;
        best_ = candidate;
        return true;
    }

    // Samples first..first+count-1 taken out: the samples after them move down, past n too.
    static histogram_call without(const histogram_call& call, std::int32_t first, std::int32_t count) {
        histogram_call c = call;
        for (auto* values : {&c.feature, &c.weight}) {
            auto begin = values->begin() + first;
            std::rotate(begin, begin + count, values->end());
            std::fill(values->end() - count, values->end(), 0);
        }
        c.n -= count;
        return c;
    }

    bool remove_samples() {
        bool changed = false;
        for (std::int32_t chunk = std::max(processed(best_) / 2, 1); chunk >= 1 && !stopped_; chunk /= 2) {
            for (std::int32_t first = processed(best_) - chunk; first >= 0 && !stopped_;) {
                // The samples after a removed chunk were tried already: go on before it.
                changed = accept(without(best_, first, chunk)) || changed;
                first = std::min(first - chunk, processed(best_) - chunk);
            }
        }
        // An n at or below 0 fails with fewer words as 0.
        if (best_.n < 0 && !stopped_) {
            histogram_call c = best_;
            c.n = 0;
            changed = accept(c) || changed;
        }
        return changed;
    }

    bool zero_the_rest() {
        bool changed = false;
        const auto first_past = static_cast<std::size_t>(processed(best_));
        histogram_call c = best_;
        std::fill(c.feature.begin() + static_cast<std::ptrdiff_t>(first_past), c.feature.end(), 0);
        std::fill(c.weight.begin() + static_cast<std::ptrdiff_t>(first_past), c.weight.end(), 0);
        if (c.feature != best_.feature || c.weight != best_.weight) changed = accept(c);
        c = best_;
        c.hist.fill(0);
        if (c.hist == best_.hist) return changed;
        if (accept(c)) return true;
        // Bin by bin: the named ones each, then all the others at once.
        std::array<bool, SAMPLE_COUNT> named{};
        for (std::size_t i = 0; i < first_past; ++i) named[static_cast<std::size_t>(best_.feature[i])] = true;
        for (std::size_t b = 0; b < named.size() && !stopped_; ++b) {
            if (named[b] && best_.hist[b] != 0) {
                c = best_;
                c.hist[b] = 0;
                changed = accept(c) || changed;
            }
        }
        c = best_;
        for (std::size_t b = 0; b < named.size(); ++b) {
            if (!named[b]) c.hist[b] = 0;
        }
        if (c.hist != best_.hist) changed = accept(c) || changed;
        return changed;
    }

    bool simplify_weights() {
        bool changed = false;
        for (std::int32_t i = 0; i < processed(best_) && !stopped_; ++i) {
            const auto at = static_cast<std::size_t>(i);
            for (const std::int32_t simpler : {0, 1}) {
                if (best_.weight[at] == 0 || best_.weight[at] == simpler) break;
                histogram_call c = best_;
                c.weight[at] = simpler;
                if (accept(c)) {
                    changed = true;
                    break;
                }
            }
        }
        return changed;
    }

    // The distinct bins of the processed samples, in order of first use.
    std::vector<std::int32_t> bins_in_use() const {
        std::vector<std::int32_t> bins;
        for (std::int32_t i = 0; i < processed(best_); ++i) {
            const std::int32_t b = best_.feature[static_cast<std::size_t>(i)];
            if (std::find(bins.begin(), bins.end(), b) == bins.end()) bins.push_back(b);
        }
        return bins;
    }

    bool merge_bins() {
        bool changed = false;
        std::vector<std::int32_t> bins = bins_in_use();
        for (std::size_t later = 1; later < bins.size() && !stopped_; ++later) {
            for (std::size_t earlier = 0; earlier < later && !stopped_; ++earlier) {
                histogram_call c = best_;
                for (std::int32_t i = 0; i < processed(c); ++i) {
                    auto& f = c.feature[static_cast<std::size_t>(i)];
                    if (f == bins[later]) f = bins[earlier];
                }
                if (accept(c)) {
                    changed = true;
                    bins.erase(bins.begin() + static_cast<std::ptrdiff_t>(later--));
                    break;
                }
            }
        }
        return changed;
    }

    // Bins renamed 0, 1, 2 ... in order of first use, each taking its starting value along.
    bool rename_bins() {
        const std::vector<std::int32_t> bins = bins_in_use();
        std::array<std::int32_t, SAMPLE_COUNT> name;  // a permutation of the bins
        for (std::int32_t b = 0; b < SAMPLE_COUNT; ++b) name[static_cast<std::size_t>(b)] = b;
        for (std::size_t k = 0; k < bins.size(); ++k) {
            const auto want = static_cast<std::int32_t>(k);
            const auto from = static_cast<std::size_t>(std::find(name.begin(), name.end(), bins[k]) -
                                                       name.begin());  // who is named bins[k] now
            std::swap(name[static_cast<std::size_t>(want)], name[from]);
        }
        // name[new] = old bin
        histogram_call c = best_;
        std::array<std::int32_t, SAMPLE_COUNT> new_of;
        for (std::size_t b = 0; b < name.size(); ++b) {
            new_of[static_cast<std::size_t>(name[b])] = static_cast<std::int32_t>(b);
            c.hist[b] = best_.hist[static_cast<std::size_t>(name[b])];
        }
        for (std::int32_t i = 0; i < processed(c); ++i) {
            auto& f = c.feature[static_cast<std::size_t>(i)];
            f = new_of[static_cast<std::size_t>(f)];
        }
        return c.feature != best_.feature && accept(c);
    }

    histogram_call best_;
    const same_failure& fails_;
    shrink_budget& budget_;
    bool stopped_ = false;
};

}  // namespace

shrink_outcome shrink_call(const histogram_call& failing, const same_failure& fails, shrink_budget& budget) {
    shrink_outcome outcome{failing, failing.n};
    outcome.tries = 1;
    if (!fails(failing)) {
        outcome.fails_alone = false;
        return outcome;
    }
    const std::uint64_t before = budget.tries();
    shrinker s(failing, fails, budget);
    outcome.finished = s.run();
    outcome.call = s.best();
    outcome.tries += budget.tries() - before;
    return outcome;
}

shrink_outcome shrink_call(const histogram_call& failing, const same_failure& fails,
                           const shrink_limits& limits) {
    shrink_budget budget(limits);
    return shrink_call(failing, fails, budget);
}

std::string describe(const shrink_outcome& outcome) {
    const std::string which = "transaction " + std::to_string(outcome.call.number);
    if (!outcome.fails_alone) {
        return "did not shrink " + which + ": it does not fail when run alone from reset";
    }
    return "shrunk " + which + " from n = " + std::to_string(outcome.original_n) +
           " to n = " + std::to_string(outcome.call.n) +
           (outcome.finished ? "" : " (stopped at the time limit)");
}
