#include "recording/port_recording.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "recording/call_guard.h"
#include "recording/failure.h"

std::int32_t tarnic_transaction_id = -1;

namespace {

failure cannot_record(const std::string& what) {
    return failure(failure_kind::system, "cannot record: " + what);
}

// The layout, before the lock is taken: both directories exist and take new files.
void check_directories() {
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
}

// The call between record_inputs and record_outputs. Left open at exit, it is rolled back.
std::optional<call_guard> open_call;

}  // namespace

void record_inputs(const_samples feature, const_samples weight, const_samples hist, std::int32_t n) {
    tarnic_transaction_id = wrapping_add(tarnic_transaction_id, 1);
    open_call.reset();
    check_directories();
    call_guard& call = open_call.emplace(std::string(RECORDING_ROOT));
    try {
        call.append(ports::feature, tarnic_transaction_id, feature);
        call.append(ports::weight, tarnic_transaction_id, weight);
        call.append(ports::input_hist, tarnic_transaction_id, hist);
        call.append(ports::n, tarnic_transaction_id, std::span(&n, 1));
    } catch (...) {
        open_call.reset();
        throw;
    }
}

void record_outputs(const_samples hist, std::int32_t end) {
    if (!open_call) {
        throw cannot_record("the outputs of a call whose inputs were not recorded");
    }
    try {
        open_call->append(ports::output_hist, tarnic_transaction_id, hist);
        open_call->append(ports::end, tarnic_transaction_id, std::span(&end, 1));
        open_call->commit();
    } catch (...) {
        open_call.reset();
        throw;
    }
    open_call.reset();
}
