// histogram in the harness's terms: a call's progress is its samples, a difference is a bin with
// what went into it, and a failing call shrinks to fewer samples on fewer bins.

#include <algorithm>
#include <array>

#include "calls/text.h"
#include "kernels/histogram/compute.h"
#include "kernels/histogram/stimuli.h"
#include "kernels/histogram/support.h"
#include "kernels/histogram/terms.h"

// Reads SAMPLE_COUNT values from each array port, so each must hold at least that many.
histogram_call view_of(const kernel_call& call) {
    histogram_call out;
    out.number = call.number;
    const kernel_values& v = call.values;
    std::copy_n(v["feature"].begin(), SAMPLE_COUNT, out.feature.begin());
    std::copy_n(v["weight"].begin(), SAMPLE_COUNT, out.weight.begin());
    std::copy_n(v["hist"].begin(), SAMPLE_COUNT, out.hist.begin());
    out.n = v["n"][0];
    return out;
}

kernel_call call_of(const histogram_call& call) {
    kernel_call out(histogram_declaration());
    out.number = call.number;
    std::copy(call.feature.begin(), call.feature.end(), out.values["feature"].begin());
    std::copy(call.weight.begin(), call.weight.end(), out.values["weight"].begin());
    std::copy(call.hist.begin(), call.hist.end(), out.values["hist"].begin());
    out.values["n"][0] = call.n;
    return out;
}

namespace {

// The number of samples that count: 0 for a negative n, and at most SAMPLE_COUNT, so that loops
// bounded by it stay inside the arrays.
std::int32_t processed(const histogram_call& call) {
    return std::clamp(call.n, 0, SAMPLE_COUNT);
}

// Reduces a failing call step by step. Each step builds changed copies of best_ and offers them to
// accept(); a copy that is taken becomes the new best_, so steps read best_ afresh after each
// offer. A step returns whether anything was taken, and checks stopped_ between offers to end
// early.
class shrinker : shrink_steps<histogram_call> {
public:
    shrinker(const histogram_call& call, const same_failure& fails, shrink_budget& budget)
        : shrink_steps(call, fails, budget, call_of) {}

    // Runs the steps until none helps; false when a limit stopped it.
    bool run() {
        // Removing samples comes first because the later steps offer candidates per sample or per
        // bin and so have fewer to try on a shorter call.
        return repeat(*this, {&shrinker::remove_samples, &shrinker::zero_the_rest, &shrinker::simplify_weights,
                              &shrinker::merge_bins, &shrinker::rename_bins});
    }

    const histogram_call& best() const { return best_; }

private:
    // Samples first..first+count-1 taken out: the samples after them move down, past n too.
    static histogram_call without(const histogram_call& call, std::int32_t first, std::int32_t count) {
        histogram_call c = call;
        // Feature and weight move together so that each sample keeps its pair. With values 5 6 7 8
        // 9, first 1 and count 2, the rotation gives 5 8 9 6 7 and the fill then 5 8 9 0 0.
        for (auto* values : {&c.feature, &c.weight}) {
            auto begin = values->begin() + first;
            std::rotate(begin, begin + count, values->end());
            std::fill(values->end() - count, values->end(), 0);
        }
        c.n -= count;
        return c;
    }

