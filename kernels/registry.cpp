#include <array>

#include "kernels/kernel_support.h"
#include "kernels/registered_kernels.h"

namespace {

// Every registered kernel's table, in the order of all_kernels(). A directory may hold the
// recordings of several kernels, and the tools tell a file's kernel from its name, so no two
// kernels may name a port (or result) alike: the build stops on it here, naming the port.
#define KERNEL_TABLE(name) {#name, name##_kernel::PORTS, name##_kernel::RESULT},
constexpr kernel_table_view REGISTERED[] = {FOR_EACH_KERNEL(KERNEL_TABLE)};
#undef KERNEL_TABLE
static_assert(ports_named_once<first_shared_port_name(REGISTERED)>::checked);

}  // namespace

std::span<const kernel_support* const> all_kernels() {
#define KERNEL_SUPPORT(name) &name##_support(),
    static const std::array<const kernel_support*, std::size(REGISTERED)> kernels = {
        FOR_EACH_KERNEL(KERNEL_SUPPORT)};
#undef KERNEL_SUPPORT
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
