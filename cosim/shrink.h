#pragma once
// Shrinking a failing kernel call: a smaller stimulus that still fails in the same way, so that
// a difference found on a thousand samples can be read on a handful.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "calls/recorded_calls.h"

// What a call leaves on the kernel's two output ports.
struct kernel_outputs {
    std::vector<std::int32_t> hist;  // SAMPLE_COUNT bins
    std::int32_t end = -1;
};

// The C++ kernel's outputs for a call within the kernel's limits (histogram_compute).
kernel_outputs expected_outputs(const kernel_call& call);

// Which output ports differ between two results: the way in which a call fails.
struct differing_ports {
    bool hist = false;
    bool end = false;

    // Whether the call fails at all.
    bool any() const { return hist || end; }
    bool operator==(const differing_ports&) const = default;
};

// The ports on which actual differs from expected.
differing_ports compare_outputs(const kernel_outputs& expected, const kernel_outputs& actual);

// True when a candidate call fails in the same way as the call being shrunk (the same ports
// differ). It runs the circuit on the candidate as a rerun of the repro would: alone, from reset.
using same_failure = std::function<bool(const kernel_call&)>;

// How long shrinking may go on; the candidates come in a fixed order, so within the limits the
// result depends only on the call and on the predicate's answers.
struct shrink_limits {
    std::chrono::milliseconds time = std::chrono::seconds(3);
    std::uint64_t tries = UINT64_MAX;  // predicate runs
};

// The result of shrinking.
struct shrink_outcome {
    kernel_call call;         // the smallest stimulus found that fails in the same way
    std::int32_t original_n;  // n of the call given
    std::uint64_t tries = 0;  // predicate runs made
    bool fails_alone = true;  // false when the call given does not fail alone: returned unchanged
    bool finished = true;     // false when a limit stopped shrinking before no step helped
};

// Shrinks a failing call within the kernel's limits by steps that each keep `fails` true: fewer
// samples (chunks removed, halving down to single samples), samples past n and starting bins set
// to 0, weights toward 0 and 1, bins merged into bins used before them, then the bins renamed 0,
// 1, 2 ... in order of first use. Repeats the steps until none helps or a limit is reached.
shrink_outcome shrink_call(const kernel_call& failing, const same_failure& fails,
                           const shrink_limits& limits = {});

// "shrunk transaction 12 from n = 1000 to n = 2", with the reason when it stopped early or could
// not shrink, without a line feed.
std::string describe(const shrink_outcome& outcome);
