#pragma once
// The vwide kernel as the tools use it: a kernel of 8-, 16- and 64-bit integer ports, signed and
// unsigned, added by its folder alone, with no terms of its own in the harness.

#include "kernels/kernel_support.h"
#include "recording/kernel_declaration.h"

// LENGTH, PORTS and RESULT, from the kernel's .def file.
namespace vwide_kernel {
#define KERNEL_DEF "kernels/vwide/vwide.def"
#include "recording/kernel_table.h"
}  // namespace vwide_kernel

// vwide's declaration, stimulus classes, suite, coverage points and default test case.
const kernel_support& vwide_support();
