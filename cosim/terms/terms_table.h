#pragma once
// The harness's table of every kernel's own terms, generated from the list of kernels
// (kernels/KERNELS): what only the harness's front end links.

#include <string_view>

#include "cosim/terms/kernel_terms.h"

// The terms that the kernel of that name brings in its folder (kernels/NAME/terms.h), or nullptr
// for a kernel that brings none and for a name that is no kernel's.
const kernel_terms* own_terms_of(std::string_view kernel);

// The terms of the kernel of that name: terms_for() with its own, if it brings them; throws a
// system failure for a kernel that the registry does not know.
const kernel_terms& terms_of(std::string_view kernel);
