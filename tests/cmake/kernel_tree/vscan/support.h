#pragma once
// The vscan kernel as the tools use it: a kernel with a scratch array, a scalar output and a
// double result, added by its folder alone, with no terms of its own in the harness.

#include "kernels/kernel_support.h"
#include "recording/kernel_declaration.h"

// LENGTH, PORTS and RESULT, from the kernel's .def file.
namespace vscan_kernel {
#define KERNEL_DEF "kernels/vscan/vscan.def"
#include "recording/kernel_table.h"
}  // namespace vscan_kernel

// vscan's declaration, stimulus classes, suite, coverage points and default test case.
const kernel_support& vscan_support();
