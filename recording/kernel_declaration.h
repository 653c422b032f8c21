#pragma once
// A kernel as the recording and every tool know it, declared once: its name, its ports in call
// order (direction, shape, element type) and its result, from which the recorded files follow;
// its limits and its C++ function over the values of one call. A kernel's folder declares its
// ports in a .def file (see kernel_table.h), read by C++ and by CMake alike.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "recording/array_shape.h"
#include "recording/element_type.h"

// Whether a port carries values into the kernel, out of it, or both (an array updated in place).
// An out array is one that the kernel's function writes whole, whatever it held before the call
// (the harness starts its memory with a pattern); one that it leaves partly alone is inout. A
// scratch array is the kernel's working memory: neither recorded nor compared, its values at a
// call's start and end of no account (the circuit's memory starts with a pattern).
enum class port_direction { in, out, inout, scratch };

// A scalar passed by value (in) or written through a pointer (out), or an array of a fixed length
// lent by the caller.
enum class port_shape { scalar, array };

// One port of a kernel's signature.
struct kernel_port {
    std::string_view name;
    port_direction direction;
    port_shape shape;
    std::size_t length;  // its values: 1 for a scalar
    element_type type = element_type::int32;
    compare_rule compare{};  // how an output's values are compared: exact unless declared
    array_dimensions dimensions{};  // an array's extents when it has several (length their product)

    // Whether the kernel reads the port (recorded as an input) and writes it (as an output); a
    // scratch array is neither.
    constexpr bool read() const {
        return direction == port_direction::in || direction == port_direction::inout;
    }
    constexpr bool written() const {
        return direction == port_direction::out || direction == port_direction::inout;
    }
    // Whether the circuit may write the port's memory: a written array's or a scratch array's.
    constexpr bool writable() const { return direction != port_direction::in; }
};

// The port of a KERNEL_SCALAR line. In a constant expression a direction other than in and out
// stops the build at the throw.
constexpr kernel_port scalar_port(std::string_view name, port_direction direction, element_type type) {
    if (direction != port_direction::in && direction != port_direction::out) {
        throw "a KERNEL_SCALAR line's direction is in (passed by value) or out (written through a pointer)";
    }
    return {name, direction, port_shape::scalar, 1, type};
}

// A kernel's return value as its .def file declares it: its name, empty for none, and its type.
struct declared_result {
    std::string_view name;
    element_type type = element_type::int32;

    // None.
    constexpr declared_result() = default;
    // The result of that name (none when empty), of that type.
    constexpr declared_result(std::string_view result, element_type of = element_type::int32)  // NOLINT
        : name(result), type(of) {}
    constexpr declared_result(const char* result) : name(result) {}  // NOLINT: a name reads as its result
    // Its name, where a name is wanted.
    constexpr operator std::string_view() const { return name; }  // NOLINT
    // Whether the kernel returns nothing.
    constexpr bool empty() const { return name.empty(); }
    // Whether it is named so.
    friend constexpr bool operator==(const declared_result& r, std::string_view named) {
        return r.name == named;
    }
};

// A KERNEL_COMPARE line of a .def file: the rule of the output port of that name.
struct port_compare {
    std::string_view port;
    compare_kind kind;
    double amount;
};

// The ports of a .def file with its compare lines applied. In a constant expression a rule for
// no port of the kernel, for a port that is not written, or a tolerance on a port that is not a
// float or double, stops the build at one of the throws.
template <std::size_t count>
constexpr std::array<kernel_port, count> with_compare_rules(std::array<kernel_port, count> ports,
                                                            std::initializer_list<port_compare> rules) {
    for (const port_compare& rule : rules) {
        bool found = false;
        for (kernel_port& p : ports) {
            if (p.name != rule.port) {
                continue;
            }
            found = true;
            if (!p.written()) {
                throw "KERNEL_COMPARE names a port that the kernel does not write";
            }
            if (rule.kind != compare_kind::exact && !is_floating(p.type)) {
                throw "KERNEL_COMPARE gives a tolerance to a port that is not float or double";
            }
            p.compare = {rule.kind, rule.amount};
        }
        if (!found) {
            throw "KERNEL_COMPARE names no port of the kernel";
        }
    }
    return ports;
}

// The port of a KERNEL_ARRAY line from its arguments after the direction: an optional element type
// (int32 when none), then one extent or more, its length their product. In a constant expression a
// line of no such form stops the build at one of the throws.
constexpr kernel_port array_port(std::string_view name, port_direction direction,
                                 std::initializer_list<array_argument> arguments) {
    kernel_port p{name, direction, port_shape::array, 1};
    const array_argument* at = arguments.begin();
    if (at != arguments.end() && at->is_type) {
        p.type = at->type;
        ++at;
    }
    const auto count = static_cast<std::size_t>(arguments.end() - at);
    if (count == 0 || count > MOST_DIMENSIONS) {
        throw "a KERNEL_ARRAY line gives an element type or none, then one to four extents";
    }
    for (std::size_t d = 0; d < count; ++d, ++at) {
        if (at->is_type || at->extent <= 0) {
            throw "an array's extents are positive numbers";
        }
        p.length *= static_cast<std::size_t>(at->extent);
        if (count > 1) {
            p.dimensions[d] = static_cast<std::size_t>(at->extent);
        }
    }
    return p;
}

