// Expands a kernel's .def file into C++ in the namespace it is included in: its constants, then
// `PORTS`, its kernel_port table in call order, and `RESULT`, the name of its return value ("" for
// none). Include recording/kernel_declaration.h before the namespace and define KERNEL_DEF as the
// .def file's include path; no include guard, on purpose:
//   #include "recording/kernel_declaration.h"
//   namespace spmv_kernel {
//   #define KERNEL_DEF "kernels/spmv/spmv.def"
//   #include "recording/kernel_table.h"
//   }
// A .def file holds only these lines, one a line (CMake reads the same file, see
// cmake/kernel_declaration.cmake):
//   KERNEL_CONSTANT(NAME, value)             a size, usable in the lengths below
//   KERNEL_ARRAY(name, direction, length)    an array port; direction in, out (every element
//                                            written, none read) or inout
//   KERNEL_SCALAR(name, direction)           a scalar port, passed by value; direction in
//   KERNEL_RESULT(name)                      the return value, a signed 32-bit scalar
// Comments (//) may stand between them.

#define KERNEL_CONSTANT(name, value) inline constexpr std::int32_t name = value;
#define KERNEL_ARRAY(name, direction, length)
#define KERNEL_SCALAR(name, direction)
#define KERNEL_RESULT(name)
#include KERNEL_DEF
#undef KERNEL_CONSTANT
#undef KERNEL_ARRAY
#undef KERNEL_SCALAR
#undef KERNEL_RESULT

#define KERNEL_CONSTANT(name, value)
#define KERNEL_ARRAY(name, direction, length) \
    kernel_port{#name, port_direction::direction, port_shape::array, static_cast<std::size_t>(length)},
#define KERNEL_SCALAR(name, direction) kernel_port{#name, port_direction::direction, port_shape::scalar, 1},
#define KERNEL_RESULT(name)
inline constexpr kernel_port PORTS[] = {
#include KERNEL_DEF
};
#undef KERNEL_ARRAY
#undef KERNEL_SCALAR
#undef KERNEL_RESULT

#define KERNEL_ARRAY(name, direction, length)
#define KERNEL_SCALAR(name, direction)
#define KERNEL_RESULT(name) #name
inline constexpr std::string_view RESULT = ""
#include KERNEL_DEF
    ;
#undef KERNEL_CONSTANT
#undef KERNEL_ARRAY
#undef KERNEL_SCALAR
#undef KERNEL_RESULT
#undef KERNEL_DEF
