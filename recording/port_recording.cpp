#include "recording/port_recording.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "recording/vector_file.h"

std::int32_t tarnic_transaction_id = -1;

namespace {

bool failed = false;

void fail(const std::string& message) {
    std::fprintf(stderr, "histogram: %s\n", message.c_str());
    failed = true;
}

// What can be known before the first append: both directories exist and take new files, and
// every vector file that already exists can be appended to.
bool targets_writable() {
    const std::string hint =
        " (start the test bench from a directory whose parent holds INPUT_VECTORS and C_OUT)";
    for (const std::string_view dir : {INPUT_DIRECTORY, OUTPUT_DIRECTORY}) {
        const std::string path = std::string(dir);
        struct stat info {};
        if (stat(path.c_str(), &info) != 0) {
            fail("cannot record: directory " + path + " is missing: " + std::strerror(errno) + hint);
            return false;
        }
        if (!S_ISDIR(info.st_mode)) {
            fail("cannot record: " + path + " is not a directory" + hint);
            return false;
        }
        if (access(path.c_str(), W_OK | X_OK) != 0) {
            fail("cannot record: directory " + path + " is not writable: " + std::strerror(errno));
            return false;
        }
    }
    for (const port& p : PORTS) {
        const std::string path = std::string(p.path);
        struct stat info {};
        if (stat(path.c_str(), &info) != 0) {
            continue;  // created by the append
        }
        if (S_ISDIR(info.st_mode)) {
            fail("cannot record: " + path + " is a directory, not a vector file");
            return false;
        }
        if (access(path.c_str(), W_OK) != 0) {
            fail("cannot record: " + path + " is not writable: " + std::strerror(errno));
            return false;
        }
    }
    return true;
}

void append(const port& p, std::span<const std::int32_t> values) {
    if (failed) {
        return;
    }
    const std::string path = std::string(p.path);
    if (const int error = append_transaction(path.c_str(), tarnic_transaction_id, values)) {
        fail("cannot append to " + path + ": " + std::strerror(error));
    }
}

}  // namespace

void record_inputs(const_samples feature, const_samples weight, const_samples hist, std::int32_t n) {
    tarnic_transaction_id = wrapping_add(tarnic_transaction_id, 1);
    if (failed || !targets_writable()) {
        return;
    }
    append(PORTS[0], feature);
    append(PORTS[1], weight);
    append(PORTS[2], hist);
    append(PORTS[3], std::span(&n, 1));
}

void record_outputs(const_samples hist, std::int32_t end) {
    append(PORTS[4], hist);
    append(PORTS[5], std::span(&end, 1));
}

bool recording_failed() {
    return failed;
}
