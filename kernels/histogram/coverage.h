#pragma once
// Functional coverage of recorded histogram calls, in the kernel's terms: which sizes of n, which
// repeats of a bin at which distance, which weights and wraps a recording's inputs exercise.

#include <memory>

#include "kernels/kernel_support.h"

// A counter of histogram's coverage points (README, "coverage"), none hit yet.
std::unique_ptr<kernel_coverage> histogram_coverage();
