// A fault for the recording, preloaded into a recorder (LD_PRELOAD): the write calls on the file
// whose name ends with $FAULT_FILE write half of their first block, then fail with
// $FAULT_ERRNO, or with $FAULT_HANG set wait forever instead, for a signal to end the process.
// With $FAULT_ROLLBACK set, truncate and unlink of any .dat file fail with $FAULT_ERRNO too.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

int fault_errno() {
    const char* value = std::getenv("FAULT_ERRNO");
    return value != nullptr ? std::atoi(value) : EIO;
}

bool ends_with(std::string_view text, const char* suffix) {
    return suffix != nullptr && *suffix != '\0' && text.ends_with(suffix);
}

bool is_faulty_descriptor(int fd) {
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, target, sizeof target);
    return length > 0 &&
           ends_with(std::string_view(target, static_cast<std::size_t>(length)), std::getenv("FAULT_FILE"));
}

bool rollback_fails(const char* path) {
    return std::getenv("FAULT_ROLLBACK") != nullptr && std::string_view(path).ends_with(".dat");
}

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool wrote_part = false;

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size) {
    static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    if (fd > 2 && is_faulty_descriptor(fd)) {
        if (!wrote_part && size > 1) {
            wrote_part = true;
            return real(fd, data, size / 2);
        }
        while (std::getenv("FAULT_HANG") != nullptr) {
            pause();
        }
        errno = fault_errno();
        return -1;
    }
    return real(fd, data, size);
}

extern "C" int truncate(const char* path, off_t length) {
    static const auto real = next<int (*)(const char*, off_t)>("truncate");
    if (rollback_fails(path)) {
        errno = fault_errno();
        return -1;
    }
    return real(path, length);
}

extern "C" int unlink(const char* path) {
    static const auto real = next<int (*)(const char*)>("unlink");
    if (rollback_fails(path)) {
        errno = fault_errno();
        return -1;
    }
    return real(path);
}
