/*
 * Turns the text list of array kinds into one plan per array of the kernel, in two passes over the
 * same text. The first goes word by word and throws on a bad one; the second goes array by array
 * and looks each up by name. The lookup takes an unknown kind for memory, so the first pass has to
 * run before it, or a misspelt kind would go through silently.
 */
#include "cosim/simulate/port_kinds.h"

#include <algorithm>
#include <string>

#include "recording/failure.h"

std::vector<array_plan> array_plans(const kernel_declaration& kernel, std::string_view ports) {
    const auto refuse = [&](const std::string& what) {
        return failure(failure_kind::usage, "ports '" + std::string(ports) + "' of " + std::string(kernel.name) +
                                                ": " + what);
    };
    for (std::size_t at = 0; at < ports.size();) {
        const std::string_view word = next_word(ports, at);
        // Spaces at the end of the list leave one last empty word.
        if (word.empty()) continue;
        const std::size_t equals = word.find('=');
        const std::string name(word.substr(0, equals));
        const auto port = std::find_if(kernel.ports.begin(), kernel.ports.end(),
                                       [&](const kernel_port& p) { return p.name == name; });
        // A word without '=' has to stop here: equals + 1 below would wrap to 0 and take the whole
        // word as the entry.
        if (equals == std::string_view::npos || port == kernel.ports.end() || port->shape != port_shape::array) {
            throw refuse("'" + std::string(word) + "': expected ARRAY=KIND for an array of the kernel");
        }
        const std::string_view entry = word.substr(equals + 1);
        const std::string_view kind = entry.substr(0, entry.find(':'));
        if (kind != "memory" && kind != "request" && kind != "stream") {
            throw refuse("'" + std::string(word) + "': the kinds are memory, request and stream");
        }
        // "memory:n" and "stream:4" pass the test above, which looks only before the colon, and
        // are refused here.
        if (entry.find(':') != std::string_view::npos && entry != "stream:n") {
            throw refuse("'" + std::string(word) + "': only a stream is counted, as stream:n");
        }
        if (kind == "stream" && ((port->read() && port->written()) || port->direction == port_direction::scratch)) {
            throw refuse("'" + std::string(word) + "': " + name +
                         " is read and written, and a stream carries an array one way (make it memory or request)");
        }
    }
    std::vector<array_plan> plans;
    for (std::size_t k = 0; k < kernel.ports.size(); ++k) {
        if (kernel.ports[k].shape != port_shape::array) continue;
        // An array named twice takes its first entry; one not named has an empty entry and becomes
        // an uncounted memory.
        const std::string_view entry = port_entry(ports, kernel.ports[k].name);
        plans.push_back({k, kind_in(ports, kernel.ports[k].name), entry == "stream:n"});
    }
    return plans;
}

bool has_timed_ports(const std::vector<array_plan>& plans) {
    return std::any_of(plans.begin(), plans.end(), [](const array_plan& p) { return p.kind != port_kind::memory; });
}

bool has_request_ports(const std::vector<array_plan>& plans) {
    return std::any_of(plans.begin(), plans.end(), [](const array_plan& p) { return p.kind == port_kind::request; });
}
