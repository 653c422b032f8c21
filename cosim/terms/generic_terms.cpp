#include "cosim/terms/generic_terms.h"

#include <algorithm>
#include <optional>

#include "calls/text.h"

namespace {

bool is_read_scalar(const kernel_port& p) {
    return p.read() && p.shape == port_shape::scalar;
}

// A read int32 scalar, which may count the items of the work (the n of histogram).
bool is_read_count(const kernel_port& p) {
    return is_read_scalar(p) && p.type == element_type::int32;
}

// The word of the value 1 of the type.
std::uint64_t one_word(element_type type) {
    return type == element_type::float32 ? word_of(1.0f) : type == element_type::float64 ? word_of(1.0) : 1;
}

bool is_read_array(const kernel_port& p) {
    return p.read() && p.shape == port_shape::array;
}

// The items of a read array that a read scalar may count, and the values of each: its elements
// for one of one dimension, its rows (its outermost index) for one of several.
struct array_items {
    std::size_t count;
    std::size_t width;
};

array_items items_of(const kernel_port& p) {
    if (dimension_count(p.dimensions) > 1) {
        return {p.dimensions[0], p.length / p.dimensions[0]};
    }
    return {p.length, 1};
}

// The inputs at element index of an output of those dimensions (none for one of one dimension):
// each read array of its shape at that element, and every read scalar.
std::string inputs_at(const kernel_values& values, std::optional<std::size_t> index,
                      const array_dimensions& dimensions = {}) {
    std::vector<std::string> inputs;
    const kernel_declaration& kernel = values.kernel();
    for (std::size_t k = 0; k < kernel.ports.size(); ++k) {
        const kernel_port& p = kernel.ports[k];
        const port_view v = values.view(k);
        if (is_read_scalar(p)) {
            inputs.push_back(std::string(p.name) + " = " + show_element(p.type, v.word(0)));
        } else if (is_read_array(p) && index && *index < v.size && p.dimensions == dimensions) {
            inputs.push_back(element_name(p, *index) + " = " + show_element(p.type, v.word(*index)));
        }
    }
    if (inputs.empty()) return "";
    std::string text = "; inputs ";
    for (std::size_t i = 0; i < inputs.size(); ++i) text += (i ? ", " : "") + inputs[i];
    return text;
}

kernel_call same_call(const kernel_call& call) {
    return call;
}

class shrinker : shrink_steps<kernel_call> {
public:
    shrinker(const kernel_call& call, const same_failure& fails, shrink_budget& budget)
        : shrink_steps(call, fails, budget, same_call), kernel_(call.values.kernel()) {}

    // Runs the steps until none helps; false when a limit stopped it.
    bool run() {
        return repeat(*this, {&shrinker::shorten, &shrinker::drop_items, &shrinker::zero_elements,
                              &shrinker::simplify_elements});
    }

    const kernel_call& best() const { return best_; }

private:
    // Accepts candidate as shrink_steps does, never trying one outside the kernel's limits.
    bool try_call(const kernel_call& candidate) {
        if (kernel_.limits != nullptr && kernel_.limits(candidate.values)) return false;
        return accept(candidate);
    }

    // Each read scalar towards 0, as far as it still fails.
    bool shorten() {
        bool changed = false;
        for (std::size_t k = 0; k < kernel_.ports.size() && !stopped_; ++k) {
            if (!is_read_count(kernel_.ports[k])) continue;
            for (bool moved = true; moved && !stopped_;) {
                moved = false;
                const std::int32_t now = best_.values.at(k)[0];
                const std::int32_t one_less = now > 0 ? now - 1 : now + 1;
                const std::int32_t candidates[] = {0, now / 2, one_less};
                for (std::size_t at = 0; at < 3 && now != 0; ++at) {
                    const std::int32_t shorter = candidates[at];
                    if (std::find(candidates, candidates + at, shorter) != candidates + at) continue;
                    kernel_call c = best_;
                    c.values.at(k)[0] = shorter;
                    if (try_call(c)) {
                        moved = changed = true;
                        break;
                    }
                }
            }
        }
        return changed;
    }

