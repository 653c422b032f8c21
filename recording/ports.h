#pragma once
// The kernel's six ports as recorded: each port's vector file, the directory it lies in and the
// number of values in each of its transactions. Code reaches a port by its name here.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "kernels/histogram/constants.h"

// Names of the directories that hold a recording's input and output files.
inline constexpr std::string_view INPUT_DIRECTORY_NAME = "INPUT_VECTORS";
inline constexpr std::string_view OUTPUT_DIRECTORY_NAME = "C_OUT";

// Whether a port carries values into the kernel or out of it.
enum class port_direction { input, output };

// One recorded kernel port.
struct port {
    std::string_view file_name;  // e.g. "input_feature.dat"
    port_direction direction;
    std::size_t value_count;  // values in each of its transactions
};

namespace ports {
inline constexpr port feature{"input_feature.dat", port_direction::input, SAMPLE_COUNT};
inline constexpr port weight{"input_weight.dat", port_direction::input, SAMPLE_COUNT};
inline constexpr port input_hist{"input_hist.dat", port_direction::input, SAMPLE_COUNT};
inline constexpr port n{"input_n.dat", port_direction::input, 1};
inline constexpr port output_hist{"output_hist.dat", port_direction::output, SAMPLE_COUNT};
inline constexpr port end{"output_end.dat", port_direction::output, 1};

// Every port, in the order in which a kernel call records them.
inline constexpr std::array<port, 6> all = {feature, weight, input_hist, n, output_hist, end};
// The inputs alone, in the same order.
inline constexpr std::array<port, 4> inputs = {feature, weight, input_hist, n};
// The outputs alone, in the same order.
inline constexpr std::array<port, 2> outputs = {output_hist, end};
}  // namespace ports

// The name of the directory that holds the port's file in a recording.
constexpr std::string_view directory_name(const port& p) {
    return p.direction == port_direction::input ? INPUT_DIRECTORY_NAME : OUTPUT_DIRECTORY_NAME;
}

// The port's file inside a directory, e.g. "RTL_OUT/output_hist.dat".
inline std::string port_file_in(const std::string& directory, const port& p) {
    return directory + "/" + std::string(p.file_name);
}

// The port's file in a recording whose two directories stand in root, e.g.
// "../INPUT_VECTORS/input_feature.dat" for root "..".
inline std::string port_file_under(const std::string& root, const port& p) {
    return root + "/" + std::string(directory_name(p)) + "/" + std::string(p.file_name);
}

// The port of a file name, or nullptr when the name is no port's.
constexpr const port* port_named(std::string_view file_name) {
    for (const port& p : ports::all) {
        if (p.file_name == file_name) {
            return &p;
        }
    }
    return nullptr;
}
