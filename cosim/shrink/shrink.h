#pragma once
// Shrinking a failing kernel call: a smaller stimulus that still fails in the same way, so that
// a difference found on a thousand samples can be read on a handful. The steps are the
// kernel's own (kernel_terms); the search around them is the same for every kernel.

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calls/recorded_calls.h"

// The C++ kernel's outputs for a call within the kernel's limits: the call's values with every
// written port and the result as the kernel's function leaves them.
kernel_values expected_outputs(const kernel_call& call);

// Which outputs differ between two results (every written port, then the result, by name): the
// way in which a call fails.
struct differing_ports {
    std::vector<std::string_view> ports;

    // Whether the call fails at all.
    bool any() const { return !ports.empty(); }
    // Whether the output of that name differs.
    bool has(std::string_view port) const;
    bool operator==(const differing_ports&) const = default;
};

// The outputs on which actual differs from expected (values of the same kernel).
differing_ports compare_outputs(const kernel_values& expected, const kernel_values& actual);

// How a call fails: the output ports on which it differs from the C++ kernel, or the rule of
// the kernel interface that it broke.
struct failure_mode {
    differing_ports ports;
    std::string broken_rule;  // empty when the call completed

    // Whether the call fails at all.
    bool any() const { return ports.any() || !broken_rule.empty(); }
    bool operator==(const failure_mode&) const = default;
};

// What the circuit made of a call: its outputs, or the rule it broke (the outputs then unused),
// named in words that do not change with the stimulus (no addresses, cycles or counts).
struct call_run {
    kernel_values outputs;
    std::string broken_rule;
};

// How call failed on a run of it.
failure_mode failure_of(const kernel_call& call, const call_run& run);

// True when a candidate call fails in the same way as the call being shrunk.
using same_failure = std::function<bool(const kernel_call&)>;

// Runs a candidate call as a rerun of the repro set would; empty when it could not be run so
// (a call that the repro set holds before it failed).
using call_runner = std::function<std::optional<call_run>(const kernel_call&)>;

// The harness's acceptance rule: a candidate fails in the same way when run gives it the failure
// mode `mode` (the same ports wrong, or the same rule broken).
same_failure fails_in_mode(failure_mode mode, call_runner run);

// The clock that a time limit is measured on.
using shrink_clock = std::function<std::chrono::steady_clock::time_point()>;

// How long shrinking may go on; the candidates come in a fixed order, so within the limits the
// result depends only on the call and on the predicate's answers.
struct shrink_limits {
    std::chrono::milliseconds time = std::chrono::seconds(3);
    std::uint64_t tries = UINT64_MAX;  // predicate runs
    shrink_clock clock = [] { return std::chrono::steady_clock::now(); };
};

// The tries and the time that are left, shared by every step of one shrinking.
class shrink_budget {
public:
    // Starts the time limit now, on limits.clock.
    explicit shrink_budget(shrink_limits limits);

    // Takes one predicate run: false, from then on, once the tries or the time are used up.
    bool take();
    // The predicate runs taken so far.
    std::uint64_t tries() const { return tries_; }
    // Whether a take() was refused: the tries or the time ran out.
    bool exhausted() const { return exhausted_; }

private:
    shrink_limits limits_;
    std::chrono::steady_clock::time_point deadline_;
    std::uint64_t tries_ = 0;
    bool exhausted_ = false;
};

// Which of `count` earlier calls (positions 0 to count - 1, oldest first) a failing call needs
// before it, as fails() answers for a subset of positions, in order.
struct earlier_calls {
    bool found = false;               // false when not even all of them make it fail
    std::vector<std::size_t> needed;  // when found: a subset of which no call can be left out
    bool finished = true;             // false when the budget stopped the search
};

// Tries the last 1, 2, 4 ... of the calls, then leaves out each call of the first of those that
// fails, oldest first, while it still fails.
earlier_calls fewest_earlier_calls(std::size_t count,
                                   const std::function<bool(const std::vector<std::size_t>&)>& fails,
                                   shrink_budget& budget);

