// A declaration that the build refuses, named by DECLARATION (a .def file of this folder): the
// compiler stops at the throw in the constant expression of its ports, which says why.
#include "recording/kernel_declaration.h"

namespace refused_kernel {
#define KERNEL_DEF DECLARATION
#include "recording/kernel_table.h"
}  // namespace refused_kernel
