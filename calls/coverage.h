#pragma once
// Functional coverage of recorded kernel calls, in the kernel's terms: which sizes of n, which
// repeats of a bin at which distance, which weights and wraps a recording's inputs exercise.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "calls/recorded_calls.h"
#include "kernels/histogram/constants.h"

// One coverage point: its name, how often the recording hit it and how often it must.
struct coverage_point {
    std::string_view name;
    std::uint64_t hits = 0;
    std::uint64_t goal = 1;

    // Whether the recording met the goal.
    bool covered() const { return hits >= goal; }
};

// Counts the coverage points over calls given in recording order.
class coverage_counter {
public:
    coverage_counter();

    // Counts one call, which follows the calls added before it.
    void add(const kernel_call& call);

    // The calls counted so far.
    std::uint64_t calls() const { return calls_; }

    // Every point with its hits, in the order of the README's table.
    std::vector<coverage_point> points() const;

private:
    std::uint64_t calls_ = 0;
    std::int32_t previous_n_ = 0;
    std::vector<std::uint64_t> hits_;
    std::vector<bool> bins_named_;
};

// The coverage of the recorded inputs in directory (input_feature.dat, input_weight.dat,
// input_hist.dat, input_n.dat). Throws the reader's failure on files that replay would refuse,
// a limits failure on a call outside the kernel's limits, and a malformed one on no call at all.
coverage_counter measure_coverage(const std::string& directory);

// The points whose goal is not met, in table order.
std::vector<coverage_point> missing_points(const std::vector<coverage_point>& points);

// A table for a person: a header line, then one line per point (name, hits, goal, "yes" or "no").
std::string coverage_table(const std::vector<coverage_point>& points);

// {"calls": N, "points": [{"name": ..., "hits": N, "goal": N, "covered": true}, ...]} and a line feed.
std::string coverage_json(std::uint64_t calls, const std::vector<coverage_point>& points);
