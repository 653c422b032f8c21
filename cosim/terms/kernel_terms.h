#pragma once
// What the harness says and does in a kernel's own terms, beyond what its declaration gives: how
// far a call has got, how much work it is, how a difference reads, how a failing call shrinks
// and how the page shows a call. Every kernel has them: derived from its declaration
// (cosim/terms/generic_terms.h) where the kernel brings none of its own (kernels/NAME/terms.h, found
// by the kernel's name in cosim/terms/terms_table.h), or leaves one out.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "calls/recorded_calls.h"
#include "cosim/shrink/shrink.h"
#include "kernels/kernel_support.h"

// The cycle of the last write to each word of each array during a call (UINT64_MAX for none),
// indexed by the port's position in the declaration; empty for a port that is not written.
using write_cycles = std::span<const std::vector<std::uint64_t>>;

// A column of the page's table of a call's stimulus: a read array and its heading.
struct stimulus_column {
    std::string_view port;
    std::string_view heading;
};

// What a kernel's shrinking steps found: the smallest call that still fails, and whether they
// ran until no step helped (false when the budget stopped them).
struct shrunk_call {
    kernel_call call;
    bool finished;
};

// One kernel as the harness speaks of it and shrinks its calls. A kernel's own terms may leave a
// function null or a word empty: terms_for() fills it in from the declaration.
struct kernel_terms {
    const kernel_support& kernel;
    // The array whose last read address tells how far a call has got, and one of its elements
    // in words: a failure happened at "sample 37".
    std::string_view progress_port;
    std::string_view item;
    // A call's n, the work that latency budgets, profiles and shrinking count: a scalar that
    // bounds the kernel's loop, or a count that the call's arrays give (its non-zeros).
    std::int32_t (*n_of)(const kernel_values& call);
    // Every way in which actual differs from expected, the recorded outputs of call, a line each
    // in the kernel's terms, with the cycles of the last writes of the call on the circuit.
    std::vector<std::string> (*differences)(const kernel_call& call, const kernel_values& expected,
                                            const kernel_values& actual, write_cycles writes);
    // Shrinks failing, which fails, by the kernel's steps, each kept when fails() still holds;
    // every candidate within the kernel's limits.
    shrunk_call (*shrink)(const kernel_call& failing, const same_failure& fails, shrink_budget& budget);
    // The page: the written array charted, one of its words in words ("bin"), and the columns of
    // a call's stimulus table, whose rows are the first items of the call.
    std::string_view chart_port;
    std::string_view chart_item;
    std::span<const stimulus_column> columns;
    // The sizes of a call that the shrink line reports ("8192 pixels", "n = 1000"); null for n
    // alone ("n = 1000") when n_of is the kernel's own.
    std::vector<call_measure> (*measures)(const kernel_values& call) = nullptr;
};

// The terms of kernel: each of own's (nullptr for a kernel without terms) that it gives, the rest
// derived from the declaration. Kept for the program's life: the same object for the same two.
const kernel_terms& terms_for(const kernel_support& kernel, const kernel_terms* own);

// An output of a kernel compared by another rule than the one its declaration gives (a circuit's
// COMPARE in add_kernel_cosim, the harness's --compare).
struct compare_override {
    std::string port;
    compare_rule rule;
};

// The override that text gives for an output of kernel: "PORT=exact", "PORT=ulp:N" (N a whole
// number), "PORT=abs:X" or "PORT=rel:X" (X a finite number, 0 or more), a tolerance only for a
// float or double port. Throws a usage failure that says what is wrong with text.
compare_override parse_compare_override(const kernel_declaration& kernel, std::string_view text);

// terms, with each output that overrides names compared by its rule (the last one given for a
// port) instead of its declared one: the same words and functions over a copy of the kernel's
// declaration and support that differs in those rules alone, from which every call of the run is
// made. terms itself when overrides is empty. Kept for the program's life.
const kernel_terms& compared_by(const kernel_terms& terms, std::span<const compare_override> overrides);
