/*
 * Looks a kernel's name up in the generated list for the terms it brings and in the registry for
 * its support, and joins the two through terms_for().
 */
#include "cosim/terms/terms_table.h"

#include <string>

#include "cosim/terms/registered_terms.h"
#include "kernels/kernel_support.h"
#include "recording/failure.h"

const kernel_terms* own_terms_of(std::string_view kernel) {
#define KERNEL_WITH_TERMS(name) \
    if (kernel == #name) return &name##_terms();
#define KERNEL_WITHOUT_TERMS(name) \
    if (kernel == #name) return nullptr;
    FOR_EACH_KERNEL_TERMS(KERNEL_WITH_TERMS, KERNEL_WITHOUT_TERMS)
#undef KERNEL_WITH_TERMS
#undef KERNEL_WITHOUT_TERMS
    return nullptr;
}

const kernel_terms& terms_of(std::string_view kernel) {
    // A null from own_terms_of() is fine here: terms_for() then derives every term.
    if (const kernel_support* support = find_kernel(kernel)) return terms_for(*support, own_terms_of(kernel));
    throw failure(failure_kind::system, "the harness knows no kernel named " + std::string(kernel));
}
