#pragma once
// The coverage points that follow from a kernel's declaration alone, counted beside the kernel's
// own: for each array that the kernel writes, whether its first and its last element ever came
// out of a call with a value other than the one they held. A circuit that never writes one of
// them, or leaves the value it held, passes every call that misses its point.

#include <memory>

#include "kernels/kernel_support.h"

// A counter of own's points, then, for each array P that kernel writes (in call order),
// P_first_changed and P_last_changed: calls whose kernel's function leaves element 0 (the last
// element) of P with a value other than it held before the call, goal 1 each. An inout array
// held its input value; an out array, whose memory the harness starts with a pattern, is taken
// to have held 0, so that the point asks for a value that a cleared memory would not show.
std::unique_ptr<kernel_coverage> with_declared_points(const kernel_declaration& kernel,
                                                      std::unique_ptr<kernel_coverage> own);
