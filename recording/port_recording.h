#pragma once
// Recording of the kernel's ports: every kernel call appends one transaction, numbered by the
// process-wide counter, to each of six vector files.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/constants.h"

// Transaction number of the current kernel call; -1 before the first call of a process.
// Advanced by record_inputs, wrapping from the largest 32-bit value to the smallest.
extern std::int32_t tarnic_transaction_id;

// One recorded kernel port: its vector file, relative to the working directory, and the number
// of values in each of its transactions.
struct port {
    std::string_view path;
    std::size_t value_count;
};

// Where the inputs and the outputs of every call are recorded, relative to the working directory.
inline constexpr std::string_view INPUT_DIRECTORY = "../INPUT_VECTORS";
inline constexpr std::string_view OUTPUT_DIRECTORY = "../C_OUT";

// The six ports, in the order in which every call appends to them: four inputs, then two outputs.
inline constexpr std::array<port, 6> PORTS = {{
    {"../INPUT_VECTORS/input_feature.dat", SAMPLE_COUNT},
    {"../INPUT_VECTORS/input_weight.dat", SAMPLE_COUNT},
    {"../INPUT_VECTORS/input_hist.dat", SAMPLE_COUNT},
    {"../INPUT_VECTORS/input_n.dat", 1},
    {"../C_OUT/output_hist.dat", SAMPLE_COUNT},
    {"../C_OUT/output_end.dat", 1},
}};
// PORTS[0] to PORTS[INPUT_PORT_COUNT - 1] are the inputs, the rest the outputs.
inline constexpr std::size_t INPUT_PORT_COUNT = 4;

// The part of a port's path after its directory, e.g. "input_feature.dat".
constexpr std::string_view file_name(const port& p) {
    return p.path.substr(p.path.rfind('/') + 1);
}

// The port's file inside another directory, e.g. "RTL_OUT/output_hist.dat".
inline std::string port_file_in(const std::string& dir, const port& p) {
    return dir + "/" + std::string(file_name(p));
}

// The port's directory, e.g. "../INPUT_VECTORS".
constexpr std::string_view directory(const port& p) {
    return p.path.substr(0, p.path.rfind('/'));
}

static_assert(directory(PORTS[0]) == INPUT_DIRECTORY && directory(PORTS[3]) == INPUT_DIRECTORY);
static_assert(directory(PORTS[4]) == OUTPUT_DIRECTORY && directory(PORTS[5]) == OUTPUT_DIRECTORY);

// Advances the counter, then appends feature, weight, hist (all SAMPLE_COUNT values) and n to the
// four input files. Before the first append it checks that all six files can be written; if not,
// or if an append fails, it reports the problem once on stderr and records nothing more.
void record_inputs(const_samples feature, const_samples weight, const_samples hist, std::int32_t n);

// Appends hist and end to the two output files under the current transaction number, unless
// recording has failed earlier in the process.
void record_outputs(const_samples hist, std::int32_t end);

// True once any check or append of the recording has failed in this process.
bool recording_failed();
