// A fault for the recording, preloaded into a recorder (LD_PRELOAD), on the file whose name ends
// with $FAULT_FILE:
// - by default the write calls on it write half of their first block, then fail with $FAULT_ERRNO;
// - with $FAULT_STOP_AT=K they write until the file holds K bytes, and there the recorder stops:
//   it writes one byte to the descriptor $FAULT_READY_FD, for the test to send its signal, and
//   waits for one. SIGKILL ends it there; SIGHUP, SIGINT and SIGTERM are left pending (as the
//   recorder holds them during a call) and the writing goes on.
// With $FAULT_ROLLBACK set, truncate and unlink of any .dat file fail with $FAULT_ERRNO too.
// With $FAULT_KILL_AT=K, the process kills itself (SIGKILL) at its K-th step that changes a file
// (a write to a descriptor above 2, a rename, a link, a mkdir, an unlink or an rmdir), before it.
// With $FAULT_FAIL_STEP=K that step fails instead, with $FAULT_ERRNO (EIO by default), once it
// has written one byte to $FAULT_READY_FD.
// With $FAULT_STOP_STEP=K it stops there instead: it writes one byte to $FAULT_READY_FD, waits
// for a byte from the FIFO $FAULT_GO_FIFO, then takes the step.
// With $FAULT_LIMIT_IN=DIR, any program it is preloaded into gets a file size limit of $FAULT_LIMIT
// bytes (RLIMIT_FSIZE) just before its first write to a file in DIR: a real limit, which that
// write meets as it would meet `ulimit -f`, for an output smaller than the others of its run.
// DIR is absolute, with no link in it, as /proc names descriptors.

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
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

// Sets the file size limit before the first write to a file in $FAULT_LIMIT_IN.
void limit_if_in(int fd) {
    static const char* const directory = std::getenv("FAULT_LIMIT_IN");
    static std::atomic<bool> limited{false};
    if (directory == nullptr || limited) {
        return;
    }
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, target, sizeof target);
    const std::string_view path(target, length > 0 ? static_cast<std::size_t>(length) : 0);
    const std::string_view in(directory);
    if (path.size() > in.size() && path.starts_with(in) && path[in.size()] == '/' && !limited.exchange(true)) {
        const char* bytes = std::getenv("FAULT_LIMIT");
        const rlim_t limit = bytes != nullptr ? std::strtoull(bytes, nullptr, 10) : 0;
        const rlimit fsize{limit, limit};
        setrlimit(RLIMIT_FSIZE, &fsize);
    }
}

bool rollback_fails(const char* path) {
    return std::getenv("FAULT_ROLLBACK") != nullptr && std::string_view(path).ends_with(".dat");
}

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using write_function = ssize_t (*)(int, const void*, size_t);

// Tells the test that the recorder stands at the stop, then waits for its signal.
void stop(write_function real) {
    if (const char* ready = std::getenv("FAULT_READY_FD")) {
        const char byte = 1;
        (void)real(std::atoi(ready), &byte, 1);
    }
    sigset_t awaited, previous;
    sigemptyset(&awaited);
    for (const int signal : {SIGHUP, SIGINT, SIGTERM}) {
        sigaddset(&awaited, signal);
    }
    pthread_sigmask(SIG_BLOCK, &awaited, &previous);
    int signal = -1;
    while ((signal = sigwaitinfo(&awaited, nullptr)) < 0 && errno == EINTR) {
    }
    if (signal > 0) {
        raise(signal);  // pending again, for the recorder to act on when it lets it through
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

bool wrote_part = false;
bool stopped = false;

// Tells the test that the process stands at the step, then waits until the test writes a byte
// into the FIFO $FAULT_GO_FIFO (only the thread that takes the step waits).
void pause_at_step() {
    if (const char* ready = std::getenv("FAULT_READY_FD")) {
        const char byte = 1;
        (void)next<write_function>("write")(std::atoi(ready), &byte, 1);
    }
    const char* go = std::getenv("FAULT_GO_FIFO");
    const int fd = go != nullptr ? open(go, O_RDONLY | O_CLOEXEC) : -1;
    char byte = 0;
    while (fd >= 0 && read(fd, &byte, 1) < 0 && errno == EINTR) {
    }
    if (fd >= 0) close(fd);
}

// Counts a step; false (errno set) when the step is to fail instead of being taken.
bool step() {
    static const char* const kill_at = std::getenv("FAULT_KILL_AT");
    static const char* const stop_at = std::getenv("FAULT_STOP_STEP");
    static const char* const fail_at = std::getenv("FAULT_FAIL_STEP");
    static std::atomic<long> steps{0};
    const long taken = ++steps;
    if (kill_at != nullptr && taken == std::atol(kill_at)) {
        kill(getpid(), SIGKILL);
    }
    if (stop_at != nullptr && taken == std::atol(stop_at)) {
        pause_at_step();
    }
    if (fail_at != nullptr && taken == std::atol(fail_at)) {
        if (const char* ready = std::getenv("FAULT_READY_FD")) {
            const char byte = 1;
            (void)next<write_function>("write")(std::atoi(ready), &byte, 1);
        }
        errno = fault_errno();
        return false;
    }
    return true;
}

}  // namespace

extern "C" int rename(const char* from, const char* to) {
    if (!step()) return -1;
    return next<int (*)(const char*, const char*)>("rename")(from, to);
}

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
    if (!step()) return -1;
    return next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(from_dir, from, to_dir, to,
                                                                                     flags);
}

extern "C" int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    if (!step()) return -1;
    return next<int (*)(int, const char*, int, const char*, int)>("linkat")(from_dir, from, to_dir, to, flags);
}

extern "C" int mkdir(const char* path, mode_t mode) {
    if (!step()) return -1;
    return next<int (*)(const char*, mode_t)>("mkdir")(path, mode);
}

extern "C" int rmdir(const char* path) {
    if (!step()) return -1;
    return next<int (*)(const char*)>("rmdir")(path);
}

extern "C" int unlinkat(int dir, const char* path, int flags) {
    if (!step()) return -1;
    return next<int (*)(int, const char*, int)>("unlinkat")(dir, path, flags);
}

extern "C" ssize_t write(int fd, const void* data, size_t size) {
    static const auto real = next<write_function>("write");
    if (fd > 2) {
        if (!step()) return -1;
        limit_if_in(fd);
    }
    if (fd <= 2 || size == 0 || !is_faulty_descriptor(fd)) {
        return real(fd, data, size);
    }
    if (const char* stop_at = std::getenv("FAULT_STOP_AT")) {
        const std::uint64_t k = std::strtoull(stop_at, nullptr, 10);
        struct stat info {};
        if (!stopped && fstat(fd, &info) == 0) {
            const auto at = static_cast<std::uint64_t>(info.st_size);  // appended there
            if (at < k && at + size > k) {
                return real(fd, data, static_cast<size_t>(k - at));
            }
            if (at == k) {
                stopped = true;
                stop(real);
            }
        }
        return real(fd, data, size);
    }
    if (!wrote_part && size > 1) {
        wrote_part = true;
        return real(fd, data, size / 2);
    }
    errno = fault_errno();
    return -1;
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
    if (!step()) return -1;
    if (rollback_fails(path)) {
        errno = fault_errno();
        return -1;
    }
    return real(path);
}
