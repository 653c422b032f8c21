#pragma once
// The vaddd kernel as the tools use it: a kernel of double ports added by its folder alone,
// with no terms of its own in the harness.

#include "kernels/kernel_support.h"
#include "recording/kernel_declaration.h"

// LENGTH, PORTS and RESULT, from the kernel's .def file.
namespace vaddd_kernel {
#define KERNEL_DEF "kernels/vaddd/vaddd.def"
#include "recording/kernel_table.h"
}  // namespace vaddd_kernel

// vaddd's declaration, stimulus classes, suite, coverage points and default test case.
const kernel_support& vaddd_support();