// The name of element index of port p as messages give it: "prod(3, 17)" for an array of more than
// one dimension, "out[12]" for one of one, the port's name alone for a scalar.
inline std::string element_name(const kernel_port& p, std::size_t index) {
    if (p.shape == port_shape::scalar) {
        return std::string(p.name);
    }
    return std::string(p.name) +
           (dimension_count(p.dimensions) > 1 ? indices_text(p.dimensions, index) : "[" + std::to_string(index) + "]");
}

class kernel_values;

// Everything known of a kernel, independent of which kernel it is.
struct kernel_declaration {
    std::string_view name;              // e.g. "histogram"; also its C++ function's name
    std::span<const kernel_port> ports;  // in call order
    declared_result result;              // its return value ("end", int32); none for void
    // The first way in which a call's input values break the kernel's limits, one line for a
    // person without a line feed; empty for a call within them.
    std::optional<std::string> (*limits)(const kernel_values& call);
    // The C++ function on a call within the limits: writes every written port and the result.
    void (*compute)(kernel_values& call);

    // The port of that name, or nullptr.
    const kernel_port* port_named(std::string_view port) const;
    // Its position in ports; throws a system failure naming the kernel for an unknown name.
    std::size_t index_of(std::string_view port) const;
    // Whether the kernel returns a value.
    bool returns_value() const { return !result.empty(); }
};

// A kernel's ports and result as its .def file declares them (kernel_table.h's PORTS and RESULT),
// for checks at build time.
struct kernel_table_view {
    std::string_view name;
    std::span<const kernel_port> ports;
    declared_result result;  // none for void
};

// A name that two kernels both give a port or their result, with the two kernels' names, each cut
// to 47 characters; all empty for none. Usable as a template argument, which a compiler's message
// shows whole.
struct shared_port_name {
    char port[48] = {};
    char first[48] = {};
    char second[48] = {};

    // Whether no name is shared.
    constexpr bool none() const { return port[0] == '\0'; }
};

// The first name that two of the kernels both give a port or a result (in table order), or none.
// The tools tell a file's kernel from its name, and a port's files are named after it
// (input_P.dat, output_P.dat), so each name must be one kernel's, whatever the directions.
constexpr shared_port_name first_shared_port_name(std::span<const kernel_table_view> kernels) {
    const auto names = [](const kernel_table_view& k, std::string_view name) {
        if (k.result.name == name) {
            return true;
        }
        for (const kernel_port& p : k.ports) {
            if (p.name == name) {
                return true;
            }
        }
        return false;
    };
    const auto copy = [](char (&to)[48], std::string_view from) {
        for (std::size_t i = 0; i < from.size() && i + 1 < sizeof to; ++i) {
            to[i] = from[i];
        }
    };
    for (std::size_t i = 0; i < kernels.size(); ++i) {
        for (std::size_t j = i + 1; j < kernels.size(); ++j) {
            std::string_view found;
            for (const kernel_port& p : kernels[i].ports) {
                if (found.empty() && names(kernels[j], p.name)) {
                    found = p.name;
                }
            }
            if (found.empty() && !kernels[i].result.empty() && names(kernels[j], kernels[i].result.name)) {
                found = kernels[i].result.name;
            }
            if (!found.empty()) {
                shared_port_name shared;
                copy(shared.port, found);
                copy(shared.first, kernels[i].name);
                copy(shared.second, kernels[j].name);
                return shared;
            }
        }
    }
    return {};
}

// Instantiated with first_shared_port_name() of the registered kernels, stops the build on a
// shared name, which the compiler shows as ports_named_once<shared_port_name{"PORT", "K1", "K2"}>.
template <shared_port_name Shared>
struct ports_named_once {
    static_assert(Shared.none(),
                  "two kernels give a port (or result) one name, shown above as "
                  "ports_named_once<shared_port_name{\"PORT\", \"KERNEL\", \"KERNEL\"}>: rename it in "
                  "one of them (the tools tell a recorded file's kernel from its name)");
    static constexpr bool checked = true;
};

// The C++ type that holds a value of each element type (std::int8_t ... float, double).
template <element_type type>
using element_value_t = std::tuple_element_t<static_cast<std::size_t>(type),
                                             std::tuple<std::int8_t, std::int16_t, std::int32_t, std::int64_t,
                                                        std::uint8_t, std::uint16_t, std::uint32_t, std::uint64_t,
                                                        float, double>>;