    // Items first..first+count-1 taken out of the work that the read scalar at port k bounds:
    // each read array of at least as many items as the scalar's value (elements, or rows of one of
    // several dimensions) loses them, the items after them moving down (0 coming in at the end),
    // and the scalar counts count fewer.
    kernel_call without(std::size_t k, std::int32_t first, std::int32_t count) const {
        kernel_call c = best_;
        const auto items = static_cast<std::size_t>(c.values.at(k)[0]);
        for (std::size_t a = 0; a < kernel_.ports.size(); ++a) {
            const array_items each = items_of(kernel_.ports[a]);
            if (!is_read_array(kernel_.ports[a]) || each.count < items) continue;
            const port_view before = best_.values.view(a);
            const std::size_t from = static_cast<std::size_t>(first) * each.width,
                              taken = static_cast<std::size_t>(count) * each.width;
            for (std::size_t i = from; i < before.size; ++i) {
                c.values.set_word(a, i, i + taken < before.size ? before.word(i + taken) : 0);
            }
        }
        c.values.at(k)[0] -= count;
        return c;
    }

    // Runs of items taken out where a read scalar bounds the work (halves, quarters ... single
    // ones, the last run first), as long as some read array holds that many items.
    bool drop_items() {
        bool changed = false;
        for (std::size_t k = 0; k < kernel_.ports.size() && !stopped_; ++k) {
            if (!is_read_count(kernel_.ports[k])) continue;
            const auto items = [&] { return best_.values.at(k)[0]; };
            const auto indexed = [&] {
                for (std::size_t a = 0; a < kernel_.ports.size(); ++a) {
                    if (is_read_array(kernel_.ports[a]) &&
                        items_of(kernel_.ports[a]).count >= static_cast<std::size_t>(std::max(items(), 0))) {
                        return true;
                    }
                }
                return false;
            };
            if (items() < 2 || !indexed()) continue;
            for (std::int32_t chunk = items() / 2; chunk >= 1 && !stopped_; chunk /= 2) {
                // The items after a run taken out were tried already: go on before it.
                for (std::int32_t first = items() - chunk; first >= 0 && !stopped_;) {
                    changed = try_call(without(k, first, chunk)) || changed;
                    first = std::min(first - chunk, items() - chunk);
                }
            }
        }
        return changed;
    }

    // Each read array's elements set to 0, the whole array first, then halves, quarters ... to
    // one element, the last chunk first.
    bool zero_elements() {
        bool changed = false;
        for (std::size_t k = 0; k < kernel_.ports.size() && !stopped_; ++k) {
            if (!is_read_array(kernel_.ports[k])) continue;
            const std::size_t length = kernel_.ports[k].length;
            for (std::size_t chunk = length; length > 0 && chunk >= 1 && !stopped_; chunk /= 2) {
                for (std::size_t first = (length - 1) / chunk * chunk;; first -= chunk) {
                    const port_view values = best_.values.view(k);
                    const std::size_t end = std::min(first + chunk, length);
                    bool non_zero = false;
                    for (std::size_t i = first; i < end && !non_zero; ++i) non_zero = values.word(i) != 0;
                    if (non_zero) {
                        kernel_call c = best_;
                        for (std::size_t i = first; i < end; ++i) c.values.set_word(k, i, 0);
                        changed = try_call(c) || changed;
                    }
                    if (first == 0 || stopped_) break;
                }
            }
        }
        return changed;
    }

    // Each non-zero element of each read array to 1, else (for int32) halved.
    bool simplify_elements() {
        bool changed = false;
        for (std::size_t k = 0; k < kernel_.ports.size() && !stopped_; ++k) {
            if (!is_read_array(kernel_.ports[k])) continue;
            const element_type type = kernel_.ports[k].type;
            if (type != element_type::int32) {
                const std::uint64_t one = one_word(type);
                for (std::size_t i = 0; i < kernel_.ports[k].length && !stopped_; ++i) {
                    const std::uint64_t now = best_.values.view(k).word(i);
                    if (now == 0 || now == one) continue;
                    kernel_call c = best_;
                    c.values.set_word(k, i, one);
                    changed = try_call(c) || changed;
                }
                continue;
            }
            for (std::size_t i = 0; i < best_.values.at(k).size() && !stopped_; ++i) {
                const std::int32_t now = best_.values.at(k)[i];
                for (const std::int32_t simpler : {1, now / 2}) {
                    if (now == 0 || now == 1 || simpler == now || simpler == 0 ||
                        (simpler == now / 2 && now / 2 == 1)) {
                        continue;
                    }
                    kernel_call c = best_;
                    c.values.at(k)[i] = simpler;
                    if (try_call(c)) {
                        changed = true;
                        break;
                    }
                }
            }
        }
        return changed;
    }

