#pragma once
// Functional coverage of recorded kernel calls, measured with the kernel's own points
// (kernel_support::coverage), shown as a table or as JSON, and the smallest suite of the calls
// that keeps it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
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

// The points that a suite of a recording's calls reaches, the calls named by their places in the
// recording (from 0, ascending) and counted in that order. Called from several threads at once.
using suite_measure = std::function<std::vector<coverage_point>(std::span<const std::size_t> calls)>;

// The kernel's points over the given calls (held by the caller for as long as the measure lives),
// each suite counted by a counter of its own.
suite_measure kernel_suite_measure(const kernel_support& kernel, std::span<const kernel_values> calls);

// How a point stands once a call has joined the suite: its hits before and after, and its goal.
struct point_gain {
    std::string name;
    std::uint64_t before = 0;
    std::uint64_t after = 0;
    std::uint64_t goal = 1;
};

// One call of the suite, in the order chosen: its place in the recording, and the points whose
// hits toward their goal it raised (or, where the kernel counts calls in order, lowered).
struct suite_step {
    std::size_t call = 0;
    std::vector<point_gain> changed;
};

// The suite chosen, and what it reaches beside the whole recording.
struct chosen_suite {
    std::vector<suite_step> ranking;       // in the order chosen
    std::vector<std::size_t> calls;        // the same places, ascending: the suite's order
    std::vector<coverage_point> reached;   // by the suite
    std::vector<coverage_point> recorded;  // by every call of the recording
};

// Greedy set cover over the points' goals: adds, one at a time, the call that takes the suite
// (counted in recording order) furthest toward the goals, each point's hits counted up to its
// goal and weighted by 1 / goal (a point met adds 1, whatever its goal), the earlier call on a
// tie; stops when no call adds any. Past the first 32 picks, a call's gain is measured again
// only when it could be the best (lazy greedy: the same picks where gains only fall as the suite
// grows). jobs threads (at least 1) measure the calls; the suite is the same whatever jobs is.
chosen_suite choose_suite(std::size_t call_count, const suite_measure& measure, unsigned jobs);

// The points of `recorded` that `reached` falls short of (hits up to the goal below the
// recording's), in table order: empty when the suite keeps every point.
std::vector<coverage_point> points_lost(const std::vector<coverage_point>& recorded,
                                        const std::vector<coverage_point>& reached);
