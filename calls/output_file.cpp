#include "calls/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "recording/failure.h"

namespace {

constexpr std::size_t BUFFER_SIZE = 64 * 1024;
// How much written data is left to the kernel before its writeback is started.
constexpr off_t WRITEBACK_STEP = 1024 * 1024;

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// A name for a temporary file beside path: hidden, and not ending in .dat, so that no tool takes
// a leftover one for a vector file.
std::string temporary_name(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    const std::string directory = directory_of(path);
    return (directory == "/" ? "" : directory) + "/." + base_of(path) + ".tmp-" + std::to_string(getpid()) +
           "-" + std::to_string(counter++);
}

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t wrote = ::write(fd, data, size);
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return true;
}

}  // namespace

void refuse_same_directory(const std::string& output, std::initializer_list<std::string> others) {
    struct stat out {};
    if (stat(output.c_str(), &out) != 0) {
        if (errno == ENOENT) {
            return;
        }
        throw system_failure(output, errno);
    }
    for (const std::string& other : others) {
        struct stat info {};
        if (stat(other.c_str(), &info) == 0 && info.st_dev == out.st_dev && info.st_ino == out.st_ino) {
            throw failure(failure_kind::usage, output + " is the same directory as " + other +
                                                   ": a run does not write where it reads");
        }
    }
}

output_file::output_file(std::string path) : path_(std::move(path)) {
    buffer_.reserve(BUFFER_SIZE);
    fd_ = open(directory_of(path_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
        return;
    }
    // A file system without unnamed files: a hidden name, which a kill can leave behind.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        throw system_failure("cannot create", path_, errno);
    }
    for (int attempt = 0; fd_ < 0; ++attempt) {
        temp_path_ = temporary_name(path_);
        fd_ = open(temp_path_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ < 0 && (errno != EEXIST || attempt == 100)) {
            const int error = errno;
            temp_path_.clear();
            throw system_failure("cannot create", path_, error);
        }
    }
}

output_file::~output_file() {
    discard();
}

void output_file::discard() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!temp_path_.empty()) {
        unlink(temp_path_.c_str());
        temp_path_.clear();
    }
}

void output_file::flush() {
    if (!write_all(fd_, buffer_.data(), buffer_.size())) {
        throw system_failure("cannot write", path_, errno);
    }
    written_ += static_cast<off_t>(buffer_.size());
    buffer_.clear();
    if (written_ - writeback_started_ >= WRITEBACK_STEP) {
        start_writeback();
    }
}

void output_file::start_writeback() {
    // Renaming over a file makes ext4 allocate and start writing out the data still delayed in
    // memory first; data written back as it goes leaves the rename less to do. Only a hint: a
    // failure here changes nothing that the rename would not also meet.
    sync_file_range(fd_, writeback_started_, written_ - writeback_started_, SYNC_FILE_RANGE_WRITE);
    writeback_started_ = written_;
}

void output_file::write(std::string_view bytes) {
    if (fd_ < 0) {
        throw system_failure("cannot write", path_, EBADF);
    }
    if (buffer_.size() + bytes.size() > BUFFER_SIZE) {
        flush();
    }
    if (bytes.size() >= BUFFER_SIZE) {
        if (!write_all(fd_, bytes.data(), bytes.size())) {
            throw system_failure("cannot write", path_, errno);
        }
        written_ += static_cast<off_t>(bytes.size());
        return;
    }
    buffer_.append(bytes);
}

void output_file::commit() {
    if (fd_ < 0) {
        throw system_failure("cannot write", path_, EBADF);
    }
    flush();
    if (written_ > writeback_started_) {
        start_writeback();
    }
    if (temp_path_.empty()) {
        // Give the unnamed file a name beside its target first: linkat cannot replace a file.
        const std::string name = temporary_name(path_);
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0 &&
            linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) != 0) {
            throw system_failure("cannot write", path_, errno);
        }
        temp_path_ = name;
    }
    if (close(fd_) != 0) {
        fd_ = -1;
        throw system_failure("cannot write", path_, errno);
    }
    fd_ = -1;
    if (rename(temp_path_.c_str(), path_.c_str()) != 0) {
        throw system_failure("cannot write", path_, errno);
    }
    temp_path_.clear();
}

std::FILE* scratch_file() {
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string directory = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
    int fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::string name = directory + "/.scratch-XXXXXX";
        fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) {
            throw system_failure("cannot create a scratch file in", directory, errno);
        }
        unlink(name.c_str());
    }
    std::FILE* file = fdopen(fd, "w+");
    if (file == nullptr) {
        const int error = errno;
        close(fd);
        throw system_failure("cannot create a scratch file in", directory, error);
    }
    return file;
}

int finish_stdout() {
    const bool failed_before = std::ferror(stdout) != 0;
    errno = 0;
    if (std::fflush(stdout) != 0 || failed_before) {
        return errno != 0 ? errno : EIO;
    }
    return 0;
}
