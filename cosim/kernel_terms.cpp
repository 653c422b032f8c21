/*
 * Looks a kernel's terms up by the name in its declaration; an unknown name throws a system
 * failure.
 */
#include "cosim/kernel_terms.h"

#include "recording/failure.h"

const kernel_terms& terms_of(std::string_view kernel) {
    for (const kernel_terms* terms : {&histogram_terms(), &spmv_terms()}) {
        if (terms->kernel.declaration.name == kernel) return *terms;
    }
    throw failure(failure_kind::system, "the harness knows no kernel named " + std::string(kernel));
}