// The element type whose values T holds; T must be one of the ten.
template <typename T, std::size_t i = 0>
constexpr element_type element_type_of() {
    static_assert(i < std::size(ELEMENT_TYPES), "not the C++ type of an element type");
    if constexpr (std::is_same_v<T, element_value_t<static_cast<element_type>(i)>>) {
        return static_cast<element_type>(i);
    } else {
        return element_type_of<T, i + 1>();
    }
}

// A read-only view of one port's values of a call in their element type (of the caller's array),
// which the recording writes by the vector files' one rule.
struct port_view {
    element_type type = element_type::int32;
    const void* data = nullptr;
    std::size_t size = 0;

    // No values.
    constexpr port_view() = default;
    // The values of a span of one of the ten C++ types.
    template <typename T, std::size_t extent>
    constexpr port_view(std::span<T, extent> values)  // NOLINT: a span reads as its view
        : type(element_type_of<std::remove_const_t<T>>()), data(values.data()), size(values.size()) {}

    // Value i as its 64-bit word (element_type.h).
    std::uint64_t word(std::size_t i) const;
    // The values of an int32 port as they are; throws a system failure for another type.
    std::span<const std::int32_t> int32s() const;
};

// The values of every port of one call of a kernel (each its declared length and type, zero at
// first) and its result (of its declared type), reached by port name.
class kernel_values {
public:
    // All ports of kernel at zero; kernel must outlive the values.
    explicit kernel_values(const kernel_declaration& kernel);

    // The kernel the values belong to.
    const kernel_declaration& kernel() const { return *kernel_; }

    // An int32 port's values by its name (a scalar has one); throws as index_of() for an unknown
    // name, and a system failure naming the port and its type for a port of another type.
    std::span<std::int32_t> operator[](std::string_view port) { return at(kernel_->index_of(port)); }
    std::span<const std::int32_t> operator[](std::string_view port) const { return at(kernel_->index_of(port)); }
    // An int32 port's values by its position in the declaration, for code that walks every port;
    // throws as operator[] for a port of another type.
    std::span<std::int32_t> at(std::size_t port) { return typed<std::int32_t>(port); }
    std::span<const std::int32_t> at(std::size_t port) const { return typed<std::int32_t>(port); }

    // A port's values as T, the C++ type of its element type (element_value_t); throws a system
    // failure naming the port and both types otherwise.
    template <typename T>
    std::span<T> typed(std::size_t port) {
        if (auto* held = std::get_if<std::vector<T>>(&values_[port])) {
            return *held;
        }
        wrong_type(port, element_type_of<T>());
    }
    template <typename T>
    std::span<const T> typed(std::size_t port) const {
        if (const auto* held = std::get_if<std::vector<T>>(&values_[port])) {
            return *held;
        }
        wrong_type(port, element_type_of<T>());
    }
    template <typename T>
    std::span<T> typed(std::string_view port) { return typed<T>(kernel_->index_of(port)); }
    template <typename T>
    std::span<const T> typed(std::string_view port) const { return typed<T>(kernel_->index_of(port)); }

    // A port's values of any type, by position.
    port_view view(std::size_t port) const;
    // Sets value i of a port to the value of word, which fits the port's type (word_fits()).
    void set_word(std::size_t port, std::size_t i, std::uint64_t word);
    // Sets a port's values to those of the same port of from, values of the same kernel.
    void copy_port(std::size_t port, const kernel_values& from) { values_[port] = from.values_[port]; }

    // The kernel's return value of an int32 result (unused when it returns none); throws a system
    // failure naming the result and its type for a result of another type.
    std::int32_t& result() { return typed_result<std::int32_t>(); }
    const std::int32_t& result() const { return typed_result<std::int32_t>(); }
    // The return value as T, the C++ type of the result's type; throws as result() otherwise.
    template <typename T>
    T& typed_result() {
        return typed<T>(kernel_->ports.size())[0];
    }
    template <typename T>
    const T& typed_result() const {
        return typed<T>(kernel_->ports.size())[0];
    }
    // The return value of any type, as a view of one value.
    port_view result_view() const { return view(kernel_->ports.size()); }
    // Sets the return value to the value of word, which fits the result's type.
    void set_result_word(std::uint64_t word) { set_word(kernel_->ports.size(), 0, word); }

    // Equal when of the same kernel with the same values and result; floating-point values are
    // equal when their bit patterns are.
    bool operator==(const kernel_values& other) const;

private:
    [[noreturn]] void wrong_type(std::size_t port, element_type asked) const;
    // The element type of the values at a position of values_ (the result's after the ports).
    element_type type_at(std::size_t port) const;

    // Each port's values, the alternative at the index of its element type, then the result's
    // (an int32 for a kernel that returns none).
    using storage = std::variant<std::vector<std::int8_t>, std::vector<std::int16_t>, std::vector<std::int32_t>,
                                 std::vector<std::int64_t>, std::vector<std::uint8_t>, std::vector<std::uint16_t>,
                                 std::vector<std::uint32_t>, std::vector<std::uint64_t>, std::vector<float>,
                                 std::vector<double>>;

    const kernel_declaration* kernel_;
    std::vector<storage> values_;
};
