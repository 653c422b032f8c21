#pragma once
// The histogram kernel as the tools use it.

#include "kernels/histogram/constants.h"
#include "kernels/kernel_support.h"

// histogram's declaration, stimulus classes, suite, coverage points and default test case.
const kernel_support& histogram_support();
