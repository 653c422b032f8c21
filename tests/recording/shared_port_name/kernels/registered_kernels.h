#pragma once
// In place of the registry's generated list, for the test kernels_sharing_a_port_name_refused:
// histogram and a kernel that writes a port named as one that histogram reads. Their files differ
// (input_feature.dat, output_feature.dat), the name does not, so kernels/registry.cpp must not
// compile with it.

#include "kernels/histogram/support.h"

namespace stencil_kernel {
inline constexpr kernel_port PORTS[] = {{"grid", port_direction::in, port_shape::array, 64},
                                        {"feature", port_direction::out, port_shape::array, 64}};
inline constexpr std::string_view RESULT = "";
}  // namespace stencil_kernel

const kernel_support& stencil_support();

#define FOR_EACH_KERNEL(X) X(histogram) X(stencil)
