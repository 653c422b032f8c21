#include "recording/kernel_declaration.h"

#include <algorithm>

#include "recording/failure.h"
#include "recording/ports.h"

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

kernel_values::kernel_values(const kernel_declaration& kernel) : kernel_(&kernel) {
    values_.reserve(kernel.ports.size());
    for (const kernel_port& p : kernel.ports) {
        values_.emplace_back(p.length, 0);
    }
}

bool kernel_values::operator==(const kernel_values& other) const {
    return kernel_->name == other.kernel_->name && values_ == other.values_ && result == other.result;
}

std::vector<port> recorded_ports(const kernel_declaration& kernel) {
    std::vector<port> files;
    for (const kernel_port& p : kernel.ports) {
        if (p.read()) {
            files.push_back({"input_" + std::string(p.name) + ".dat", file_side::input, p.length, p.name, p.type});
        }
    }
    for (const kernel_port& p : kernel.ports) {
        if (p.written()) {
            files.push_back(
                {"output_" + std::string(p.name) + ".dat", file_side::output, p.length, p.name, p.type, p.compare});
        }
    }
    if (kernel.returns_value()) {
        files.push_back({"output_" + std::string(kernel.result) + ".dat", file_side::output, 1, kernel.result});
    }
    return files;
}

std::span<const std::int32_t> recorded_values(const kernel_values& call, const port& p) {
    return call.kernel().port_named(p.name) != nullptr ? call[p.name] : std::span(&call.result, 1);
}

std::span<std::int32_t> recorded_values(kernel_values& call, const port& p) {
    return call.kernel().port_named(p.name) != nullptr ? call[p.name] : std::span(&call.result, 1);
}

namespace {

std::vector<port> side_of(const kernel_declaration& kernel, file_side side) {
    std::vector<port> files = recorded_ports(kernel);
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
    for (port& p : side_of(kernel, side)) {
        if (p.name == name) {
            return p;
        }
    }
    throw failure(failure_kind::system, "the kernel " + std::string(kernel.name) + " records no " +
                                            (side == file_side::input ? "input " : "output ") +
                                            std::string(name));
}
