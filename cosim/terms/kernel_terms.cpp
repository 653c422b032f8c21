#include "cosim/terms/kernel_terms.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "cosim/terms/generic_terms.h"

namespace {

// A kernel's terms with the words and columns derived for it, which they point into.
struct held_terms {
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
    // Charted as bars of integers: a written int32 array.
    const auto written_array = [](const kernel_port& p) {
        return p.written() && p.shape == port_shape::array && p.type == element_type::int32;
    };
    const auto array = [](const kernel_port& p) { return p.shape == port_shape::array; };
    const kernel_port* progress = first_port(d, read_array);
    if (progress == nullptr) progress = first_port(d, array);
    const kernel_port* charted = first_port(d, written_array);
    if (charted != nullptr) chart_item = std::string(charted->name) + " element";
    for (const kernel_port& p : d.ports) {
        if (read_array(p)) columns.push_back({p.name, p.name});
    }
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
    terms.columns = !mine.columns.empty() ? mine.columns : std::span<const stimulus_column>(columns);
}

}  // namespace

const kernel_terms& terms_for(const kernel_support& kernel, const kernel_terms* own) {
    static std::mutex lock;
    static std::map<std::pair<const kernel_support*, const kernel_terms*>, std::unique_ptr<held_terms>> held;
    const std::lock_guard<std::mutex> locked(lock);
    std::unique_ptr<held_terms>& entry = held[{&kernel, own}];
    if (!entry) entry = std::make_unique<held_terms>(kernel, own);
    return entry->terms;
}
