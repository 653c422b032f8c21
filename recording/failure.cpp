/*
 * Builds system failures from an errno value and returns them, leaving the throw to the caller;
 * strerror supplies the reason.
 */
#include "recording/failure.h"

#include <cstring>

failure system_failure(const std::string& path, int errno_value) {
    return failure(failure_kind::system, path + ": " + std::strerror(errno_value));
}

failure system_failure(const std::string& what, const std::string& path, int errno_value) {
    return failure(failure_kind::system, what + " " + path + ": " + std::strerror(errno_value));
}
