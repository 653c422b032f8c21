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

// A call's values are held as int32 (kernel_values), by the recorder, record_stimuli and the
// harness alike: a registered kernel's ports are int32 until those carry the other types.
constexpr bool int32_ports_only() {
    for (const kernel_table_view& kernel : REGISTERED) {
        for (const kernel_port& p : kernel.ports) {
            if (p.type != element_type::int32) {
                return false;
            }
        }
    }
    return true;
}
static_assert(int32_ports_only(), "a registered kernel declares a port of another type than int32, which the "
                                  "recording and the harness do not carry yet");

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
