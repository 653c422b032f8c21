#pragma once
// A kernel's ports as recorded: the vector file of each port that a call reads or writes, the
// directory it lies in and the number of values in each of its transactions, all following
// from the kernel's declaration. Code reaches a port's file by the port's name.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recording/kernel_declaration.h"

// Names of the directories that hold a recording's input and output files.
inline constexpr std::string_view INPUT_DIRECTORY_NAME = "INPUT_VECTORS";
inline constexpr std::string_view OUTPUT_DIRECTORY_NAME = "C_OUT";

// The file name, inside INPUT_VECTORS, of the journal that a recorder of the kernel of that name
// keeps while a call is open: one left behind with content is a call cut short.
inline std::string journal_name(std::string_view kernel) {
    return ".recording-journal-" + std::string(kernel);
}

// The file name, inside INPUT_VECTORS, of the kernel's record of each file's count of transactions
// after the last whole call.
inline std::string counts_name(std::string_view kernel) {
    return ".recording-counts-" + std::string(kernel);
}

// Whether a file records values that enter the kernel or values that leave it.
enum class file_side { input, output };

// One recorded file of a kernel port (or of its result).
struct port {
    std::string file_name;  // e.g. "input_feature.dat"
    file_side side;
    std::size_t value_count;  // values in each of its transactions
    std::string_view name;    // the kernel port, or the result, that it records
    element_type type = element_type::int32;  // of its values
    compare_rule compare{};                   // how its values are compared, for an output
    array_dimensions dimensions{};            // its port's, when of more than one dimension
};

// Every recorded file of a kernel, in the order in which a call appends to them: input_P.dat
// for each port it reads, in call order; output_P.dat for each port it writes; then
// output_R.dat for its result R.
std::vector<port> recorded_ports(const kernel_declaration& kernel);

// The input files alone, or the output files alone, in the same order.
std::vector<port> recorded_inputs_of(const kernel_declaration& kernel);
std::vector<port> recorded_outputs_of(const kernel_declaration& kernel);

// The file of the named port (or result) on a side; throws a system failure when the kernel
// records no such file.
port recorded_port(const kernel_declaration& kernel, file_side side, std::string_view name);

// The values of a call that a port's file records: the port's own, or the result for the
// result's file (one value).
std::span<const std::int32_t> recorded_values(const kernel_values& call, const port& p);
std::span<std::int32_t> recorded_values(kernel_values& call, const port& p);
// As recorded_values, for a port of any element type.
port_view recorded_view(const kernel_values& call, const port& p);
// Sets value i of what the port's file records in call (the port's, or the result) to word, which
// fits the port's type.
void set_recorded_word(kernel_values& call, const port& p, std::size_t i, std::uint64_t word);

// The name of the directory that holds the port's file in a recording.
constexpr std::string_view directory_name(const port& p) {
    return p.side == file_side::input ? INPUT_DIRECTORY_NAME : OUTPUT_DIRECTORY_NAME;
}

// The port's file inside a directory, e.g. "RTL_OUT/output_hist.dat".
inline std::string port_file_in(const std::string& directory, const port& p) {
    return directory + "/" + p.file_name;
}

// The port's file in a recording whose two directories stand in root, e.g.
// "../INPUT_VECTORS/input_feature.dat" for root "..".
inline std::string port_file_under(const std::string& root, const port& p) {
    return root + "/" + std::string(directory_name(p)) + "/" + p.file_name;
}
