#include <array>

#include "kernels/histogram/constants.h"
#include "kernels/histogram/stimuli.h"
#include "kernels/spmv/spmv_compute.h"
#include "kernels/spmv/support.h"
#include "kernels/kernel_support.h"

namespace {

// Every registered kernel's table, in the order of all_kernels(). A directory may hold the
// recordings of several kernels, and the tools tell a file's kernel from its name, so no two
// kernels may name a port (or result) alike: the build stops on it here, naming the port.
constexpr kernel_table_view REGISTERED[] = {
    {"histogram", histogram_kernel::PORTS, histogram_kernel::RESULT},
    {"spmv", spmv_kernel::PORTS, spmv_kernel::RESULT},
};
static_assert(ports_named_once<first_shared_port_name(REGISTERED)>::checked);

}  // namespace

std::span<const kernel_support* const> all_kernels() {
    static const std::array<const kernel_support*, 2> kernels = {&histogram_support(), &spmv_support()};
    static_assert(kernels.size() == std::size(REGISTERED), "every kernel of all_kernels() is in REGISTERED");
    return kernels;
}

const kernel_support* find_kernel(std::string_view name) {
    for (const kernel_support* k : all_kernels()) {
        if (k->declaration.name == name) {
            return k;
        }
    }
    return nullptr;
}
