#pragma once
// The shape of an array port of more than one dimension: its extents, outermost first, and its
// elements in row-major order (element (i, j) of an R x C array is value i * C + j of each
// transaction and word i * C + j of the circuit's memory), named by their indices: "prod(3, 17)".
// Also the arguments of a .def file's KERNEL_ARRAY line, an optional element type and the extents.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "recording/element_type.h"

// The most dimensions that an array port may have.
inline constexpr std::size_t MOST_DIMENSIONS = 4;

// An array's extents, outermost first, 0 after the last; all 0 for a scalar and for an array of
// one dimension, whose length says it all.
using array_dimensions = std::array<std::size_t, MOST_DIMENSIONS>;

// How many extents dims holds: 0 for a scalar's or a one-dimensional array's.
constexpr std::size_t dimension_count(const array_dimensions& dims) {
    std::size_t count = 0;
    while (count < dims.size() && dims[count] != 0) {
        ++count;
    }
    return count;
}

// The indices of the element at row-major position index (within the product of the extents).
constexpr array_dimensions indices_of(const array_dimensions& dims, std::size_t index) {
    array_dimensions indices{};
    for (std::size_t d = dimension_count(dims); d-- > 0;) {
        indices[d] = index % dims[d];
        index /= dims[d];
    }
    return indices;
}

// The row-major position of the element at indices, one per extent of dims.
constexpr std::size_t row_major_index(const array_dimensions& dims, std::span<const std::size_t> indices) {
    std::size_t index = 0;
    for (std::size_t d = 0; d < dimension_count(dims) && d < indices.size(); ++d) {
        index = index * dims[d] + indices[d];
    }
    return index;
}

// The indices of the element at row-major position index as a person reads them: "(3, 17)".
inline std::string indices_text(const array_dimensions& dims, std::size_t index) {
    const array_dimensions indices = indices_of(dims, index);
    std::string text = "(";
    for (std::size_t d = 0; d < dimension_count(dims); ++d) {
        text += (d ? ", " : "") + std::to_string(indices[d]);
    }
    return text + ")";
}

// One argument of a KERNEL_ARRAY line after its direction: an element type or an extent, told
// apart as a template argument is, array_argument_of<double>() or array_argument_of<ROWS * 2>().
struct array_argument {
    bool is_type;
    element_type type;
    std::int64_t extent;
};

template <typename T>
constexpr array_argument array_argument_of() {
    element_type type = element_type::float64;
    if constexpr (std::is_same_v<T, float>) {
        type = element_type::float32;
    } else if constexpr (std::is_integral_v<T>) {
        constexpr element_type SIGNED[] = {element_type::int8, element_type::int16, element_type::int32,
                                           element_type::int64};
        constexpr element_type UNSIGNED[] = {element_type::uint8, element_type::uint16, element_type::uint32,
                                             element_type::uint64};
        constexpr std::size_t at = sizeof(T) == 1 ? 0 : sizeof(T) == 2 ? 1 : sizeof(T) == 4 ? 2 : 3;
        type = std::is_signed_v<T> ? SIGNED[at] : UNSIGNED[at];
    }
    return {true, type, 0};
}

template <auto extent>
constexpr array_argument array_argument_of() {
    return {false, element_type::int32, static_cast<std::int64_t>(extent)};
}

// The element types by their .def names, as C++ types: the scope in which a .def file's array
// arguments are read (kernel_table.h), so that `int8` there names a type as `double` does.
struct kernel_def_types {
    using int8 = std::int8_t;
    using int16 = std::int16_t;
    using int32 = std::int32_t;
    using int64 = std::int64_t;
    using uint8 = std::uint8_t;
    using uint16 = std::uint16_t;
    using uint32 = std::uint32_t;
    using uint64 = std::uint64_t;
};

// Whether the argument text of a KERNEL_ARRAY line ("int7, 4") starts with a name that is neither
// an element type nor one of constants, the .def file's: in a constant expression such a line
// stops the build at the throw, which says what an element type is.
constexpr bool array_arguments_named(std::string_view arguments, std::span<const std::string_view> constants) {
    const auto space = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t begin = 0;
    while (begin < arguments.size() && space(arguments[begin])) ++begin;
    std::size_t end = begin;
    const auto word = [](char c) {
        return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    while (end < arguments.size() && word(arguments[end])) ++end;
    const std::string_view first = arguments.substr(begin, end - begin);
    std::size_t after = end;
    while (after < arguments.size() && space(arguments[after])) ++after;
    if (first.empty() || (first[0] >= '0' && first[0] <= '9') || (after < arguments.size() && arguments[after] != ',')) {
        return true;  // an extent's expression
    }
    for (const std::string_view constant : constants) {
        if (constant == first) return true;
    }
    if (!element_type_named(first)) {
        throw "an element type is one of int8, int16, int32, int64, uint8, uint16, uint32, uint64, float, double";
    }
    return true;
}
