/*
 * Completes the terms a kernel brings of its own, and varies how its outputs are compared.
 * terms_for() takes each field from the kernel's own terms where set, else derives it from the
 * declaration or uses the generic functions, and caches the result by the addresses of its two
 * arguments. parse_compare_override() turns one PORT=RULE text into an override or throws a usage
 * failure; compared_by() then applies such overrides to a copy, leaving the shared terms as they
 * were. Both caches are guarded by a mutex and drop nothing, so the references handed out stay
 * good while the program runs.
 */
#include "cosim/terms/kernel_terms.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "cosim/terms/generic_terms.h"
#include "recording/failure.h"

namespace {

// A kernel's terms with the words and columns derived for it, which they point into.
struct held_terms {
    // own may be null, for a kernel without terms. The object has to stay where it is built,
    // because terms may view the characters of chart_item and the elements of columns.
    held_terms(const kernel_support& kernel, const kernel_terms* own);

    std::string chart_item;
    std::vector<stimulus_column> columns;
    kernel_terms terms;
};

// The first port of the kernel that matches, or nullptr.
template <class Matches>
const kernel_port* first_port(const kernel_declaration& kernel, Matches matches) {
    for (const kernel_port& p : kernel.ports) {
        if (matches(p)) return &p;
    }
    return nullptr;
}

held_terms::held_terms(const kernel_support& kernel, const kernel_terms* own)
    : terms{kernel, {}, {}, nullptr, nullptr, nullptr, {}, {}, {}, nullptr} {
    const kernel_declaration& d = kernel.declaration;
    const auto read_array = [](const kernel_port& p) { return p.read() && p.shape == port_shape::array; };
    // Charted as bars: a written array, of any type.
    const auto written_array = [](const kernel_port& p) { return p.written() && p.shape == port_shape::array; };
    const auto array = [](const kernel_port& p) { return p.shape == port_shape::array; };
    const kernel_port* progress = first_port(d, read_array);
    // A kernel that reads no array falls back to its first array of whatever direction; with no
    // array at all, progress_port ends up empty unless own names one.
    if (progress == nullptr) progress = first_port(d, array);
    const kernel_port* charted = first_port(d, written_array);
    if (charted != nullptr) chart_item = std::string(charted->name) + " element";
    for (const kernel_port& p : d.ports) {
        if (read_array(p)) columns.push_back({p.name, p.name});
    }
    // With every field empty or null, this lets a null own take the same path below as terms that
    // leave everything out.
    const kernel_terms none{kernel, {}, {}, nullptr, nullptr, nullptr, {}, {}, {}, nullptr};
    const kernel_terms& mine = own != nullptr ? *own : none;
    terms.progress_port = !mine.progress_port.empty() ? mine.progress_port
                          : progress != nullptr       ? progress->name
                                                      : std::string_view();
    terms.item = !mine.item.empty() ? mine.item : "element";
    terms.n_of = mine.n_of != nullptr ? mine.n_of : generic_n;
    // A kernel's own n is its one measure unless it says otherwise.
    terms.measures = mine.measures != nullptr ? mine.measures
                     : mine.n_of != nullptr   ? nullptr
                                              : generic_measures;
    terms.differences = mine.differences != nullptr ? mine.differences : generic_differences;
    terms.shrink = mine.shrink != nullptr ? mine.shrink : generic_shrink;
    terms.chart_port = !mine.chart_port.empty() ? mine.chart_port
                       : charted != nullptr     ? charted->name
                                                : std::string_view();
    terms.chart_item = !mine.chart_item.empty() ? mine.chart_item : std::string_view(chart_item);
    // The span is taken only now that columns is full: a later push_back could move the elements
    // and leave it dangling.
    terms.columns = !mine.columns.empty() ? mine.columns : std::span<const stimulus_column>(columns);
}

}  // namespace

const kernel_terms& terms_for(const kernel_support& kernel, const kernel_terms* own) {
    static std::mutex lock;
    static std::map<std::pair<const kernel_support*, const kernel_terms*>, std::unique_ptr<held_terms>> held;
    const std::lock_guard<std::mutex> locked(lock);
    // A first request finds a null entry here and fills it under the lock, so two threads asking
    // at once share one object. Should the construction throw, the entry stays null and the next
    // request tries again.
    std::unique_ptr<held_terms>& entry = held[{&kernel, own}];
    if (!entry) entry = std::make_unique<held_terms>(kernel, own);
    return entry->terms;
}

