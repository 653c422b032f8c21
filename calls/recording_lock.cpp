#include "calls/recording_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <thread>

#include "calls/output_file.h"
#include "recording/failure.h"

namespace fs = std::filesystem;

namespace {

// The INPUT_VECTORS directory of the recording that directory is part of, if it is one.
std::optional<fs::path> recording_of(const fs::path& directory) {
    const fs::path name = directory.filename();
    if (name == "INPUT_VECTORS") {
        return directory;
    }
    if (name == "C_OUT") {
        return directory.parent_path() / "INPUT_VECTORS";
    }
    return std::nullopt;
}

// The directory a path names, or the directory of the file it names, in two spellings: as given
// (made absolute, its "." and ".." taken away) and with its links resolved. A recorder finds its
// directories by name through links, so either spelling may be the one that it locks.
std::vector<fs::path> directories_of(const std::string& path) {
    std::error_code error;
    fs::path given = fs::absolute(path, error).lexically_normal();
    if (error) {
        return {};
    }
    if (given.has_parent_path() && !given.has_filename()) {
        given = given.parent_path();  // "INPUT_VECTORS/" is INPUT_VECTORS
    }
    if (!fs::is_directory(given, error)) {
        given = given.parent_path();
    }
    std::vector<fs::path> spellings{given};
    const fs::path resolved = fs::canonical(given, error);
    if (!error && resolved != given) {
        spellings.push_back(resolved);
    }
    return spellings;
}

std::string seconds(std::chrono::milliseconds wait) {
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
    return whole == 1 ? "1 second" : std::to_string(whole) + " seconds";
}

// The directory's modification time: a recorder creates its journal there at the start of each
// call and removes it at the end.
timespec modified(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 ? info.st_mtim : timespec{};
}

// Takes the shared lock of the open INPUT_VECTORS directory fd. A recorder of many calls frees
// the lock between two of them only for some microseconds, so the lock is tried in short
// bursts (a few hundred microseconds, yielding between tries) with pauses between them. Each
// call that starts or ends gives the next `wait` again: only a call that lasts longer is a
// failure, never a recorder that keeps recording.
void wait_for_calls(int fd, const std::filesystem::path& recording, std::chrono::milliseconds wait,
                    const wait_clock& clock) {
    constexpr unsigned BURST = 256;
    auto deadline = clock() + wait;
    timespec last = modified(fd);
    for (unsigned attempt = 1; flock(fd, LOCK_SH | LOCK_NB) != 0; ++attempt) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            throw system_failure("cannot lock", recording.string(), errno);
        }
        if (attempt % BURST != 0) {
            sched_yield();
            continue;
        }
        const auto now = clock();
        const timespec at = modified(fd);
        if (at.tv_sec != last.tv_sec || at.tv_nsec != last.tv_nsec) {
            last = at;
            deadline = now + wait;
        } else if (now >= deadline) {
            throw failure(failure_kind::system, recording.string() +
                                                    ": a call being recorded there did not finish within " +
                                                    seconds(wait) + "; try again once it has");
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

}  // namespace

recording_read_lock::recording_read_lock(const std::vector<std::string>& paths,
                                         std::chrono::milliseconds wait, const wait_clock& clock) {
    for (const std::string& path : paths) {
        finish_interrupted_set(path);
    }
    std::vector<std::pair<dev_t, ino_t>> locked;
    try {
        for (const std::string& path : paths) {
            for (const fs::path& directory : directories_of(path)) {
                const std::optional<fs::path> recording = recording_of(directory);
                if (!recording) {
                    continue;
                }
                const int fd = open(recording->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (fd < 0) {
                    continue;  // no recording there, or none that this user could record into
                }
                struct stat info {};
                if (fstat(fd, &info) != 0 ||
                    std::find(locked.begin(), locked.end(), std::pair(info.st_dev, info.st_ino)) !=
                        locked.end()) {
                    close(fd);
                    continue;
                }
                fds_.push_back(fd);
                wait_for_calls(fd, *recording, wait, clock);
                locked.emplace_back(info.st_dev, info.st_ino);
            }
        }
    } catch (...) {
        release();
        throw;
    }
}

recording_read_lock::~recording_read_lock() {
    release();
}

void recording_read_lock::release() {
    for (const int fd : fds_) {
        close(fd);  // the lock goes with the last descriptor of its open directory
    }
    fds_.clear();
}
