#pragma once
// histogram's recorded files by name: its instance of the recording's files (recorded_ports()).

#include <vector>

#include "kernels/histogram/compute.h"
#include "recording/ports.h"

namespace ports {
inline const port feature = recorded_port(histogram_declaration(), file_side::input, "feature");
inline const port weight = recorded_port(histogram_declaration(), file_side::input, "weight");
inline const port input_hist = recorded_port(histogram_declaration(), file_side::input, "hist");
inline const port n = recorded_port(histogram_declaration(), file_side::input, "n");
inline const port output_hist = recorded_port(histogram_declaration(), file_side::output, "hist");
inline const port end = recorded_port(histogram_declaration(), file_side::output, "end");

// Every file, in the order in which a call records them; the inputs alone; the outputs alone.
inline const std::vector<port> all = recorded_ports(histogram_declaration());
inline const std::vector<port> inputs = recorded_inputs_of(histogram_declaration());
inline const std::vector<port> outputs = recorded_outputs_of(histogram_declaration());
}  // namespace ports
