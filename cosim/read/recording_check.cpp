#include "cosim/read/recording_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "calls/output_file.h"
#include "calls/recorded_calls.h"
#include "cosim/simulate/circuit.h"
#include "recording/failure.h"
#include "recording/ports.h"
#include "recording/vector_file.h"

namespace {

// Throws a system failure unless path is a readable regular file; when its directory is missing
// too, the failure says where a run starts, as the test bench's does.
void require_readable(const std::string& path) {
    struct stat s {};
    if (stat(path.c_str(), &s) != 0) {
        const int error = errno;
        if (error == ENOENT && stat(directory_of(path).c_str(), &s) != 0) {
            throw failure(failure_kind::system,
                          system_failure(path, error).what() + std::string(" (start ") + HARNESS_NAME +
                              " from a directory whose parent holds INPUT_VECTORS and C_OUT, or name them "
                              "with --inputs and --expected)");
        }
        throw system_failure(path, error);
    }
    if (!S_ISREG(s.st_mode)) {
        throw failure(failure_kind::system, path + ": not a regular file");
    }
    if (access(path.c_str(), R_OK) != 0) {
        throw system_failure(path, errno);
    }
}

// Throws a usage failure when no transaction of the kernel's first input file is numbered k.
void require_transaction(const kernel_declaration& kernel, const std::string& inputs, std::int32_t k) {
    vector_reader reader(port_file_in(inputs, recorded_inputs_of(kernel).front()));
    vector_transaction t;
    while (reader.next(t)) {
        if (t.number == k) {
            return;
        }
    }
    if (reader.problem()) {
        throw *reader.problem();
    }
    throw failure(failure_kind::usage, "--wave-transaction " + std::to_string(k) + ": " + inputs +
                                           " holds no transaction numbered " + std::to_string(k));
}

}  // namespace

void check_recording(const kernel_declaration& kernel, const cosim_options& opt) {
    for (const port& p : recorded_inputs_of(kernel)) {
        require_readable(port_file_in(opt.inputs, p));
    }
    for (const port& p : recorded_outputs_of(kernel)) {
        require_readable(port_file_in(opt.expected, p));
    }
    if (opt.wave_transaction) {
        require_transaction(kernel, opt.inputs, *opt.wave_transaction);
    }
    // The whole recording is read: its outputs beside the inputs too, wherever --expected is.
    const named_path inputs{"--inputs", opt.inputs}, expected{"--expected", opt.expected},
        recorded{"", recorded_outputs_beside(opt.inputs)}, recorded_inputs{"", rest_of_recording(opt.expected)};
    for (const named_path& output : {named_path{"--output", opt.output}, named_path{"--wave", opt.wave},
                                     named_path{"--report", opt.report}, named_path{"--junit", opt.junit},
                                     named_path{"--profile", opt.profile}, named_path{"--coverage", opt.coverage}}) {
        if (!output.path.empty()) {
            refuse_writing_on(output, {inputs, expected, recorded, recorded_inputs});
        }
    }
    if (mkdir(opt.output.c_str(), 0777) != 0 && errno != EEXIST) {
        throw system_failure("cannot create", opt.output, errno);
    }
}
