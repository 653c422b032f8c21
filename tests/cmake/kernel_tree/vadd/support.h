#pragma once
// The vadd kernel as the tools use it: a kernel added by its folder alone, with no terms of its
// own in the harness.

#include "kernels/kernel_support.h"
#include "recording/kernel_declaration.h"

// LENGTH, PORTS and RESULT, from the kernel's .def file.
namespace vadd_kernel {
#define KERNEL_DEF "kernels/vadd/vadd.def"
#include "recording/kernel_table.h"
}  // namespace vadd_kernel

// vadd's declaration, stimulus classes, suite, coverage points and default test case.
const kernel_support& vadd_support();
