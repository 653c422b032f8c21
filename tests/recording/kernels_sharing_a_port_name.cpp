// Compiled by the test kernels_sharing_a_port_name_refused, which expects the compiler to refuse
// it: the registry's check over histogram and a kernel that writes a port named as one that
// histogram reads. Their files differ (input_feature.dat, output_feature.dat), the name does not.

#include "kernels/histogram/constants.h"

namespace {

constexpr kernel_port STENCIL_PORTS[] = {{"grid", port_direction::in, port_shape::array, 64},
                                         {"feature", port_direction::out, port_shape::array, 64}};

constexpr kernel_table_view REGISTERED[] = {
    {"histogram", histogram_kernel::PORTS, histogram_kernel::RESULT},
    {"stencil", STENCIL_PORTS, ""},
};
static_assert(ports_named_once<first_shared_port_name(REGISTERED)>::checked);

}  // namespace
