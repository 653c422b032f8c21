// spmv in the harness's terms: a call's progress is its non-zeros as val streams in, a difference
// is a row with the entries that went into it, and a failing call shrinks to fewer non-zeros
// (and so fewer rows) with smaller values.

#include <algorithm>
#include <vector>

#include "calls/text.h"
#include "kernels/spmv/spmv_compute.h"
#include "kernels/spmv/support.h"
#include "kernels/spmv/terms.h"

namespace {

using spmv_kernel::N;
using spmv_kernel::NNZ;

// The non-zeros of a call within the limits: row_delimiters[N].
std::int32_t spmv_n(const kernel_values& call) {
    return call["row_delimiters"][N];
}

// "transaction 3, row 12: expected 40, actual 35; its non-zeros 30 (val 5, column 7, vec 3), 31
// (...); last written in cycle 5021".
std::string explain_row(const kernel_call& call, std::size_t row, std::int32_t expected, std::int32_t actual,
                        std::uint64_t last_write) {
    const kernel_values& v = call.values;
    const auto rows = v["row_delimiters"];
    std::string text = "transaction " + std::to_string(call.number) + ", row " + std::to_string(row) +
                       ": expected " + show_value(expected) + ", actual " + show_value(actual);
    // The row's entries are first to past - 1, so equal delimiters mean an empty row.
    const std::int32_t first = rows[row], past = rows[row + 1];
    if (first == past) {
        text += "; the row is empty";
    } else {
        text += "; its non-zeros ";
        // Limits the length of the line: a row of 11 non-zeros shows 8, then "and 3 more".
        constexpr std::int32_t SHOWN = 8;
        for (std::int32_t j = first; j < past && j < first + SHOWN; ++j) {
            const auto at = static_cast<std::size_t>(j);
            // Indexes vec below, so the call must be within the kernel's limits.
            const std::int32_t column = v["cols"][at];
            text += (j > first ? ", " : "") + std::to_string(j) + " (val " + std::to_string(v["val"][at]) +
                    ", column " + std::to_string(column) + ", vec " +
                    std::to_string(v["vec"][static_cast<std::size_t>(column)]) + ")";
        }
        if (past - first > SHOWN) text += " and " + std::to_string(past - first - SHOWN) + " more";
    }
    // UINT64_MAX as the cycle means that no write to this row was seen.
    return text + (last_write == UINT64_MAX ? "; never written"
                                            : "; last written in cycle " + std::to_string(last_write));
}

// Gives one line per differing row, in row order, and none when the outputs agree. writes is
// indexed first by the port's position in the declaration, then by row.
std::vector<std::string> spmv_differences(const kernel_call& call, const kernel_values& expected,
                                          const kernel_values& actual, write_cycles writes) {
    const std::size_t out_port = spmv_declaration().index_of("out");
    const auto e = expected["out"], a = actual["out"];
    std::vector<std::string> lines;
    for (std::size_t row = 0; row < e.size(); ++row) {
        if (a[row] != e[row]) lines.push_back(explain_row(call, row, e[row], a[row], writes[out_port][row]));
    }
    return lines;
}

kernel_call same_call(const kernel_call& call) {
    return call;
}

// Each step copies best_, makes the copy simpler and offers it to accept(); a true result counts
// as progress. The candidates stay within the kernel's limits, because removal keeps the
// delimiters in order and columns only change to 0 or 1.
class shrinker : shrink_steps<kernel_call> {
public:
    shrinker(const kernel_call& call, const same_failure& fails, shrink_budget& budget)
        : shrink_steps(call, fails, budget, same_call) {}

    // Runs the steps until none helps; false when a limit stopped it.
    bool run() {
        // Large removals come first, so that the later steps, which try values one by one, have
        // fewer left to try.
        return repeat(*this, {&shrinker::remove_rows, &shrinker::remove_non_zeros, &shrinker::zero_the_rest,
                              &shrinker::simplify_values});
    }

    const kernel_call& best() const { return best_; }

private:
    std::int32_t non_zeros() const { return spmv_n(best_.values); }

    // Non-zeros first..first+count-1 taken out: those after them move down, the rows shrink.
    static kernel_call without(const kernel_call& call, std::int32_t first, std::int32_t count) {
        kernel_call c = call;
        for (const char* port : {"val", "cols"}) {
            const auto values = c.values[port];
            auto begin = values.begin() + first;
            // Moves the removed entries to the end of the port, where the fill then clears them,
            // so the port keeps its length.
            std::rotate(begin, begin + count, values.end());
            std::fill(values.end() - count, values.end(), 0);
        }
        // Each delimiter drops by the number of removed entries that lay before it. Taking out 2
        // entries from index 1 on turns delimiters 0, 2, 5 into 0, 1, 3: the clamp yields 0, 1 and
        // 2.
        for (std::int32_t& d : c.values["row_delimiters"]) d -= std::clamp(d - first, 0, count);
        return c;
    }

