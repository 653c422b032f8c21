#include <array>

#include "kernels/histogram/constants.h"
#include "kernels/histogram/stimuli.h"
#include "kernels/spmv/spmv_compute.h"
#include "kernels/spmv/support.h"
#include "kernels/kernel_support.h"

namespace {

// Every registered kernel's table, in the order of all_kernels(). A directory may hold the
// recordings of several kernels, and the tools tell a file's kernel from its name, so no two
// kernels may record a file of one name: the build stops on it here.
constexpr kernel_table_view REGISTERED[] = {
    {"histogram", histogram_kernel::PORTS, histogram_kernel::RESULT},
    {"spmv", spmv_kernel::PORTS, spmv_kernel::RESULT},
};
static_assert(!any_share_a_file_name(REGISTERED),
              "two registered kernels record a file of one name (input_P.dat of a port that both read, or "
              "output_P.dat of a port or result that both write): rename a port");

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
