#pragma once
// A kernel in the harness's terms from its declaration alone, for a kernel that brings no terms
// of its own and for whatever a kernel's terms leave out: a difference is a port and an index
// with the inputs at that index, and a failing call shrinks over every read port.

#include <cstdint>
#include <string>
#include <vector>

#include "cosim/terms/kernel_terms.h"

// The work of a call: the value of the first scalar that the kernel reads (the one that bounds
// its loop), or the length of its longest read array when it reads no scalar.
std::int32_t generic_n(const kernel_values& call);

// The sizes of a call that shrinking makes smaller: each read scalar ("n = 8"), then each read
// array's non-zero values ("weight with 3 non-zero values"), in declaration order.
std::vector<call_measure> generic_measures(const kernel_values& call);

// A line per differing value of a written port, "transaction 3, out[12]: expected 40 (...), actual
// 35 (...); inputs val[12] = 5, vec[12] = 3, n = 8; last written in cycle 5021", naming each read
// array long enough to have that index and every read scalar; then the result's line. An element
// of an array of more than one dimension is named by its indices, with each read array of its
// shape at them: "prod(3, 17): ...; inputs m1(3, 17) = 2, ...".
std::vector<std::string> generic_differences(const kernel_call& call, const kernel_values& expected,
                                             const kernel_values& actual, write_cycles writes);

// Shrinks failing over every read port, each candidate within the kernel's limits: each read
// scalar towards 0 (to 0, halved, one less); runs of the items that a read scalar bounds taken
// out of every read array of that many items (its elements, or the rows of one of several
// dimensions; halving runs), the later items moving down; each read array's elements to 0 in
// halving chunks; each element to 1 or halved; repeated until no step helps.
shrunk_call generic_shrink(const kernel_call& failing, const same_failure& fails, shrink_budget& budget);
