#include "calls/coverage.h"

#include <cstdio>

#include "vectors/commands.h"

namespace {

constexpr const char* COVERAGE_USAGE = R"(usage: vectors coverage INPUT_DIR [--json]

Counts, over every call recorded in INPUT_DIR (input_feature.dat, input_weight.dat,
input_hist.dat and input_n.dat, read as replay reads them) and every sample below n, the
coverage points of the kernel: sizes of n, repeats of a bin at each distance, bins named, extreme
weights, wrapping sums, bins starting at the extremes, samples past n, and how calls follow one
another. Prints a table of the points (hits, goal, covered), or with --json an object
{"calls": N, "points": [{"name", "hits", "goal", "covered"}, ...]}.

Exit status: 0 every goal met, 1 some goal not met (they are listed), 2 trouble (files that
cannot be read, are malformed or disagree, a call outside the kernel's limits).
)";

}  // namespace

int coverage_command(const std::string& input_dir, bool json) {
    coverage_counter counter;
    try {
        counter = measure_coverage(input_dir);
    } catch (const failure& f) {
        std::fprintf(stderr, "vectors: %s\n", f.what());
        return TROUBLE;
    }
    const std::vector<coverage_point> points = counter.points();
    const std::vector<coverage_point> missing = missing_points(points);
    if (json) {
        std::fputs(coverage_json(counter.calls(), points).c_str(), stdout);
        return missing.empty() ? SAME : DIFFERENT;
    }
    std::printf("coverage of %s: %s\n", input_dir.c_str(), plural(counter.calls(), "call").c_str());
    std::fputs(coverage_table(points).c_str(), stdout);
    if (missing.empty()) {
        std::printf("coverage: every goal met\n");
        return SAME;
    }
    std::string names;
    for (const coverage_point& p : missing) {
        names += (names.empty() ? "" : ", ") + std::string(p.name);
    }
    std::printf("coverage: %s below the goal: %s\n", plural(missing.size(), "point").c_str(), names.c_str());
    return DIFFERENT;
}

int run_coverage(const arguments& args) {
    if (help_requested(args, COVERAGE_USAGE)) return SAME;
    std::string input;
    bool json = false;
    for (const std::string& a : args) {
        if (a == "--json") {
            json = true;
        } else if (a.rfind("--", 0) == 0) {
            return usage_error("coverage: unknown option " + a, COVERAGE_USAGE);
        } else if (input.empty()) {
            input = a;
        } else {
            return usage_error("coverage takes one input directory", COVERAGE_USAGE);
        }
    }
    if (input.empty()) {
        return usage_error("coverage takes one input directory", COVERAGE_USAGE);
    }
    return coverage_command(input, json);
}
