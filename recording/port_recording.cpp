#include "recording/port_recording.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <string>

#include "recording/failure.h"
#include "recording/vector_file.h"

std::int32_t tarnic_transaction_id = -1;

namespace {

failure cannot_record(const std::string& what) {
    return failure(failure_kind::system, "cannot record: " + what);
}

// What can be known before the first append: both directories exist and take new files, and
// every vector file that already exists can be appended to.
void check_targets_writable() {
    const std::string hint =
        " (start the test bench from a directory whose parent holds INPUT_VECTORS and C_OUT)";
    for (const std::string_view name : {INPUT_DIRECTORY_NAME, OUTPUT_DIRECTORY_NAME}) {
        const std::string path = std::string(RECORDING_ROOT) + "/" + std::string(name);
        struct stat info {};
        if (stat(path.c_str(), &info) != 0) {
            throw cannot_record("directory " + path + " is missing: " + std::strerror(errno) + hint);
        }
        if (!S_ISDIR(info.st_mode)) {
            throw cannot_record(path + " is not a directory" + hint);
        }
        if (access(path.c_str(), W_OK | X_OK) != 0) {
            throw cannot_record("directory " + path + " is not writable: " + std::strerror(errno));
        }
    }
    for (const port& p : ports::all) {
        const std::string path = recorded_path(p);
        struct stat info {};
        if (stat(path.c_str(), &info) != 0) {
            continue;  // created by the append
        }
        if (S_ISDIR(info.st_mode)) {
            throw cannot_record(path + " is a directory, not a vector file");
        }
        if (access(path.c_str(), W_OK) != 0) {
            throw cannot_record(path + " is not writable: " + std::strerror(errno));
        }
    }
}

void append(const port& p, std::span<const std::int32_t> values) {
    const std::string path = recorded_path(p);
    if (const int error = append_transaction(path.c_str(), tarnic_transaction_id, values)) {
        throw system_failure("cannot append to", path, error);
    }
}

}  // namespace

void record_inputs(const_samples feature, const_samples weight, const_samples hist, std::int32_t n) {
    tarnic_transaction_id = wrapping_add(tarnic_transaction_id, 1);
    check_targets_writable();
    append(ports::feature, feature);
    append(ports::weight, weight);
    append(ports::input_hist, hist);
    append(ports::n, std::span(&n, 1));
}

void record_outputs(const_samples hist, std::int32_t end) {
    append(ports::output_hist, hist);
    append(ports::end, std::span(&end, 1));
}