namespace {

// The amount of a rule, the whole text after its ':': a whole number for ulp, a finite number of
// 0 or more for abs and rel; empty for anything else.
std::optional<double> amount_of(std::string_view text, bool whole) {
    const std::string t(text);
    // strtod alone would also take leading spaces, "inf", "nan" and hexadecimal, so the characters
    // are checked first. "1e3" passes for abs as 1000 but not for ulp, which takes digits only.
    if (t.empty() || t.find_first_not_of(whole ? "0123456789" : "0123456789.eE+-") != std::string::npos) {
        return std::nullopt;
    }
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // look like a failure.
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(t.c_str(), &end);
    // The end check refuses text that strtod reads only in part: "1e" stops after the 1. "1e999"
    // overflows and is refused through errno. A whole amount may go up to 2^53, as far as a double
    // holds every whole number exactly.
    if (end != t.c_str() + t.size() || errno != 0 || !std::isfinite(value) || value < 0 ||
        (whole && value > 0x1p53)) {
        return std::nullopt;
    }
    return value;
}

// A kernel's declaration and support, copied but for some outputs' rules, and its terms over them.
struct compared_terms {
    // The members are initialised in the order they are declared, and each builds on an earlier
    // one: support on declaration, terms on support. The views copied out of from still point
    // where they did, so what they view must outlive this object.
    compared_terms(const kernel_terms& from, std::span<const compare_override> overrides)
        : ports(from.kernel.declaration.ports.begin(), from.kernel.declaration.ports.end()),
          declaration(from.kernel.declaration),
          support{declaration,          from.kernel.classes,  from.kernel.suite_calls,
                  from.kernel.fill_stimulus, from.kernel.coverage, from.kernel.default_test_case},
          terms{support,       from.progress_port, from.item,       from.n_of,    from.differences,
                from.shrink,   from.chart_port,    from.chart_item, from.columns, from.measures} {
        // Overrides apply in order, so the last one for a port wins; one whose name matches no
        // port changes nothing.
        for (const compare_override& o : overrides) {
            for (kernel_port& p : ports) {
                if (p.name == o.port) p.compare = o.rule;
            }
        }
        // Until this line the copied declaration still has the original ports, without the
        // overrides.
        declaration.ports = ports;
    }

    std::vector<kernel_port> ports;
    kernel_declaration declaration;
    kernel_support support;  // of declaration
    kernel_terms terms;
};

}  // namespace

compare_override parse_compare_override(const kernel_declaration& kernel, std::string_view text) {
    const std::string rules = "exact, ulp:N, abs:X or rel:X";
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        throw failure(failure_kind::usage,
                      "expected PORT=RULE (RULE " + rules + "), not '" + std::string(text) + "'");
    }
    const std::string_view name = text.substr(0, equals), rule = text.substr(equals + 1);
    const kernel_port* port = kernel.port_named(name);
    if (port == nullptr || !port->written()) {
        std::string outputs;
        for (const kernel_port& p : kernel.ports) {
            if (p.written()) outputs += (outputs.empty() ? "" : ", ") + std::string(p.name);
        }
        throw failure(failure_kind::usage, "'" + std::string(name) + "' is no output of " +
                                               std::string(kernel.name) + " (its outputs: " + outputs + ")");
    }
    compare_override out{std::string(name), {}};
    const std::size_t colon = rule.find(':');
    // For "out=abs:0.5" the kind is "abs" and the amount 0.5. Without a colon substr takes the
    // whole rule, so a bare "ulp" has a known kind but no amount and is refused below.
    const std::string_view kind = rule.substr(0, colon);
    const std::optional<double> amount =
        colon == std::string_view::npos ? std::nullopt : amount_of(rule.substr(colon + 1), kind == "ulp");
    // Tested before the type check, so that "exact" is accepted for an integer output too.
    // "exact:1" does not match here and fails as an unknown kind.
    if (rule == "exact") {
        return out;
    }
    if ((kind != "ulp" && kind != "abs" && kind != "rel") || !amount) {
        throw failure(failure_kind::usage, "'" + std::string(text) + "': RULE is " + rules +
                                               " (N a whole number, X a number of 0 or more)");
    }
    if (!is_floating(port->type)) {
        throw failure(failure_kind::usage, std::string(name) + " holds " + std::string(type_name(port->type)) +
                                               " values, which compare exactly: a tolerance is for float and "
                                               "double outputs");
    }
    out.rule = {kind == "ulp" ? compare_kind::ulp : kind == "abs" ? compare_kind::abs : compare_kind::rel, *amount};
    return out;
}

// Without overrides the caller gets back the very object it passed in. Otherwise each call builds
// and keeps a new copy, even for equal overrides, so the result is better held on to than asked
// for repeatedly.
const kernel_terms& compared_by(const kernel_terms& terms, std::span<const compare_override> overrides) {
    if (overrides.empty()) return terms;
    static std::mutex lock;
    static std::deque<std::unique_ptr<compared_terms>> held;
    const std::lock_guard<std::mutex> locked(lock);
    held.push_back(std::make_unique<compared_terms>(terms, overrides));
    return held.back()->terms;
}
