#pragma once
// The kind of port through which a circuit reaches each of its kernel's arrays, chosen when the
// circuit is built (add_kernel_cosim's INTERFACE and PORTS) and written as a list of words,
// "val=stream cols=stream vec=request": an array that the list does not name is a memory.
//   memory   today's memory port, read with the circuit's fixed read latency
//   request  a memory behind a request/response handshake, answering after a random latency
//   stream   the array's elements in index order through a ready/valid handshake: the harness the
//            source of an array that the kernel reads, the sink of one that it writes;
//            stream:n carries the call's first n items (kernel_terms::n_of), else all of them

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "recording/kernel_declaration.h"

enum class port_kind : std::uint8_t { memory, request, stream };

// The kind's name as the list writes it.
constexpr std::string_view kind_name(port_kind kind) {
    return kind == port_kind::memory ? "memory" : kind == port_kind::request ? "request" : "stream";
}

// The list's word that starts at or after `at` (spaces skipped), `at` moved past it; empty at the
// list's end.
constexpr std::string_view next_word(std::string_view ports, std::size_t& at) {
    while (at < ports.size() && ports[at] == ' ') ++at;
    std::size_t end = ports.find(' ', at);
    if (end == std::string_view::npos) end = ports.size();
    const std::string_view word = ports.substr(at, end - at);
    at = end;
    return word;
}

// What the list gives `name` after its '=' ("stream:n"), empty when it does not name it.
constexpr std::string_view port_entry(std::string_view ports, std::string_view name) {
    for (std::size_t at = 0; at < ports.size();) {
        const std::string_view word = next_word(ports, at);
        const std::size_t equals = word.find('=');
        if (equals != std::string_view::npos && word.substr(0, equals) == name) return word.substr(equals + 1);
    }
    return {};
}

// The kind that the list gives the array `name` (a memory where it names none); a constant
// expression, so that a circuit's signals are chosen when its harness is compiled.
constexpr port_kind kind_in(std::string_view ports, std::string_view name) {
    const std::string_view entry = port_entry(ports, name);
    const std::string_view kind = entry.substr(0, entry.find(':'));
    return kind == "request" ? port_kind::request : kind == "stream" ? port_kind::stream : port_kind::memory;
}

// One array's port as the harness serves it.
struct array_plan {
    std::size_t index;     // the array's position in the declaration
    port_kind kind;
    bool counted = false;  // a stream of the call's first n items (stream:n), else of every one
};

// Each array of kernel with its port as the list gives it, in declaration order. Throws a usage
// failure for a word that names no array of kernel or no kind, a counted port that is no
// stream, and a stream of an array that the kernel both reads and writes.
std::vector<array_plan> array_plans(const kernel_declaration& kernel, std::string_view ports);

// Whether any array of plans is served through a request or stream port, whose timing the
// harness draws (schedule.h).
bool has_timed_ports(const std::vector<array_plan>& plans);
// Whether any array of plans is served through a request port, which has a latency.
bool has_request_ports(const std::vector<array_plan>& plans);