// Which of `count` parts of a failing run (the harness's stalls, say: positions 0 to count - 1)
// the failure needs, as fails() answers for the subset kept, in order.
struct kept_parts {
    std::vector<std::size_t> kept;  // none of which can be left out (every one when not finished)
    bool finished = true;           // false when the budget stopped the search
};

// Tries none of the parts first, then leaves out runs of half of those kept, of a quarter ... and
// last each one alone, from the first on, while it still fails: a failure that needs one part
// ends with that one.
kept_parts fewest_parts(std::size_t count, const std::function<bool(const std::vector<std::size_t>&)>& fails,
                        shrink_budget& budget);

// What every kernel's shrinking steps share: the best call so far, and the rule by which a
// candidate replaces it. Call is the form in which the steps edit a call (a kernel's own
// fixed arrays, or kernel_call itself); to_call gives the kernel_call that the predicate runs.
template <class Call>
class shrink_steps {
protected:
    shrink_steps(Call call, const same_failure& fails, shrink_budget& budget, kernel_call (*to_call)(const Call&))
        : best_(std::move(call)), fails_(fails), budget_(budget), to_call_(to_call) {}

    // Keeps candidate as the best call when it still fails in the same way; false, and stopped_
    // from then on, once the budget is spent.
    bool accept(const Call& candidate) {
        if (stopped_ || !budget_.take()) {
            stopped_ = true;
            return false;
        }
        if (!fails_(to_call_(candidate))) return false;
        best_ = candidate;
        return true;
    }

    // Runs the steps of self in turn until none changes the best call; false when the budget
    // stopped them.
    template <class Self>
    bool repeat(Self& self, std::initializer_list<bool (Self::*)()> steps) {
        bool changed = true;
        while (changed) {
            changed = false;
            for (bool (Self::*step)() : steps) {
                changed = (self.*step)() || changed;
                if (stopped_) return false;
            }
        }
        return true;
    }

    Call best_;             // the smallest call found so far that fails in the same way
    bool stopped_ = false;  // the budget is spent: the steps stop

private:
    const same_failure& fails_;
    shrink_budget& budget_;
    kernel_call (*to_call_)(const Call&);
};

struct kernel_terms;

// One size of a call that shrinking makes smaller, as the shrink line says it: its name, its
// amount (compared between two calls of one kernel) and its words, "n = 1000" or "8192 pixels".
struct call_measure {
    std::string name;
    std::int64_t amount = 0;
    std::string text;
};

// The result of shrinking.
struct shrink_outcome {
    kernel_call call;            // the smallest stimulus found that fails in the same way
    std::int32_t original_n;     // n of the call given (kernel_terms::n_of)
    std::int32_t n;              // n of the call found
    std::vector<call_measure> original_size, size;  // the measures of each (kernel_terms::measures)
    std::vector<std::string> changed;  // the ports whose values differ between the two
    std::uint64_t tries = 0;     // predicate runs made
    bool fails_alone = true;     // false when the call given does not fail alone: returned unchanged
    bool finished = true;        // false when a limit stopped shrinking before no step helped
};

// The ports (by name, in declaration order) whose values differ between two calls of one kernel.
std::vector<std::string> changed_ports(const kernel_call& before, const kernel_call& after);

// Shrinks a failing call of the kernel of terms within its limits by the kernel's steps
// (kernel_terms::shrink), each keeping `fails` true, until none helps or a limit is reached.
shrink_outcome shrink_call(const kernel_terms& terms, const kernel_call& failing, const same_failure& fails,
                           shrink_budget& budget);
// As above, with a budget of its own.
shrink_outcome shrink_call(const kernel_terms& terms, const kernel_call& failing, const same_failure& fails,
                           const shrink_limits& limits = {});

// "shrunk transaction 12 from n = 1000 to n = 2" (the measures that shrank, whatever they are), "shrunk
// transaction 12 to simpler values of weight" (only values changed), with the reason when it
// stopped early or could not shrink, without a line feed.
std::string describe(const shrink_outcome& outcome);
