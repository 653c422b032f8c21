// Expands a kernel's .def file into C++ in the namespace it is included in: its constants, then
// `PORTS`, its kernel_port table in call order (a std::array), and `RESULT`, the name of its
// return value ("" for none). Include recording/kernel_declaration.h before the namespace and
// define KERNEL_DEF as the .def file's include path; no include guard, on purpose:
//   #include "recording/kernel_declaration.h"
//   namespace spmv_kernel {
//   #define KERNEL_DEF "kernels/spmv/spmv.def"
//   #include "recording/kernel_table.h"
//   }
// A .def file holds only these lines, one a line (CMake reads the same file, see
// cmake/kernel_declaration.cmake):
//   KERNEL_CONSTANT(NAME, value)               a size, usable in the lengths below
//   KERNEL_ARRAY(name, direction, length)      an array port of int32 elements; direction in,
//                                              out (every element written, none read) or inout
//   KERNEL_ARRAY(name, direction, TYPE, length)  of TYPE elements: int8, int16, int32, int64,
//                                              uint8, uint16, uint32, uint64, float or double
//   KERNEL_SCALAR(name, direction)             a scalar port, passed by value; direction in
//   KERNEL_SCALAR(name, direction, TYPE)       of TYPE
//   KERNEL_RESULT(name)                        the return value, a signed 32-bit scalar
//   KERNEL_COMPARE(name, RULE, amount)         how the written port name is compared: RULE ulp
//                                              (amount N), abs or rel (amount X), for a float or
//                                              double port; exact (amount 0) is the default
// Comments (//) may stand between them.

// The line forms that leave the type out stand for their int32 form.
#define KERNEL_PICK_4_(a, b, c, d, form, ...) form
#define KERNEL_PICK_3_(a, b, c, form, ...) form
#define KERNEL_ARRAY(...) KERNEL_PICK_4_(__VA_ARGS__, KERNEL_TYPED_ARRAY_, KERNEL_INT32_ARRAY_, )(__VA_ARGS__)
#define KERNEL_SCALAR(...) KERNEL_PICK_3_(__VA_ARGS__, KERNEL_TYPED_SCALAR_, KERNEL_INT32_SCALAR_, )(__VA_ARGS__)
#define KERNEL_INT32_ARRAY_(name, direction, length) KERNEL_TYPED_ARRAY_(name, direction, int32, length)
#define KERNEL_INT32_SCALAR_(name, direction) KERNEL_TYPED_SCALAR_(name, direction, int32)

#define KERNEL_CONSTANT(name, value) inline constexpr std::int32_t name = value;
#define KERNEL_TYPED_ARRAY_(name, direction, type, length)
#define KERNEL_TYPED_SCALAR_(name, direction, type)
#define KERNEL_RESULT(name)
#define KERNEL_COMPARE(name, rule, amount)
#include KERNEL_DEF
#undef KERNEL_CONSTANT
#undef KERNEL_TYPED_ARRAY_
#undef KERNEL_TYPED_SCALAR_
#undef KERNEL_COMPARE

#define KERNEL_CONSTANT(name, value)
#define KERNEL_TYPED_ARRAY_(name, direction, type, length)                                         \
    kernel_port{#name, port_direction::direction, port_shape::array, static_cast<std::size_t>(length), \
                declared_element_type(#type)},
#define KERNEL_TYPED_SCALAR_(name, direction, type) \
    kernel_port{#name, port_direction::direction, port_shape::scalar, 1, declared_element_type(#type)},
#define KERNEL_COMPARE(name, rule, amount)
inline constexpr auto PORTS = with_compare_rules(std::to_array<kernel_port>({
#include KERNEL_DEF
                                                 }),
#undef KERNEL_TYPED_ARRAY_
#undef KERNEL_TYPED_SCALAR_
#undef KERNEL_COMPARE
#define KERNEL_TYPED_ARRAY_(name, direction, type, length)
#define KERNEL_TYPED_SCALAR_(name, direction, type)
#define KERNEL_COMPARE(name, rule, amount) port_compare{#name, compare_kind::rule, amount},
                                                 {
#include KERNEL_DEF
                                                 });
#undef KERNEL_COMPARE
#define KERNEL_COMPARE(name, rule, amount)
#undef KERNEL_RESULT

#define KERNEL_RESULT(name) #name
inline constexpr std::string_view RESULT = ""
#include KERNEL_DEF
    ;
#undef KERNEL_CONSTANT
#undef KERNEL_ARRAY
#undef KERNEL_SCALAR
#undef KERNEL_INT32_ARRAY_
#undef KERNEL_INT32_SCALAR_
#undef KERNEL_TYPED_ARRAY_
#undef KERNEL_TYPED_SCALAR_
#undef KERNEL_RESULT
#undef KERNEL_COMPARE
#undef KERNEL_PICK_4_
#undef KERNEL_PICK_3_
#undef KERNEL_DEF