    // Takes out ever smaller chunks of samples, each size tried from the end towards the front.
    // Ten processed samples begin with chunks of 5, then 2, then 1. With none processed, the chunk
    // is 1 and first starts at -1, so nothing is tried.
    bool remove_samples() {
        bool changed = false;
        for (std::int32_t chunk = std::max(processed(best_) / 2, 1); chunk >= 1 && !stopped_; chunk /= 2) {
            for (std::int32_t first = processed(best_) - chunk; first >= 0 && !stopped_;) {
                // The samples after a removed chunk were tried already: go on before it.
                changed = accept(without(best_, first, chunk)) || changed;
                // The second bound keeps the chunk within the samples that are left. If samples 5
                // to 9 of ten were removed, five remain and both bounds give 0.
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

    // Clears data that the failure may not need: the samples past the processed ones in one
    // candidate, then the starting values of the bins, all together if that still fails and in
    // smaller groups if not.
    bool zero_the_rest() {
        bool changed = false;
        const auto first_past = static_cast<std::size_t>(processed(best_));
        histogram_call c = best_;
        std::fill(c.feature.begin() + static_cast<std::ptrdiff_t>(first_past), c.feature.end(), 0);
        std::fill(c.weight.begin() + static_cast<std::ptrdiff_t>(first_past), c.weight.end(), 0);
        // An unchanged copy would only spend a try on the call already held.
        if (c.feature != best_.feature || c.weight != best_.weight) changed = accept(c);
        // Starts again from best_, since the copy above may have been refused.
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

    // Tries each processed sample's weight as 0, then as 1. A weight of 57 gets both tries.
    bool simplify_weights() {
        bool changed = false;
        for (std::int32_t i = 0; i < processed(best_) && !stopped_; ++i) {
            const auto at = static_cast<std::size_t>(i);
            for (const std::int32_t simpler : {0, 1}) {
                // Nothing is simpler than 0, and a weight of 1 is tried only as 0; offering it as
                // 1 would repeat the current call.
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

    // Lowers the number of distinct bins by moving all samples of a later bin onto an earlier one.
    // With features 4 9 4 7, the first candidate is 4 4 4 7. Starting values stay where they are,
    // so the merged bin starts at the earlier bin's value.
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
                    // The erase uses the old index; the decrement makes up for the loop's
                    // increment, so the bin that moved into this place is tried next. In 4 9 7,
                    // taking out 9 leaves 4 7, and later is 1 again for the 7.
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
        // Features 7 3 7 give the bins 7 and 3. The swaps put 7 in name[0] and 3 in name[1], and
        // the features become 0 1 0. Bin 0 now starts at old bin 7's value, and bin 7 at old bin
        // 0's.
        std::array<std::int32_t, SAMPLE_COUNT> name;  // a permutation of the bins
        for (std::int32_t b = 0; b < SAMPLE_COUNT; ++b) name[static_cast<std::size_t>(b)] = b;
        for (std::size_t k = 0; k < bins.size(); ++k) {
            const auto want = static_cast<std::int32_t>(k);
            // Searched for because an earlier swap may have moved the bin: for bins 1 then 0, the
            // first swap puts 0 in place 1. Swapping, rather than assigning, keeps name a
            // permutation, so that new_of is filled completely and no starting value is lost or
            // doubled.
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
        // Bins already numbered in order of first use leave the features unchanged, and the step
        // then reports no progress, which lets the repetition end.
        return c.feature != best_.feature && accept(c);
    }

};

// Describes one wrong bin in a single line: both values, where the bin started, the samples that
// added to it, and the cycle of its last write. A last_write of UINT64_MAX stands for no write at
// all.
std::string explain_bin(const histogram_call& call, int bin, std::int32_t expected, std::int32_t actual,
                        std::uint64_t last_write) {
    std::string text = "transaction " + std::to_string(call.number) + ", bin " + std::to_string(bin) +
                       ": expected " + show_value(expected) + ", actual " + show_value(actual) +
                       "; the bin started at " + std::to_string(call.hist[static_cast<std::size_t>(bin)]);
    std::vector<std::string> samples;
    for (std::int32_t i = 0; i < call.n; ++i) {
        if (call.feature[static_cast<std::size_t>(i)] == bin) {
            samples.push_back(std::to_string(i) + " (weight " +
                              std::to_string(call.weight[static_cast<std::size_t>(i)]) + ")");
        }
    }
    if (samples.empty()) {
        text += "; no sample named it";
    } else {
        text += "; samples that named it: ";
        // Limits the line's length: of 11 samples, 8 are listed, followed by "and 3 more".
        constexpr std::size_t SHOWN = 8;
        for (std::size_t k = 0; k < samples.size() && k < SHOWN; ++k) {
            text += (k ? ", " : "") + samples[k];
        }
        if (samples.size() > SHOWN) {
            text += " and " + std::to_string(samples.size() - SHOWN) + " more";
        }
    }
    return text + (last_write == UINT64_MAX ? "; never written"
                                            : "; last written in cycle " + std::to_string(last_write));
}

// Gives one line per differing bin in ascending order, then one for end if that differs too; the
// list is empty when both agree.
std::vector<std::string> histogram_differences(const kernel_call& kernel_call, const kernel_values& expected,
                                               const kernel_values& actual, write_cycles writes) {
    const histogram_call call = view_of(kernel_call);
    // The write cycles are indexed first by the port's position in the declaration, then by the
    // element, here the bin.
    const std::size_t hist_port = histogram_declaration().index_of("hist");
    const auto expected_hist = expected["hist"], actual_hist = actual["hist"];
    std::vector<std::string> lines;
    for (int b = 0; b < SAMPLE_COUNT; ++b) {
        const auto bin = static_cast<std::size_t>(b);
        if (actual_hist[bin] != expected_hist[bin]) {
            lines.push_back(explain_bin(call, b, expected_hist[bin], actual_hist[bin], writes[hist_port][bin]));
        }
    }
    if (actual.result() != expected.result()) {
        lines.push_back("transaction " + std::to_string(call.number) + ", end: expected " +
                        std::to_string(expected.result()) + ", actual " + std::to_string(actual.result()) +
                        " (n is " + std::to_string(call.n) + ")");
    }
    return lines;
}

// Shrinks in the fixed-array form and converts back. When a limit stops the run, the best call
// found so far is still returned, with finished false.
shrunk_call histogram_shrink(const kernel_call& failing, const same_failure& fails, shrink_budget& budget) {
    shrinker s(view_of(failing), fails, budget);
    const bool finished = s.run();
    return {call_of(s.best()), finished};
}

std::int32_t histogram_n(const kernel_values& call) {
    return call["n"][0];
}

constexpr stimulus_column COLUMNS[] = {{"feature", "feature (bin)"}, {"weight", "weight"}};

}  // namespace

const kernel_terms& histogram_terms() {
    static const kernel_terms terms{histogram_support(), "feature",   "sample", histogram_n, histogram_differences,
                                    histogram_shrink,    "hist",      "bin",    COLUMNS};
    return terms;
}
