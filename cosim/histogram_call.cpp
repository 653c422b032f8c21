/*
 * Carries histogram calls between fixed arrays and the calls layer, which holds values by port
 * name. Reading fills one scratch call and copies it out array by array; writing goes the other
 * way, through one set of values reused for each append. The copies check no lengths, so both
 * sides must have the sizes of the same histogram_declaration().
 */
#include "cosim/histogram_call.h"

#include <algorithm>

// A port of any other name gets n, as a span of one; the spans view this call and live no longer
// than it.
std::span<const std::int32_t> histogram_call::values_of(const port& p) const {
    if (p.name == "feature") return feature;
    if (p.name == "weight") return weight;
    if (p.name == "hist") return hist;
    return std::span(&n, 1);
}

kernel_call to_kernel_call(const histogram_call& call) {
    kernel_call out(histogram_declaration());
    out.number = call.number;
    std::copy(call.feature.begin(), call.feature.end(), out.values["feature"].begin());
    std::copy(call.weight.begin(), call.weight.end(), out.values["weight"].begin());
    std::copy(call.hist.begin(), call.hist.end(), out.values["hist"].begin());
    out.values["n"][0] = call.n;
    return out;
}

std::optional<failure> limits_problem(const histogram_call& call, const std::string& directory) {
    return limits_problem(to_kernel_call(call), directory);
}

histogram_inputs::histogram_inputs(std::string directory)
    : inputs_(histogram_declaration(), std::move(directory)), scratch_(histogram_declaration()) {}

bool histogram_inputs::next(histogram_call& out) {
    // out is left as it was when no call comes.
    if (!inputs_.next(scratch_)) {
        return false;
    }
    out.number = scratch_.number;
    const kernel_values& v = scratch_.values;
    std::copy(v["feature"].begin(), v["feature"].end(), out.feature.begin());
    std::copy(v["weight"].begin(), v["weight"].end(), out.weight.begin());
    std::copy(v["hist"].begin(), v["hist"].end(), out.hist.begin());
    out.n = v["n"][0];
    return true;
}

histogram_outputs::histogram_outputs(const std::string& directory)
    : outputs_(histogram_declaration(), directory), values_(histogram_declaration()) {}

void histogram_outputs::append(std::int32_t number, std::span<const std::int32_t> hist, std::int32_t end) {
    std::copy(hist.begin(), hist.end(), values_["hist"].begin());
    values_.result = end;
    outputs_.append(number, values_);
}