    const kernel_declaration& kernel_;
};

}  // namespace

std::int32_t generic_n(const kernel_values& call) {
    const kernel_declaration& kernel = call.kernel();
    std::size_t longest = 0;
    for (std::size_t k = 0; k < kernel.ports.size(); ++k) {
        if (is_read_count(kernel.ports[k])) return call.at(k)[0];
        if (is_read_array(kernel.ports[k])) longest = std::max(longest, kernel.ports[k].length);
    }
    return static_cast<std::int32_t>(longest);
}

std::vector<call_measure> generic_measures(const kernel_values& call) {
    std::vector<call_measure> scalars, arrays;
    const kernel_declaration& kernel = call.kernel();
    for (std::size_t k = 0; k < kernel.ports.size(); ++k) {
        const kernel_port& p = kernel.ports[k];
        const port_view v = call.view(k);
        if (is_read_scalar(p) && !is_floating(p.type)) {
            const std::uint64_t word = v.word(0);
            scalars.push_back({std::string(p.name), static_cast<std::int64_t>(word),
                               std::string(p.name) + " = " + show_element(p.type, word)});
        } else if (is_read_array(p)) {
            std::uint64_t non_zero = 0;
            for (std::size_t i = 0; i < v.size; ++i) non_zero += v.word(i) != 0 ? 1 : 0;
            arrays.push_back({std::string(p.name), static_cast<std::int64_t>(non_zero),
                              std::string(p.name) + " with " + plural(non_zero, "non-zero value")});
        }
    }
    scalars.insert(scalars.end(), arrays.begin(), arrays.end());
    return scalars;
}

std::vector<std::string> generic_differences(const kernel_call& call, const kernel_values& expected,
                                             const kernel_values& actual, write_cycles writes) {
    std::vector<std::string> lines;
    const kernel_declaration& kernel = expected.kernel();
    const std::string transaction = "transaction " + std::to_string(call.number) + ", ";
    for (std::size_t k = 0; k < kernel.ports.size(); ++k) {
        const kernel_port& p = kernel.ports[k];
        if (!p.written()) continue;
        const port_view e = expected.view(k), a = actual.view(k);
        for (std::size_t i = 0; i < e.size && i < a.size; ++i) {
            const std::uint64_t ew = e.word(i), aw = a.word(i);
            if (p.type == element_type::int32 ? ew == aw : values_match(p.type, p.compare, ew, aw)) continue;
            const bool array = p.shape == port_shape::array;
            const std::uint64_t written =
                k < writes.size() && i < writes[k].size() ? writes[k][i] : UINT64_MAX;
            // An int32 value as the harness has always named it; another type's in its type.
            const std::string values =
                p.type == element_type::int32
                    ? "expected " + show_value(static_cast<std::int32_t>(ew)) + ", actual " +
                          show_value(static_cast<std::int32_t>(aw))
                    : difference_text(p.type, p.compare, ew, aw);
            // A scalar output is the circuit's port at done, of no memory's writes.
            const std::string when = !array ? ""
                                     : written == UINT64_MAX
                                         ? "; never written"
                                         : "; last written in cycle " + std::to_string(written);
            lines.push_back(transaction + element_name(p, i) + ": " + values +
                            inputs_at(call.values, array ? std::optional(i) : std::nullopt, p.dimensions) +
                            when);
        }
    }
    const element_type result_type = kernel.result.type;
    const std::uint64_t er = expected.result_view().word(0), ar = actual.result_view().word(0);
    if (kernel.returns_value() && !values_match(result_type, {}, er, ar)) {
        const std::string values = result_type == element_type::int32
                                       ? "expected " + show_value(static_cast<std::int32_t>(er)) +
                                             ", actual " + show_value(static_cast<std::int32_t>(ar))
                                       : difference_text(result_type, {}, er, ar);
        lines.push_back(transaction + std::string(kernel.result) + ": " + values +
                        inputs_at(call.values, std::nullopt));
    }
    return lines;
}

shrunk_call generic_shrink(const kernel_call& failing, const same_failure& fails, shrink_budget& budget) {
    shrinker s(failing, fails, budget);
    const bool finished = s.run();
    return {s.best(), finished};
}
