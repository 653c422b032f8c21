#include "recording/call_guard.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

#include "recording/failure.h"
#include "recording/vector_file.h"

namespace {

constexpr std::string_view JOURNAL_HEADER = "recording journal: lengths before the call\n";
constexpr std::string_view JOURNAL_END = "end\n";
constexpr std::string_view ABSENT = "absent";

failure cannot_record(const std::string& what) {
    return failure(failure_kind::system, "cannot record: " + what);
}

std::string reason(int error) {
    return std::strerror(error);
}

std::size_t index_of(const port& p) {
    for (std::size_t i = 0; i < ports::all.size(); ++i) {
        if (ports::all[i].file_name == p.file_name) {
            return i;
        }
    }
    throw failure(failure_kind::system, "cannot record: no port has the file " + std::string(p.file_name));
}

const char* file_kind(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "not a regular file";
}

// What can be known of a vector file before the first append: it is a regular file that can be
// appended to and ends with a whole transaction, or it does not exist yet. Returns its length.
std::optional<std::uint64_t> check_vector_file(const std::string& path, const std::string& root) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        const int error = errno;
        struct stat link {};
        if (error == ENOENT && lstat(path.c_str(), &link) != 0) {
            return std::nullopt;  // created by the append
        }
        if (error == ENOENT) {
            throw cannot_record(path + " is a symbolic link to nothing, not a vector file");
        }
        throw cannot_record(path + ": " + reason(error));
    }
    if (!S_ISREG(info.st_mode)) {
        throw cannot_record(path + " is " + file_kind(info.st_mode) + ", not a vector file");
    }
    if (access(path.c_str(), W_OK) != 0) {
        throw cannot_record(path + " is not writable: " + reason(errno));
    }
    const auto length = static_cast<std::uint64_t>(info.st_size);
    if (length == 0) {
        return length;
    }
    char tail[FOOTER_LINE.size()];
    bool whole = false;
    if (length >= sizeof tail) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) {
            throw cannot_record("cannot read the end of " + path + ": " + reason(errno));
        }
        const ssize_t got = pread(fd, tail, sizeof tail, static_cast<off_t>(length - sizeof tail));
        const int error = errno;
        close(fd);
        if (got < 0) {
            throw cannot_record("cannot read the end of " + path + ": " + reason(error));
        }
        whole = static_cast<std::size_t>(got) == sizeof tail &&
                std::string_view(tail, sizeof tail) == FOOTER_LINE;
    }
    if (!whole) {
        throw cannot_record(path + " does not end with a whole transaction (its last line is not " +
                            std::string(FOOTER_LINE.substr(0, FOOTER_LINE.size() - 1)) +
                            "), so nothing was appended; see `vectors check " + root + "/" +
                            std::string(INPUT_DIRECTORY_NAME) + " " + root + "/" +
                            std::string(OUTPUT_DIRECTORY_NAME) + "`");
    }
    return length;
}

std::string render_journal(const vector_lengths& before) {
    std::string text(JOURNAL_HEADER);
    for (std::size_t i = 0; i < ports::all.size(); ++i) {
        text += ports::all[i].file_name;
        text += ' ';
        text += before[i] ? std::to_string(*before[i]) : std::string(ABSENT);
        text += '\n';
    }
    return text += JOURNAL_END;
}

// The lengths a whole journal holds, or nothing when the text is not one.
std::optional<vector_lengths> parse_journal(std::string_view text) {
    if (!text.starts_with(JOURNAL_HEADER)) {
        return std::nullopt;
    }
    text.remove_prefix(JOURNAL_HEADER.size());
    vector_lengths before{};
    for (std::size_t i = 0; i < ports::all.size(); ++i) {
        const std::size_t line_end = text.find('\n');
        if (line_end == std::string_view::npos) {
            return std::nullopt;
        }
        std::string_view line = text.substr(0, line_end);
        text.remove_prefix(line_end + 1);
        const std::string_view name = ports::all[i].file_name;
        if (!line.starts_with(name) || line.size() <= name.size() + 1 || line[name.size()] != ' ') {
            return std::nullopt;
        }
        line.remove_prefix(name.size() + 1);
        if (line == ABSENT) {
            continue;
        }
        std::uint64_t length = 0;
        const auto [last, error] = std::from_chars(line.data(), line.data() + line.size(), length);
        if (error != std::errc() || last != line.data() + line.size()) {
            return std::nullopt;
        }
        before[i] = length;
    }
    return text == JOURNAL_END ? std::optional(before) : std::nullopt;
}

// Brings every vector file back to its length before the call (removing one that did not exist);
// returns what it changed. Throws a system failure naming the file that it cannot restore.
std::vector<std::string> restore(const std::string& root, const vector_lengths& before) {
    std::vector<std::string> changes;
    for (std::size_t i = 0; i < ports::all.size(); ++i) {
        const std::string path = port_file_under(root, ports::all[i]);
        struct stat info {};
        const bool exists = stat(path.c_str(), &info) == 0;
        if (!exists && errno != ENOENT) {
            throw system_failure("cannot roll back", path, errno);
        }
        if (!before[i]) {
            if (exists) {
                if (unlink(path.c_str()) != 0) {
                    throw system_failure("cannot roll back", path, errno);
                }
                changes.push_back(path + " removed");
            }
            continue;
        }
        const std::uint64_t length = *before[i];
        const std::uint64_t now = exists ? static_cast<std::uint64_t>(info.st_size) : 0;
        if (!exists || now < length) {
            throw failure(failure_kind::system, "cannot roll back " + path + ": it holds " +
                                                    std::to_string(now) + " bytes, fewer than the " +
                                                    std::to_string(length) + " it held before the call");
        }
        if (now == length) {
            continue;
        }
        if (truncate(path.c_str(), static_cast<off_t>(length)) != 0) {
            throw system_failure("cannot roll back", path, errno);
        }
        changes.push_back(path + " cut from " + std::to_string(now) + " to " + std::to_string(length) +
                          " bytes");
    }
    return changes;
}

