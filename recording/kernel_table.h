// Expands a kernel's .def file into C++ in the namespace it is included in: its constants, then
// `PORTS`, its kernel_port table in call order (a std::array), and `RESULT`, its return value
// (a declared_result: its name, empty for none, and its type). Include
// recording/kernel_declaration.h before the namespace and define KERNEL_DEF as the .def file's
// include path; no include guard, on purpose:
//   #include "recording/kernel_declaration.h"
//   namespace spmv_kernel {
//   #define KERNEL_DEF "kernels/spmv/spmv.def"
//   #include "recording/kernel_table.h"
//   }
// A .def file holds only these lines, one a line (CMake reads the same file, see
// cmake/kernel_declaration.cmake):
//   KERNEL_CONSTANT(NAME, value)               a size, usable in the lengths below
//   KERNEL_ARRAY(name, direction, length)      an array port of int32 elements; direction in,
//                                              out (every element written, none read), inout
//                                              or scratch (the kernel's working memory, neither
//                                              recorded nor compared)
//   KERNEL_ARRAY(name, direction, TYPE, length)  of TYPE elements: int8, int16, int32, int64,
//                                              uint8, uint16, uint32, uint64, float or double
//   KERNEL_ARRAY(name, direction, [TYPE,] rows, columns ...)  of two to four dimensions, stored
//                                              row-major; its length is their product
//   KERNEL_SCALAR(name, direction)             a scalar port: in (passed by value) or out
//                                              (written through a pointer, recorded as output)
//   KERNEL_SCALAR(name, direction, TYPE)       of TYPE
//   KERNEL_RESULT(name)                        the return value, a signed 32-bit scalar
//   KERNEL_RESULT(name, TYPE)                  of TYPE
//   KERNEL_COMPARE(name, RULE, amount)         how the written port name is compared: RULE ulp
//                                              (amount N), abs or rel (amount X), for a float or
//                                              double port; exact (amount 0) is the default
// Comments (//) may stand between them.

// A scalar's or a result's line that leaves the type out stands for its int32 form.
#define KERNEL_PICK_2_(a, b, form, ...) form
#define KERNEL_PICK_3_(a, b, c, form, ...) form
// An array's arguments after its direction are told apart as template arguments (array_shape.h):
// a type or an extent. One argument more than the most that a line may have is still read, so
// that array_port() says what is wrong with it.
#define KERNEL_PICK_6_(a, b, c, d, e, f, form, ...) form
#define KERNEL_ARGUMENTS_1_(a) array_argument_of<a>()
#define KERNEL_ARGUMENTS_2_(a, b) KERNEL_ARGUMENTS_1_(a), array_argument_of<b>()
#define KERNEL_ARGUMENTS_3_(a, b, c) KERNEL_ARGUMENTS_2_(a, b), array_argument_of<c>()
#define KERNEL_ARGUMENTS_4_(a, b, c, d) KERNEL_ARGUMENTS_3_(a, b, c), array_argument_of<d>()
#define KERNEL_ARGUMENTS_5_(a, b, c, d, e) KERNEL_ARGUMENTS_4_(a, b, c, d), array_argument_of<e>()
#define KERNEL_ARGUMENTS_6_(a, b, c, d, e, f) KERNEL_ARGUMENTS_5_(a, b, c, d, e), array_argument_of<f>()
#define KERNEL_ARGUMENTS_(...)                                                                   \
    KERNEL_PICK_6_(__VA_ARGS__, KERNEL_ARGUMENTS_6_, KERNEL_ARGUMENTS_5_, KERNEL_ARGUMENTS_4_,   \
                   KERNEL_ARGUMENTS_3_, KERNEL_ARGUMENTS_2_, KERNEL_ARGUMENTS_1_, )(__VA_ARGS__)
#define KERNEL_ARRAY(name, direction, ...) KERNEL_ARRAY_(name, direction, __VA_ARGS__)
#define KERNEL_SCALAR(...) KERNEL_PICK_3_(__VA_ARGS__, KERNEL_TYPED_SCALAR_, KERNEL_INT32_SCALAR_, )(__VA_ARGS__)
#define KERNEL_INT32_SCALAR_(name, direction) KERNEL_TYPED_SCALAR_(name, direction, int32)
#define KERNEL_RESULT(...) \
    KERNEL_PICK_2_(__VA_ARGS__, KERNEL_TYPED_RESULT_, KERNEL_INT32_RESULT_, )(__VA_ARGS__)
