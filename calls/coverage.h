#pragma once
// Functional coverage of recorded kernel calls, measured with the kernel's own points
// (kernel_support::coverage), and shown as a table or as JSON.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "calls/recorded_calls.h"
#include "kernels/kernel_support.h"

// What a recording's calls hit: how many calls, and every point of the kernel with its hits.
struct measured_coverage {
    std::uint64_t calls = 0;
    std::vector<coverage_point> points;
};

// The coverage of a kernel's recorded inputs in directory (its input files). Throws the reader's
// failure on files that replay would refuse, a limits failure on a call outside the kernel's
// limits, and a malformed one on no call at all.
measured_coverage measure_coverage(const kernel_support& kernel, const std::string& directory);

// The points whose goal is not met, in table order.
std::vector<coverage_point> missing_points(const std::vector<coverage_point>& points);

// A table for a person: a header line, then one line per point (name, hits, goal, "yes" or "no").
std::string coverage_table(const std::vector<coverage_point>& points);

// {"calls": N, "points": [{"name": ..., "hits": N, "goal": N, "covered": true}, ...]} and a line feed.
std::string coverage_json(std::uint64_t calls, const std::vector<coverage_point>& points);