    // Each non-empty row's non-zeros at once, the last row first.
    bool remove_rows() {
        bool changed = false;
        // Removing a row moves only the entries after it, so going backwards leaves the rows still
        // to visit where they were.
        for (std::int32_t row = N - 1; row >= 0 && !stopped_; --row) {
            const auto rows = best_.values["row_delimiters"];
            const std::int32_t first = rows[static_cast<std::size_t>(row)];
            const std::int32_t count = rows[static_cast<std::size_t>(row) + 1] - first;
            // accept() stands before the ||, otherwise it would no longer run once changed is
            // true.
            if (count > 0) changed = accept(without(best_, first, count)) || changed;
        }
        return changed;
    }

    // Tries to remove runs of non-zeros, which may span rows, in ever smaller chunks: 10 non-zeros
    // give chunks of 5, 2 and 1. With no non-zeros the chunk is 1, first starts at -1 and nothing
    // is tried.
    bool remove_non_zeros() {
        bool changed = false;
        for (std::int32_t chunk = std::max(non_zeros() / 2, 1); chunk >= 1 && !stopped_; chunk /= 2) {
            for (std::int32_t first = non_zeros() - chunk; first >= 0 && !stopped_;) {
                changed = accept(without(best_, first, chunk)) || changed;
                // Steps towards the front. A remainder shorter than the chunk is skipped at this
                // size: 5 non-zeros in chunks of 2 try indexes 3 and 1, leaving entry 0 to the
                // chunk of 1.
                first = std::min(first - chunk, non_zeros() - chunk);
            }
        }
        return changed;
    }

    // The entries past the last non-zero, and the vector's words that no non-zero names, set to 0.
    bool zero_the_rest() {
        kernel_call c = best_;
        const auto used = static_cast<std::size_t>(non_zeros());
        for (const char* port : {"val", "cols"}) {
            const auto values = c.values[port];
            std::fill(values.begin() + static_cast<std::ptrdiff_t>(used), values.end(), 0);
        }
        // Only columns of entries in use count; the others do not affect any row's sum.
        std::vector<bool> named(static_cast<std::size_t>(N));
        for (std::size_t j = 0; j < used; ++j) named[static_cast<std::size_t>(c.values["cols"][j])] = true;
        const auto vec = c.values["vec"];
        for (std::size_t i = 0; i < vec.size(); ++i) {
            if (!named[i]) vec[i] = 0;
        }
        // An unchanged copy is not offered: accepting it would report progress where there is
        // none, and the steps are repeated as long as one helps.
        return !(c.values == best_.values) && accept(c);
    }

    // Each value toward 0, then 1: the non-zeros' val and column, and the vector's words.
    bool simplify_values() {
        bool changed = false;
        // Lowers one value of best_. A 7 is tried as 0, then as 1, and stays 7 if both are
        // refused; a 1 is tried only as 0. A 0 is never raised to 1, so repeated passes cannot go
        // back and forth.
        const auto simplify = [&](const char* port, std::size_t at) {
            for (const std::int32_t simpler : {0, 1}) {
                const std::int32_t now = best_.values[port][at];
                if (now == 0 || now == simpler) return;
                kernel_call c = best_;
                c.values[port][at] = simpler;
                if (accept(c)) {
                    changed = true;
                    return;
                }
            }
        };
        // Changing val or cols leaves the delimiters alone, so the number of non-zeros holds
        // throughout this loop.
        for (std::size_t j = 0; j < static_cast<std::size_t>(non_zeros()) && !stopped_; ++j) {
            simplify("val", j);
            simplify("cols", j);
        }
        for (std::size_t i = 0; i < static_cast<std::size_t>(N) && !stopped_; ++i) {
            if (best_.values["vec"][i] != 0) simplify("vec", i);
        }
        return changed;
    }

};

// The second member is false when a limit ended the search early; the call returned is then the
// best one reached so far.
shrunk_call spmv_shrink(const kernel_call& failing, const same_failure& fails, shrink_budget& budget) {
    shrinker s(failing, fails, budget);
    const bool finished = s.run();
    return {s.best(), finished};
}

constexpr stimulus_column COLUMNS[] = {{"val", "val"}, {"cols", "cols (column)"}};

}  // namespace

// Ties the functions above to the words used in reports: progress is counted on val in non-zeros
// by spmv_n(), and differences are told on out by row. Built on the first call, which also builds
// spmv_support() if needed.
const kernel_terms& spmv_terms() {
    static const kernel_terms terms{spmv_support(), "val",   "non-zero", spmv_n, spmv_differences,
                                    spmv_shrink,    "out",   "row",      COLUMNS};
    return terms;
}