#define KERNEL_INT32_RESULT_(name) KERNEL_TYPED_RESULT_(name, int32)

#define KERNEL_CONSTANT(name, value) inline constexpr std::int32_t name = value;
#define KERNEL_ARRAY_(name, direction, ...)
#define KERNEL_TYPED_SCALAR_(name, direction, type)
#define KERNEL_TYPED_RESULT_(name, type)
#define KERNEL_COMPARE(name, rule, amount)
#include KERNEL_DEF
#undef KERNEL_CONSTANT
#undef KERNEL_ARRAY_
#undef KERNEL_TYPED_SCALAR_
#undef KERNEL_COMPARE

// Within the scope of kernel_def_types, where the element types' names are types.
struct kernel_table_ : kernel_def_types {
#define KERNEL_CONSTANT(name, value) #name,
#define KERNEL_ARRAY_(name, direction, ...)
#define KERNEL_TYPED_SCALAR_(name, direction, type)
#define KERNEL_COMPARE(name, rule, amount)
    static constexpr std::string_view constants[] = {"",
#include KERNEL_DEF
    };
#undef KERNEL_CONSTANT
#undef KERNEL_ARRAY_
#define KERNEL_CONSTANT(name, value)
#define KERNEL_ARRAY_(name, direction, ...) array_arguments_named(#__VA_ARGS__, constants) &&
    // A name that is neither a type nor a constant is refused with what a type is.
    static constexpr bool named = (
#include KERNEL_DEF
        true);
#undef KERNEL_ARRAY_
#undef KERNEL_TYPED_SCALAR_
#define KERNEL_ARRAY_(name, direction, ...) \
    array_port(#name, port_direction::direction, {KERNEL_ARGUMENTS_(__VA_ARGS__)}),
#define KERNEL_TYPED_SCALAR_(name, direction, type) \
    scalar_port(#name, port_direction::direction, declared_element_type(#type)),
    static constexpr auto ports = with_compare_rules(std::to_array<kernel_port>({
#include KERNEL_DEF
                                                     }),
#undef KERNEL_ARRAY_
#undef KERNEL_TYPED_SCALAR_
#undef KERNEL_COMPARE
#define KERNEL_ARRAY_(name, direction, ...)
#define KERNEL_TYPED_SCALAR_(name, direction, type)
#define KERNEL_COMPARE(name, rule, amount) port_compare{#name, compare_kind::rule, amount},
                                                     {
#include KERNEL_DEF
                                                     });
#undef KERNEL_COMPARE
#define KERNEL_COMPARE(name, rule, amount)
};
inline constexpr auto PORTS = kernel_table_::ports;
#undef KERNEL_TYPED_RESULT_

#define KERNEL_TYPED_RESULT_(name, type) declared_result(#name, declared_element_type(#type)),
// None, then the declared one if there is one.
inline constexpr declared_result RESULTS_[] = {
    declared_result(),
#include KERNEL_DEF
};
inline constexpr declared_result RESULT = RESULTS_[std::size(RESULTS_) - 1];
#undef KERNEL_CONSTANT
#undef KERNEL_ARRAY
#undef KERNEL_SCALAR
#undef KERNEL_INT32_SCALAR_
#undef KERNEL_ARRAY_
#undef KERNEL_TYPED_SCALAR_
#undef KERNEL_RESULT
#undef KERNEL_INT32_RESULT_
#undef KERNEL_TYPED_RESULT_
#undef KERNEL_COMPARE
#undef KERNEL_PICK_2_
#undef KERNEL_PICK_3_
#undef KERNEL_PICK_6_
#undef KERNEL_ARGUMENTS_1_
#undef KERNEL_ARGUMENTS_2_
#undef KERNEL_ARGUMENTS_3_
#undef KERNEL_ARGUMENTS_4_
#undef KERNEL_ARGUMENTS_5_
#undef KERNEL_ARGUMENTS_6_
#undef KERNEL_ARGUMENTS_
#undef KERNEL_DEF
