#include "recording/call_guard.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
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
// appended to and ends with a whole transaction, or it does not exist yet. The file is name in the
// directory open as directory_fd (path in messages); stat_error and info are what a stat of it gave.
// Returns its length.
std::optional<std::uint64_t> check_vector_file(int directory_fd, const char* name, int stat_error,
                                               const struct stat& info, const std::string& path,
                                               const std::string& root) {
    if (stat_error != 0) {
        struct stat link {};
        if (stat_error == ENOENT && fstatat(directory_fd, name, &link, AT_SYMLINK_NOFOLLOW) != 0) {
            return std::nullopt;  // created by the append
        }
        if (stat_error == ENOENT) {
            throw cannot_record(path + " is a symbolic link to nothing, not a vector file");
        }
        throw cannot_record(path + ": " + reason(stat_error));
    }
    if (!S_ISREG(info.st_mode)) {
        throw cannot_record(path + " is " + file_kind(info.st_mode) + ", not a vector file");
    }
    if (faccessat(directory_fd, name, W_OK, 0) != 0) {
        throw cannot_record(path + " is not writable: " + reason(errno));
    }
    const auto length = static_cast<std::uint64_t>(info.st_size);
    if (length == 0) {
        return length;
    }
    char tail[FOOTER_LINE.size()];
    bool whole = false;
    if (length >= sizeof tail) {
        const int fd = openat(directory_fd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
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

// The journal's text for the lengths: a header, one line per file, and an end line that tells a
// whole journal from one cut short. Returns its size.
std::size_t render_journal(const vector_lengths& before, char* out, std::size_t room) {
    char* at = out;
    const auto put = [&](std::string_view text) {
        std::memcpy(at, text.data(), text.size());
        at += text.size();
    };
    put(JOURNAL_HEADER);
    for (std::size_t i = 0; i < ports::all.size(); ++i) {
        put(ports::all[i].file_name);
        put(" ");
        if (before[i]) {
            at = std::to_chars(at, out + room, *before[i]).ptr;
        } else {
            put(ABSENT);
        }
        put("\n");
    }
    put(JOURNAL_END);
    return static_cast<std::size_t>(at - out);
}

// Room for any journal: the header, six lines of a name and a 64-bit length, the end line.
constexpr std::size_t JOURNAL_ROOM = 512;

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
std::string recover(const std::string& root, const std::string& journal) {
    const std::optional<std::string> text = read_journal(journal);
    if (!text) {
        return {};
    }
    // A journal is complete before the first append of its call: one cut short means that its
    // call appended nothing.
    if (!std::string_view(*text).ends_with(JOURNAL_END)) {
        remove_journal(journal);
        return {};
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
    if (changes.empty()) {
        return {};
    }
    std::string line = "rolled back a call that did not finish:";
    for (std::size_t i = 0; i < changes.size(); ++i) {
        line += (i == 0 ? " " : ", ") + changes[i];
    }
    return line;
}

// Creates the journal, empty, in the INPUT_VECTORS directory open as directory_fd, and returns its
// descriptor; errno is EEXIST when a journal is already there.
int create_journal(int directory_fd) {
    return openat(directory_fd, JOURNAL_NAME.data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                  0666);
}

// Writes the text into the journal open as fd and closes it; removes the journal when that fails.
void finish_journal(int fd, const std::string& path, const char* text, std::size_t size) {
    const ssize_t put = write(fd, text, size);
    int error = put < 0 ? errno : static_cast<std::size_t>(put) == size ? 0 : EIO;
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        (void)unlink(path.c_str());
        throw cannot_record("cannot write the journal " + path + ": " + reason(error));
    }
}

// The fork count, for a child to open the directories afresh: the lock belongs to a descriptor
// and a child shares its parent's.
unsigned forks = 0;

void count_fork() {
    ++forks;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool same_access(const struct stat& a, const struct stat& b) {
    return a.st_mode == b.st_mode && a.st_uid == b.st_uid && a.st_gid == b.st_gid;
}

constexpr std::string_view LAYOUT_HINT =
    " (start the test bench from a directory whose parent holds INPUT_VECTORS and C_OUT)";

}  // namespace

recording_directories::recording_directories(std::string root) : root_(std::move(root)) {
    static const bool counting_forks = pthread_atfork(nullptr, nullptr, count_fork) == 0;
    (void)counting_forks;
    directories_[0].path = root_ + "/" + std::string(INPUT_DIRECTORY_NAME);
    directories_[1].path = root_ + "/" + std::string(OUTPUT_DIRECTORY_NAME);
    journal_path_ = directories_[0].path + "/" + std::string(JOURNAL_NAME);
    for (std::size_t i = 0; i < ports::all.size(); ++i) {
        file_paths_[i] = port_file_under(root_, ports::all[i]);
    }
}

recording_directories::~recording_directories() {
    for (const directory& d : directories_) {
        if (d.fd >= 0) {
            close(d.fd);
        }
    }
}

void recording_directories::check() {
    for (directory& d : directories_) {
        struct stat info {};
        if (stat(d.path.c_str(), &info) != 0) {
            throw cannot_record("directory " + d.path + " is missing: " + reason(errno) +
                                std::string(LAYOUT_HINT));
        }
        // An open descriptor keeps its directory's inode number from being reused, so the same
        // number means the same directory.
        if (d.fd >= 0 && d.forks == forks && same_file(info, d.opened) && same_access(info, d.opened)) {
            continue;
        }
        if (!S_ISDIR(info.st_mode)) {
            throw cannot_record(d.path + " is not a directory" + std::string(LAYOUT_HINT));
        }
        if (access(d.path.c_str(), W_OK | X_OK) != 0) {
            throw cannot_record("directory " + d.path + " is not writable: " + reason(errno));
        }
        forget();
        if (d.fd >= 0) {
            close(d.fd);  // a child's copy of its parent's descriptor leaves the parent's lock alone
        }
        d.fd = open(d.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (d.fd < 0) {
            throw cannot_record("cannot open " + d.path + ": " + reason(errno));
        }
        d.forks = forks;
        if (fstat(d.fd, &d.opened) != 0 || !same_file(info, d.opened)) {
            close(d.fd);
            d.fd = -1;
            throw cannot_record("directory " + d.path + " changed while it was checked");
        }
    }
}

int recording_directories::directory_fd(std::size_t i) const {
    return directories_[ports::all[i].direction == port_direction::input ? 0 : 1].fd;
}

void recording_directories::remember(std::size_t i, const struct stat& info, std::uint64_t length) {
    files_[i] = {true, info.st_dev, info.st_ino, info.st_mode, info.st_uid, info.st_gid, length};
}

bool recording_directories::unchanged(std::size_t i, const struct stat& info) const {
    const file_state& f = files_[i];
    return f.known && f.device == info.st_dev && f.inode == info.st_ino && f.mode == info.st_mode &&
           f.owner == info.st_uid && f.group == info.st_gid &&
           f.length == static_cast<std::uint64_t>(info.st_size);
}

void recording_directories::forget() {
    files_ = {};
}

directory_lock::directory_lock(int fd, const std::string& path) : fd_(fd) {
    while (flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            throw cannot_record("cannot lock " + path + ": " + reason(errno));
        }
    }
}

directory_lock::~directory_lock() {
    (void)flock(fd_, LOCK_UN);
}

held_signals::held_signals() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : {SIGHUP, SIGINT, SIGTERM, SIGXFSZ}) {
        sigaddset(&held, signal);
    }
    pthread_sigmask(SIG_BLOCK, &held, &previous_mask_);
}

held_signals::~held_signals() {
    if (discard_xfsz_ && sigismember(&previous_mask_, SIGXFSZ) == 0) {
        sigset_t xfsz;
        sigemptyset(&xfsz);
        sigaddset(&xfsz, SIGXFSZ);
        const struct timespec no_wait {};
        while (sigtimedwait(&xfsz, nullptr, &no_wait) == SIGXFSZ) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

namespace {

recording_directories& checked(recording_directories& directories) {
    directories.check();
    return directories;
}

}  // namespace

call_guard::call_guard(recording_directories& directories)
    : directories_(checked(directories)), lock_(directories.input_fd(), directories.input_path()) {
    const std::string& journal = directories_.journal_path();
    int fd = create_journal(directories_.input_fd());
    if (fd < 0 && errno == EEXIST) {
        directories_.forget();
        rolled_back_ = recover(directories_.root(), journal);
        fd = create_journal(directories_.input_fd());
    }
    if (fd < 0) {
        throw cannot_record("cannot write the journal " + journal + ": " + reason(errno));
    }
    // The journal stays empty until the checks are done: one cut short stands for a call that
    // appended nothing.
    try {
        for (std::size_t i = 0; i < ports::all.size(); ++i) {
            const int directory_fd = directories_.directory_fd(i);
            const char* const name = ports::all[i].file_name.data();
            struct stat info {};
            const int error = fstatat(directory_fd, name, &info, 0) == 0 ? 0 : errno;
            if (error == 0 && directories_.unchanged(i, info)) {
                before_[i] = static_cast<std::uint64_t>(info.st_size);  // as this process left it
            } else {
                before_[i] = check_vector_file(directory_fd, name, error, info, directories_.file_path(i),
                                               directories_.root());
            }
        }
    } catch (...) {
        close(fd);
        (void)unlinkat(directories_.input_fd(), JOURNAL_NAME.data(), 0);
        throw;
    }
    char text[JOURNAL_ROOM];
    finish_journal(fd, journal, text, render_journal(before_, text, sizeof text));
    open_ = true;
}

call_guard::~call_guard() {
    if (open_) {
        directories_.forget();
        signals_.discard_file_size_signal();
        try {
            (void)restore(directories_.root(), before_);
            remove_journal(directories_.journal_path());
        } catch (const failure&) {
            // The journal stays: the next recorder restores the lengths.
        }
    }
}

void call_guard::fail(const std::string& message) {
    open_ = false;
    directories_.forget();
    signals_.discard_file_size_signal();
    try {
        (void)restore(directories_.root(), before_);
        remove_journal(directories_.journal_path());
    } catch (const failure& f) {
        throw failure(failure_kind::system, message + "; " + f.what() + " (" + directories_.journal_path() +
                                                " keeps the lengths before the call, for the next "
                                                "recorder to restore)");
    }
    throw failure(failure_kind::system, message);
}

void call_guard::append(const port& p, std::int32_t number, std::span<const std::int32_t> values) {
    const std::size_t i = index_of(p);
    const std::string& path = directories_.file_path(i);
    const auto cannot_append = [&](int error) { return "cannot append to " + path + ": " + reason(error); };
    const int fd = openat(directories_.directory_fd(i), p.file_name.data(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) {
        fail(cannot_append(errno));
    }
    const std::uint64_t before = before_[i].value_or(0);
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) != before) {
        close(fd);
        fail("cannot append to " + path +
             ": it changed since the check (a writer that does not take the recording's lock?)");
    }
    std::uint64_t written = 0;
    int error = write_transaction(fd, number, values, &written);
    if (close(fd) != 0 && error == 0) {
        error = errno != 0 ? errno : EIO;
    }
    if (error != 0) {
        fail(cannot_append(error));
    }
    directories_.remember(i, info, before + written);
}

void call_guard::commit() {
    if (unlinkat(directories_.input_fd(), JOURNAL_NAME.data(), 0) != 0) {
        fail(system_failure("cannot remove the journal", directories_.journal_path(), errno).what());
    }
    open_ = false;
}
