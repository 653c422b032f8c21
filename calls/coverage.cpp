#include "calls/coverage.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

measured_coverage measure_coverage(const kernel_support& kernel, const std::string& directory) {
    recorded_inputs inputs(kernel.declaration, directory);
    const std::unique_ptr<kernel_coverage> counter = kernel.coverage();
    std::uint64_t calls = 0;
    kernel_call call(kernel.declaration);
    while (inputs.next(call)) {
        if (const auto problem = limits_problem(call, directory)) {
            throw *problem;
        }
        counter->add(call.values);
        ++calls;
    }
    if (inputs.problem()) {
        throw *inputs.problem();
    }
    if (calls == 0) {
        throw failure(failure_kind::malformed, "nothing to measure: " + directory + " holds no transaction");
    }
    return {calls, counter->points()};
}

std::vector<coverage_point> missing_points(const std::vector<coverage_point>& points) {
    std::vector<coverage_point> missing;
    std::copy_if(points.begin(), points.end(), std::back_inserter(missing),
                 [](const coverage_point& p) { return !p.covered(); });
    return missing;
}

std::string coverage_table(const std::vector<coverage_point>& points) {
    std::string text;
    char line[128];
    std::snprintf(line, sizeof line, "%-26s %10s %6s  %s\n", "point", "hits", "goal", "covered");
    text += line;
    for (const coverage_point& p : points) {
        std::snprintf(line, sizeof line, "%-26.*s %10llu %6llu  %s\n", static_cast<int>(p.name.size()),
                      p.name.data(), static_cast<unsigned long long>(p.hits),
                      static_cast<unsigned long long>(p.goal), p.covered() ? "yes" : "no");
        text += line;
    }
    return text;
}

std::string coverage_json(std::uint64_t calls, const std::vector<coverage_point>& points) {
    std::string text = "{\"calls\": " + std::to_string(calls) + ", \"points\": [";
    for (std::size_t k = 0; k < points.size(); ++k) {
        const coverage_point& p = points[k];
        text += std::string(k ? ", " : "") + "{\"name\": \"" + std::string(p.name) +
                "\", \"hits\": " + std::to_string(p.hits) + ", \"goal\": " + std::to_string(p.goal) +
                ", \"covered\": " + (p.covered() ? "true" : "false") + "}";
    }
    return text + "]}\n";
}
