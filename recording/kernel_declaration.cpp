/*
 * Holds the values of one kernel call in typed vectors, one slot for each port in declaration
 * order and a last one for the result, and works out which files record them. Element types are
 * known only at run time, so with_element_type turns one into a C++ type when storage is made or a
 * raw view is read, and std::visit finds it again from the storage. recorded_ports fixes the list
 * and order of the files; the recorded_* accessors take an entry of that list and find its values
 * by name, falling back to the result when no port has the name.
 */
#include "recording/kernel_declaration.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "recording/failure.h"
#include "recording/ports.h"

// The pointer leads into the declaration's own ports, not to a copy; index_of depends on this when
// it subtracts the start of the array to get a position.
const kernel_port* kernel_declaration::port_named(std::string_view port) const {
    const auto found = std::find_if(ports.begin(), ports.end(), [&](const kernel_port& p) { return p.name == port; });
    return found == ports.end() ? nullptr : &*found;
}

std::size_t kernel_declaration::index_of(std::string_view port) const {
    if (const kernel_port* p = port_named(port)) {
        return static_cast<std::size_t>(p - ports.data());
    }
    throw failure(failure_kind::system,
                  "the kernel " + std::string(name) + " has no port " + std::string(port));
}

namespace {

// Calls f with a value of T, the C++ type of type, to name T in f.
template <typename F>
decltype(auto) with_element_type(element_type type, F&& f) {
    // The indices 0 to 9 stand for the enumerators by their numeric values, and || stops at the
    // match: float32 is 8, so eight comparisons fail before f runs once, with a float. f is
    // instantiated for all ten types, so its body must compile for each, and its return type is
    // taken from the int32 call.
    return [&]<std::size_t... i>(std::index_sequence<i...>) -> decltype(auto) {
        using result = decltype(f(std::int32_t{}));
        if constexpr (std::is_void_v<result>) {
            (void)((static_cast<std::size_t>(type) == i ? (f(element_value_t<static_cast<element_type>(i)>{}), true)
                                                         : false) ||
                   ...);
        } else {
            // Needs a default-constructible result that the value f returns for each type can be
            // assigned to.
            result out{};
            (void)((static_cast<std::size_t>(type) == i ? (out = f(element_value_t<static_cast<element_type>(i)>{}), true)
                                                         : false) ||
                   ...);
            return out;
        }
    }(std::make_index_sequence<std::size(ELEMENT_TYPES)>());
}

}  // namespace

std::uint64_t port_view::word(std::size_t i) const {
    // The type decides the stride through the untyped data, so it must be the type the data was
    // stored with. i is not checked against size.
    return with_element_type(type, [&]<typename T>(T) { return word_of(static_cast<const T*>(data)[i]); });
}

std::span<const std::int32_t> port_view::int32s() const {
    // Only int32 itself is accepted; uint32 is refused too, although it has the same width.
    if (type != element_type::int32) {
        throw failure(failure_kind::system, "values of type " + std::string(type_name(type)) + " read as int32");
    }
    return {static_cast<const std::int32_t*>(data), size};
}

// Keeps a pointer to the declaration, which must therefore outlive this object. Every element
// starts at zero.
kernel_values::kernel_values(const kernel_declaration& kernel) : kernel_(&kernel) {
    values_.reserve(kernel.ports.size() + 1);
    for (const kernel_port& p : kernel.ports) {
        values_.push_back(with_element_type(p.type, [&]<typename T>(T) { return storage(std::vector<T>(p.length)); }));
    }
    // The result's slot comes last, at index ports.size(): with three ports, they take slots 0 to
    // 2 and the result slot 3. type_at and wrong_type count on this.
    values_.push_back(
        with_element_type(kernel.result.type, [&]<typename T>(T) { return storage(std::vector<T>(1)); }));
}

element_type kernel_values::type_at(std::size_t port) const {
    return port < kernel_->ports.size() ? kernel_->ports[port].type : kernel_->result.type;
}

// The view borrows the slot's vector, so it must not be used after this object is gone.
port_view kernel_values::view(std::size_t port) const {
    return std::visit([](const auto& held) { return port_view(std::span(held)); }, values_[port]);
}

// The word is narrowed to the slot's type without a check that it fits: 0x1ff set in an int8 slot
// becomes -1. Neither port nor i is checked.
void kernel_values::set_word(std::size_t port, std::size_t i, std::uint64_t word) {
    std::visit([&]<typename T>(std::vector<T>& held) { held[i] = value_of<T>(word); }, values_[port]);
}

