// gemm in the harness's terms: a difference is an element of prod with the products of its row of
// m1 and column of m2 that are not zero, and a failing call shrinks by zeroing rows of m1,
// columns of m2 and the k that joins them, then by simpler values.

#include <vector>

#include "calls/text.h"
#include "cosim/terms/generic_terms.h"
#include "kernels/gemm/support.h"
#include "kernels/gemm/terms.h"

namespace {

using gemm_kernel::N;
constexpr auto n = static_cast<std::size_t>(N);

// "; its products m1(3, k) * m2(k, 17) not 0: k = 5 (2 * 1.5), k = 63 (-1 * 4); last written in
// cycle 5021", at most 4 of them named.
std::string products_of(const kernel_values& v, std::size_t i, std::size_t j) {
    const auto m1 = v.typed<double>("m1"), m2 = v.typed<double>("m2");
    std::vector<std::string> named;
    std::size_t more = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const double a = m1[i * n + k], b = m2[k * n + j];
        if (a * b == 0) continue;  // a NaN product is shown
        if (named.size() == 4) {
            ++more;
            continue;
        }
        named.push_back("k = " + std::to_string(k) + " (" + show_element(element_type::float64, word_of(a)) +
                        " * " + show_element(element_type::float64, word_of(b)) + ")");
    }
    const std::string row = "m1(" + std::to_string(i) + ", k) * m2(k, " + std::to_string(j) + ")";
    if (named.empty()) return "; its products " + row + " are all 0";
    std::string text = "; its products " + row + " not 0: ";
    for (std::size_t k = 0; k < named.size(); ++k) text += (k ? ", " : "") + named[k];
    return more == 0 ? text : text + " and " + std::to_string(more) + " more";
}

// "transaction 0, prod(3, 17): expected 12.5 (0x...), actual 12.500000000000002 (0x...) (1 ulp;
// at most 0); its products ...; last written in cycle 5021", by prod's rule.
std::vector<std::string> gemm_differences(const kernel_call& call, const kernel_values& expected,
                                          const kernel_values& actual, write_cycles writes) {
    const std::size_t port = expected.kernel().index_of("prod");
    const kernel_port& p = expected.kernel().ports[port];
    const port_view e = expected.view(port), a = actual.view(port);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < e.size; ++at) {
        if (values_match(p.type, p.compare, e.word(at), a.word(at))) continue;
        const std::uint64_t written = port < writes.size() && at < writes[port].size() ? writes[port][at] : UINT64_MAX;
        lines.push_back("transaction " + std::to_string(call.number) + ", " + element_name(p, at) + ": " +
                        difference_text(p.type, p.compare, e.word(at), a.word(at)) +
                        products_of(call.values, at / n, at % n) +
                        (written == UINT64_MAX ? "; never written" : "; last written in cycle " + std::to_string(written)));
    }
    return lines;
}

kernel_call same_call(const kernel_call& call) {
    return call;
}

// One of the ways a call's values are set to 0 a slice at a time: a row of m1, a column of m2, or
// both m1's column k and m2's row k.
enum class slice { m1_row, m2_column, k };

class shrinker : shrink_steps<kernel_call> {
public:
    shrinker(const kernel_call& call, const same_failure& fails, shrink_budget& budget)
        : shrink_steps(call, fails, budget, same_call) {}

    // Runs the steps until none helps; false when a limit stopped it.
    bool run() { return repeat(*this, {&shrinker::zero_m1_rows, &shrinker::zero_m2_columns, &shrinker::zero_ks, &shrinker::simplify_values}); }

    const kernel_call& best() const { return best_; }

private:
    std::span<double> m1(kernel_call& c) const { return c.values.typed<double>("m1"); }
    std::span<double> m2(kernel_call& c) const { return c.values.typed<double>("m2"); }

    // The elements that slice s at index x covers, as (matrix, position) pairs: 0 for m1, 1 for m2.
    static std::vector<std::pair<int, std::size_t>> elements(slice s, std::size_t x) {
        std::vector<std::pair<int, std::size_t>> out;
        for (std::size_t y = 0; y < n; ++y) {
            if (s == slice::m1_row) out.emplace_back(0, x * n + y);
            if (s == slice::m2_column) out.emplace_back(1, y * n + x);
            if (s == slice::k) {
                out.emplace_back(0, y * n + x);
                out.emplace_back(1, x * n + y);
            }
        }
        return out;
    }

    bool is_zero(slice s, std::size_t x) {
        for (const auto& [matrix, position] : elements(s, x)) {
            if (word_of((matrix == 0 ? m1(best_) : m2(best_))[position]) != 0) return false;
        }
        return true;
    }

    // The slices of kind s that hold a value other than +0 set to +0, all of them first, then in
    // halves of them, quarters ... single ones: a failure that needs one row keeps one row after
    // about 2 log2(N) runs.
    bool zero_slices(slice s) {
        bool changed = false;
        for (std::size_t chunk = n; chunk >= 1 && !stopped_; chunk /= 2) {
            std::vector<std::size_t> left;
            for (std::size_t x = 0; x < n; ++x) {
                if (!is_zero(s, x)) left.push_back(x);
            }
            if (left.empty()) return changed;
            if (chunk > left.size()) continue;
            for (std::size_t first = 0; first < left.size() && !stopped_; first += chunk) {
                kernel_call c = best_;
                for (std::size_t at = first; at < first + chunk && at < left.size(); ++at) {
                    for (const auto& [matrix, position] : elements(s, left[at])) {
                        (matrix == 0 ? m1(c) : m2(c))[position] = 0;
                    }
                }
                changed = accept(c) || changed;
            }
        }
        return changed;
    }

    bool zero_m1_rows() { return zero_slices(slice::m1_row); }
    bool zero_m2_columns() { return zero_slices(slice::m2_column); }
    bool zero_ks() { return zero_slices(slice::k); }

    // Each value that is not +0 to +0, then to 1.
    bool simplify_values() {
        bool changed = false;
        for (int matrix = 0; matrix < 2 && !stopped_; ++matrix) {
            for (std::size_t at = 0; at < GEMM_ELEMENTS && !stopped_; ++at) {
                for (const double simpler : {0.0, 1.0}) {
                    const double now = (matrix == 0 ? m1(best_) : m2(best_))[at];
                    if (word_of(now) == 0 || word_of(now) == word_of(simpler)) break;
                    kernel_call c = best_;
                    (matrix == 0 ? m1(c) : m2(c))[at] = simpler;
                    if (accept(c)) {
                        changed = true;
                        break;
                    }
                }
            }
        }
        return changed;
    }
};

shrunk_call gemm_shrink(const kernel_call& failing, const same_failure& fails, shrink_budget& budget) {
    shrinker s(failing, fails, budget);
    const bool finished = s.run();
    return {s.best(), finished};
}

}  // namespace

const kernel_terms& gemm_terms() {
    static const kernel_terms terms{gemm_support(), {}, {}, nullptr, gemm_differences, gemm_shrink,
                                    {},             {}, {}, generic_measures};
    return terms;
}
