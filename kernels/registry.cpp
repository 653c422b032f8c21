#include <array>

#include "kernels/histogram/stimuli.h"
#include "kernels/spmv/support.h"
#include "kernels/kernel_support.h"

std::span<const kernel_support* const> all_kernels() {
    static const std::array<const kernel_support*, 2> kernels = {&histogram_support(), &spmv_support()};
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