// The whole journal file, or nothing when there is none.
std::optional<std::string> read_journal(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throw cannot_record("cannot read the journal " + path + ": " + reason(errno));
    }
    std::string text;
    char buffer[1024];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof buffer)) > 0 && text.size() < 64 * 1024) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    const int error = errno;
    close(fd);
    if (got < 0) {
        throw cannot_record("cannot read the journal " + path + ": " + reason(error));
    }
    return text;
}

void remove_journal(const std::string& path) {
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        throw system_failure("cannot remove the journal", path, errno);
    }
}

// Applies the journal of a call that did not finish, if there is one.
void recover(const std::string& root, const std::string& journal) {
    const std::optional<std::string> text = read_journal(journal);
    if (!text) {
        return;
    }
    // A journal is complete before the first append of its call: one cut short means that its
    // call appended nothing.
    if (!std::string_view(*text).ends_with(JOURNAL_END)) {
        remove_journal(journal);
        return;
    }
    const std::optional<vector_lengths> before = parse_journal(*text);
    if (!before) {
        throw failure(failure_kind::malformed,
                      "cannot record: " + journal + " is not a journal that this recorder writes; move it " +
                          "away once `vectors check` has shown what the vector files hold");
    }
    std::vector<std::string> changes;
    try {
        changes = restore(root, *before);
        remove_journal(journal);
    } catch (const failure& f) {
        throw failure(f.kind(), "cannot record: cannot finish rolling back the unfinished call of " +
                                    journal + ": " + f.what());
    }
    if (!changes.empty()) {
        std::string line = "histogram: rolled back a call that did not finish:";
        for (std::size_t i = 0; i < changes.size(); ++i) {
            line += (i == 0 ? " " : ", ") + changes[i];
        }
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

void write_journal(const std::string& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        throw cannot_record("cannot write the journal " + path + ": " + reason(errno));
    }
    const ssize_t put = write(fd, text.data(), text.size());
    int error = put < 0 ? errno : static_cast<std::size_t>(put) == text.size() ? 0 : EIO;
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        (void)unlink(path.c_str());
        throw cannot_record("cannot write the journal " + path + ": " + reason(error));
    }
}

}  // namespace

directory_lock::directory_lock(const std::string& path) {
    fd_ = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        throw cannot_record("cannot lock " + path + ": " + reason(errno));
    }
    while (flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const int error = errno;
            close(fd_);
            throw cannot_record("cannot lock " + path + ": " + reason(error));
        }
    }
}

directory_lock::~directory_lock() {
    close(fd_);  // releases the lock
}

held_signals::held_signals() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : {SIGHUP, SIGINT, SIGTERM}) {
        sigaddset(&held, signal);
    }
    pthread_sigmask(SIG_BLOCK, &held, &previous_mask_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &previous_xfsz_);
}

held_signals::~held_signals() {
    sigaction(SIGXFSZ, &previous_xfsz_, nullptr);
    pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

call_guard::call_guard(std::string root)
    : root_(std::move(root)),
      journal_(root_ + "/" + std::string(INPUT_DIRECTORY_NAME) + "/" + std::string(JOURNAL_NAME)),
      lock_(root_ + "/" + std::string(INPUT_DIRECTORY_NAME)) {
    recover(root_, journal_);
    for (std::size_t i = 0; i < ports::all.size(); ++i) {
        before_[i] = check_vector_file(port_file_under(root_, ports::all[i]), root_);
    }
    write_journal(journal_, render_journal(before_));
    open_ = true;
}

call_guard::~call_guard() {
    if (open_) {
        try {
            (void)restore(root_, before_);
            remove_journal(journal_);
        } catch (const failure&) {
            // The journal stays: the next recorder restores the lengths.
        }
    }
}

void call_guard::fail(const std::string& message) {
    open_ = false;
    try {
        (void)restore(root_, before_);
        remove_journal(journal_);
    } catch (const failure& f) {
        throw failure(failure_kind::system, message + "; " + f.what() + " (" + journal_ +
                                                " keeps the lengths before the call, for the next "
                                                "recorder to restore)");
    }
    throw failure(failure_kind::system, message);
}

void call_guard::append(const port& p, std::int32_t number, std::span<const std::int32_t> values) {
    const std::size_t i = index_of(p);
    const std::string path = port_file_under(root_, p);
    const auto cannot_append = [&](int error) { return "cannot append to " + path + ": " + reason(error); };
    const int fd =
        open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) {
        fail(cannot_append(errno));
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) != before_[i].value_or(0)) {
        close(fd);
        fail("cannot append to " + path +
             ": it changed since the check (a writer that does not take the recording's lock?)");
    }
    int error = write_transaction(fd, number, values);
    if (close(fd) != 0 && error == 0) {
        error = errno != 0 ? errno : EIO;
    }
    if (error != 0) {
        fail(cannot_append(error));
    }
}

void call_guard::commit() {
    if (unlink(journal_.c_str()) != 0) {
        fail(system_failure("cannot remove the journal", journal_, errno).what());
    }
    open_ = false;
}