void kernel_values::wrong_type(std::size_t port, element_type asked) const {
    const bool result = port == kernel_->ports.size();
    const std::string_view name = result ? kernel_->result.name : kernel_->ports[port].name;
    throw failure(failure_kind::system, (result ? "the result " : "the port ") + std::string(name) + " of " +
                                            std::string(kernel_->name) + " holds " +
                                            std::string(type_name(type_at(port))) + " values, read as " +
                                            std::string(type_name(asked)));
}

bool kernel_values::operator==(const kernel_values& other) const {
    // Kernels are compared by name, so values made from two separate declaration objects can still
    // be equal.
    if (kernel_->name != other.kernel_->name || values_.size() != other.values_.size()) {
        return false;
    }
    for (std::size_t k = 0; k < values_.size(); ++k) {
        // Floating slots go on to the word comparison below because a vector's own comparison
        // would make a NaN unequal to itself and +0 equal to -0.
        if (!is_floating(type_at(k)) || !is_floating(other.type_at(k))) {
            if (values_[k] != other.values_[k]) {
                return false;
            }
            continue;
        }
        const port_view a = view(k), b = other.view(k);
        // The sizes must agree before the loop, which indexes both views by the size of a.
        if (a.type != b.type || a.size != b.size) {
            return false;
        }
        for (std::size_t i = 0; i < a.size; ++i) {
            if (a.word(i) != b.word(i)) {
                return false;
            }
        }
    }
    return true;
}

// Inputs come first, then outputs, then the result. With a port a that is read, a port b that is
// read and written, and a returned value, the files are input_a, input_b, output_b and the
// result's. b appears twice under one name, so only the side tells its entries apart.
std::vector<port> recorded_ports(const kernel_declaration& kernel) {
    std::vector<port> files;
    for (const kernel_port& p : kernel.ports) {
        if (p.read()) {
            files.push_back(
                {"input_" + std::string(p.name) + ".dat", file_side::input, p.length, p.name, p.type, {}, p.dimensions});
        }
    }
    for (const kernel_port& p : kernel.ports) {
        if (p.written()) {
            files.push_back(
                {"output_" + std::string(p.name) + ".dat", file_side::output, p.length, p.name, p.type, p.compare,
                 p.dimensions});
        }
    }
    if (kernel.returns_value()) {
        files.push_back({"output_" + std::string(kernel.result) + ".dat", file_side::output, 1,
                         kernel.result.name, kernel.result.type});
    }
    return files;
}

std::span<const std::int32_t> recorded_values(const kernel_values& call, const port& p) {
    return call.kernel().port_named(p.name) != nullptr ? call[p.name] : std::span(&call.result(), 1);
}

// Writes through the span change the call itself. The side of p plays no part: the input and
// output entries of one port lead to the same values.
std::span<std::int32_t> recorded_values(kernel_values& call, const port& p) {
    return call.kernel().port_named(p.name) != nullptr ? call[p.name] : std::span(&call.result(), 1);
}

// Serves every element type, where the span accessors above give int32 values only.
port_view recorded_view(const kernel_values& call, const port& p) {
    const kernel_declaration& kernel = call.kernel();
    return kernel.port_named(p.name) != nullptr ? call.view(kernel.index_of(p.name)) : call.result_view();
}

void set_recorded_word(kernel_values& call, const port& p, std::size_t i, std::uint64_t word) {
    const kernel_declaration& kernel = call.kernel();
    if (kernel.port_named(p.name) != nullptr) {
        call.set_word(kernel.index_of(p.name), i, word);
    } else {
        // The result is a single value, so i is not used here.
        call.set_result_word(word);
    }
}

namespace {

std::vector<port> side_of(const kernel_declaration& kernel, file_side side) {
    std::vector<port> files = recorded_ports(kernel);
    // Erasing keeps the remaining files in the order of recorded_ports.
    std::erase_if(files, [&](const port& p) { return p.side != side; });
    return files;
}

}  // namespace

std::vector<port> recorded_inputs_of(const kernel_declaration& kernel) {
    return side_of(kernel, file_side::input);
}

std::vector<port> recorded_outputs_of(const kernel_declaration& kernel) {
    return side_of(kernel, file_side::output);
}

port recorded_port(const kernel_declaration& kernel, file_side side, std::string_view name) {
    // The temporary list lives until the loop ends, and the match is returned as a copy, so the
    // caller holds nothing that refers to it.
    for (port& p : side_of(kernel, side)) {
        if (p.name == name) {
            return p;
        }
    }
    throw failure(failure_kind::system, "the kernel " + std::string(kernel.name) + " records no " +
                                            (side == file_side::input ? "input " : "output ") +
                                            std::string(name));
}
