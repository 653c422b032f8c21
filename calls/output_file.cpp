/*
 * Puts outputs in place by rename: bytes go to a temporary file in the target's directory, and
 * commit renames it over a regular target, while devices, pipes and open descriptors are written
 * through. A set of files is staged in a locked directory and listed in a journal; once the
 * journal is renamed into the target directory, roll_forward moves the files, and a later run can
 * repeat that after a kill. A fresh directory is staged the same way and renamed whole to a free
 * name. The lock on a staging directory tells sweeps that a live run still uses it.
 */
#include "calls/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <thread>

#include "recording/failure.h"
#include "recording/ports.h"

namespace {

// Bytes gathered before a write call; a single piece of at least this size skips the buffer.
constexpr std::size_t BUFFER_SIZE = 64 * 1024;
// How much written data is left to the kernel before its writeback is started.
constexpr off_t WRITEBACK_STEP = 1024 * 1024;

// Without a slash, npos + 1 wraps to 0 and the whole path is returned; a path that ends in a slash
// gives "".
std::string base_of(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// The root is a case of its own so that "/" and "a" give "/a" and not "//a".
std::string joined(const std::string& directory, const std::string& name) {
    return (directory == "/" ? "" : directory) + "/" + name;
}

// A name for a temporary file beside path: hidden, and not ending in .dat, so that no tool takes
// a leftover one for a vector file.
std::string temporary_name(const std::string& path) {
    // The process id separates runs and the counter the files of one run: the first for x/out.dat
    // is x/.out.dat.tmp-PID-0.
    static std::atomic<unsigned> counter{0};
    return joined(directory_of(path), "." + base_of(path) + ".tmp-" + std::to_string(getpid()) + "-" +
                                          std::to_string(counter++));
}

// Loops because write can take only a part or be interrupted by a signal. On false, errno holds
// the reason, so read it before any other call.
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

// Where output for path goes: the file that its links name, or, for anything but a regular
// file, path itself written through (through_fd >= 0 for a descriptor of this process).
struct resolved_output {
    std::string target;
    bool through = false;
    // -1 with through set means that the path is opened by name instead.
    int through_fd = -1;
};

// The descriptor that a link target "/proc/self/fd/N" (or /proc/PID/fd/N of this process) names.
int own_descriptor(const std::string& link) {
    const std::string self = "/proc/self/fd/", own = "/proc/" + std::to_string(getpid()) + "/fd/";
    for (const std::string& prefix : {self, own}) {
        if (link.rfind(prefix, 0) == 0 && link.size() > prefix.size()) {
            char* end = nullptr;
            const long fd = std::strtol(link.c_str() + prefix.size(), &end, 10);
            // The whole rest must be a number: /proc/self/fd/1 gives 1, /proc/self/fd/1/x gives
            // -1.
            if (*end == '\0' && fd >= 0 && fd <= INT_MAX) {
                return static_cast<int>(fd);
            }
        }
    }
    return -1;
}

// Follows links one at a time, so that the later rename replaces the file at their end and the
// links themselves survive. shown is used only in messages.
resolved_output resolve_output(const std::string& path, const std::string& shown) {
    std::string at = path;
    // The bound ends a cycle of links, which is then reported as ELOOP.
    for (int depth = 0; depth < 40; ++depth) {
        struct stat s {};
        if (lstat(at.c_str(), &s) != 0) {
            if (errno == ENOENT) {
                // A missing path, or the missing end of a link, is where the new file will be
                // made.
                return {at};
            }
            throw system_failure("cannot create", shown, errno);
        }
        if (S_ISDIR(s.st_mode)) {
            throw system_failure("cannot create", shown, EISDIR);
        }
        if (!S_ISLNK(s.st_mode)) {
            // Renaming over a device or a pipe would replace the node itself, so it is written
            // through.
            return {at, !S_ISREG(s.st_mode)};
        }
        if (at.rfind("/proc/", 0) == 0) {
            return {path, true, own_descriptor(at)};  // an open descriptor, not a file to replace
        }
        std::string link(4096, '\0');
        const ssize_t length = readlink(at.c_str(), link.data(), link.size());
        if (length < 0) {
            throw system_failure("cannot create", shown, errno);
        }
        link.resize(static_cast<std::size_t>(length));
        // For example /dev/stdout, which on Linux links to /proc/self/fd/1: descriptor 1 is
        // returned and path is kept as it was given.
        if (link.rfind("/proc/", 0) == 0) {
            return {path, true, own_descriptor(link)};
        }
        // A relative link counts from the directory that holds it: a/b/l naming ../c gives
        // a/b/../c.
        at = link[0] == '/' ? link : joined(directory_of(at), link);
    }
    throw system_failure("cannot create", shown, ELOOP);
}

// Calls visit with the path of every entry of directory whose name starts with prefix and that no
// live run holds locked, while holding its lock.
void sweep_leftovers(const std::string& directory, const std::string& prefix,
                     const std::function<void(const std::string&)>& visit) {
    DIR* d = opendir(directory.c_str());
    if (d == nullptr) {
        return;
    }
    // The names are gathered first because visit removes entries, which could disturb a readdir
    // still under way.
    std::vector<std::string> found;
    while (const dirent* e = readdir(d)) {
        if (std::string_view(e->d_name).starts_with(prefix)) {
            found.emplace_back(e->d_name);
        }
    }
    closedir(d);
    for (const std::string& name : found) {
        const std::string path = joined(directory, name);
        const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // A live staging_directory holds this flock, so a lock that cannot be had at once means
        // the directory is in use and is passed over.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            visit(path);
        }
        close(fd);
    }
}

// Removes name under parent and everything below it, links themselves and not what they name.
void remove_tree_at(int parent, const char* name) {
    // unlinkat without AT_REMOVEDIR refuses a directory with EISDIR or EPERM, and only then does
    // the work go on below. Other errors are ignored: removal is best effort.
    if (unlinkat(parent, name, 0) == 0 || (errno != EISDIR && errno != EPERM)) {
        return;
    }
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    // fdopendir takes over fd, so closedir closes it; fd is closed separately only when fdopendir
    // fails.
    if (DIR* d = fdopendir(fd)) {
        std::vector<std::string> entries;
        while (const dirent* e = readdir(d)) {
            const std::string_view entry = e->d_name;
            if (entry != "." && entry != "..") {
                entries.emplace_back(entry);
            }
        }
        for (const std::string& entry : entries) {
            // Entries are named relative to the open directory, so d must stay open until the
            // recursion returns.
            remove_tree_at(dirfd(d), entry.c_str());
        }
        closedir(d);
    } else {
        close(fd);
    }
    unlinkat(parent, name, AT_REMOVEDIR);
}

void remove_tree(const std::string& path) {
    remove_tree_at(AT_FDCWD, path.c_str());
}

std::string random_suffix() {
    static std::atomic<unsigned> counter{0};
    // Process id, counter and clock make clashes unlikely, not impossible; staging_directory tries
    // again when mkdir reports one.
    std::uint64_t state = static_cast<std::uint64_t>(getpid()) << 32 ^ counter++ ^
                          static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::string suffix;
    for (int i = 0; i < 8; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of such a generator repeat with short periods, so the character is taken
        // from the upper 31 bits.
        suffix += "abcdefghijklmnopqrstuvwxyz0123456789"[(state >> 33) % 36];
    }
    return suffix;
}

// lstat, so a link that leads nowhere still counts as there.
bool exists(const std::string& path) {
    struct stat s {};
    return lstat(path.c_str(), &s) == 0;
}

}  // namespace

// "a/b" gives "a", "/b" gives "/" and "b" gives ".", so the result can always be opened or joined
// as a directory name.
std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

namespace {

// The path with its links followed; "" when it cannot be resolved.
std::string real_path(const std::string& path) {
    // realpath allocates its result, hence the free. On failure errno is left as it set it, and
    // resolved_directory relies on that.
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        return "";
    }
    std::string resolved = real;
    std::free(real);
    return resolved;
}

}  // namespace

// Links are followed first, so a link to a recording's inputs leads to the outputs beside the real
// directory, not beside the link. The result may not exist; it is "" when inputs cannot be
// resolved.
std::string recorded_outputs_beside(const std::string& inputs) {
    const std::string real = real_path(inputs);
    return real.empty() ? "" : joined(directory_of(real), std::string(OUTPUT_DIRECTORY_NAME));
}

// Maps either half of a recording to the other by the real directory's name. Any other name, or a
// path that cannot be resolved, gives "".
std::string rest_of_recording(const std::string& directory) {
    const std::string real = real_path(directory);
    const std::string name = real.empty() ? "" : base_of(real);
    const std::string_view other = name == OUTPUT_DIRECTORY_NAME  ? INPUT_DIRECTORY_NAME
                                   : name == INPUT_DIRECTORY_NAME ? OUTPUT_DIRECTORY_NAME
                                                                  : std::string_view();
    return other.empty() ? "" : joined(directory_of(real), std::string(other));
}

void refuse_writing_on(const std::string& output, std::initializer_list<std::string> read_directories) {
    for (const std::string& directory : read_directories) {
        refuse_writing_on(named_path{"", output}, {named_path{"", directory}});
    }
}

// Compares device and inode, not spelling, so an output reached through a link or a hard link is
// recognised too. An output that does not exist yet passes, and a read directory that stat cannot
// examine is skipped.
void refuse_writing_on(const named_path& named_output, std::initializer_list<named_path> read_directories) {
    const std::string& output = named_output.path;
    const auto shown = [](const named_path& p) { return p.option.empty() ? p.path : p.option + " " + p.path; };
    struct stat out {};
    if (stat(output.c_str(), &out) != 0) {
        if (errno == ENOENT) {
            return;
        }
        throw system_failure(output, errno);
    }
    const auto same = [&](const struct stat& other) {
        return other.st_dev == out.st_dev && other.st_ino == out.st_ino;
    };
    for (const named_path& read : read_directories) {
        const std::string& directory = read.path;
        struct stat info {};
        if (stat(directory.c_str(), &info) != 0) {
            continue;
        }
        if (same(info)) {
            throw failure(failure_kind::usage, shown(named_output) + " is the same directory as " + shown(read) +
                                                   ": a run does not write where it reads");
        }
        // Only an output that is no directory can be one of the files in a read directory, so the
        // listing is made for that pair alone.
        if (S_ISDIR(out.st_mode) || !S_ISDIR(info.st_mode)) {
            continue;
        }
        DIR* d = opendir(directory.c_str());
        if (d == nullptr) {
            continue;
        }
        std::string found;
        while (const dirent* e = readdir(d)) {
            const std::string path = joined(directory, e->d_name);
            if (stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) && same(info)) {
                found = path;
                break;
            }
        }
        closedir(d);
        if (!found.empty()) {
            // When both spellings agree, the message says that the output is a file of the
            // directory: in/a.dat against in. When they differ, as for x.dat linking to in/a.dat,
            // it names the file found, since the user would not see the connection.
            throw failure(failure_kind::usage, shown(named_output) +
                                                   (found == joined(directory_of(output), base_of(output))
                                                        ? " is a file of " + shown(read)
                                                        : " is the same file as " + found) +
                                                   ": a run does not write where it reads");
        }
    }
}

// Leaves one of three states: through_ with a descriptor of the destination, an unnamed file with
// temp_path_ empty, or a hidden file named by temp_path_. A regular target is not touched before
// commit.
output_file::output_file(std::string path, std::string shown)
    : path_(std::move(path)), shown_(shown.empty() ? path_ : std::move(shown)) {
    buffer_.reserve(BUFFER_SIZE);
    const resolved_output out = resolve_output(path_, shown_);
    target_ = out.target;
    through_ = out.through;
    if (through_) {
        // A duplicate shares the original's file offset, so output goes on where the program's own
        // writes stopped, and closing it leaves the original open. The 3 keeps it clear of the
        // standard descriptors.
        fd_ = out.through_fd >= 0 ? fcntl(out.through_fd, F_DUPFD_CLOEXEC, 3)
                                  : open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd_ < 0) {
            throw system_failure("cannot create", shown_, errno);
        }
        return;
    }
    // The file is made in the target's own directory because linkat and rename work only within
    // one file system. The umask applies to 0666, as for an ordinary new file.
    fd_ = open(directory_of(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
        return;
    }
    // A file system without unnamed files: a hidden name, which a kill can leave behind.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        throw system_failure("cannot create", shown_, errno);
    }
    for (int attempt = 0; fd_ < 0; ++attempt) {
        temp_path_ = temporary_name(target_);
        fd_ = open(temp_path_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        // A name already taken leads to another try with the counter moved on; the 101st try
        // (attempt 100) gives up.
        if (fd_ < 0 && (errno != EEXIST || attempt == 100)) {
            const int error = errno;
            temp_path_.clear();
            throw system_failure("cannot create", shown_, error);
        }
    }
}

output_file::~output_file() {
    discard();
}

// An unnamed file vanishes with its descriptor, a named one has to be unlinked. After a successful
// commit fd_ is -1 and temp_path_ empty, so the destructor finds nothing to do.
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
    if (through_) {
        std::fflush(stdout);  // what the program printed before comes first on a shared stdout
    }
    if (!write_all(fd_, buffer_.data(), buffer_.size())) {
        throw system_failure("cannot write", shown_, errno);
    }
    written_ += static_cast<off_t>(buffer_.size());
    buffer_.clear();
    if (!through_ && written_ - writeback_started_ >= WRITEBACK_STEP) {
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
        throw system_failure("cannot write", shown_, EBADF);
    }
    // Flushing before the piece that would not fit keeps the order: 60000 bytes held and 10000 new
    // make 70000, over 65536, so the 60000 go out and the 10000 start a new buffer.
    if (buffer_.size() + bytes.size() > BUFFER_SIZE) {
        flush();
    }
    // The buffer is empty here: with even one byte in it, a piece this long would have passed the
    // limit above and caused a flush. Writing directly therefore keeps the order.
    if (bytes.size() >= BUFFER_SIZE) {
        if (!write_all(fd_, bytes.data(), bytes.size())) {
            throw system_failure("cannot write", shown_, errno);
        }
        // Only counted here; flush or commit starts the writeback when it next runs.
        written_ += static_cast<off_t>(bytes.size());
        return;
    }
    buffer_.append(bytes);
}

// Flush, name, close, then rename: an error from any earlier step is met while a regular target
// still has its old contents, and the destructor then removes the temporary file. The object takes
// no more writes after a commit.
void output_file::commit() {
    if (fd_ < 0) {
        throw system_failure("cannot write", shown_, EBADF);
    }
    flush();
    if (through_) {
        const int result = close(fd_);
        fd_ = -1;
        if (result != 0) {
            throw system_failure("cannot write", shown_, errno);
        }
        return;
    }
    if (written_ > writeback_started_) {
        start_writeback();
    }
    if (temp_path_.empty()) {
        // Give the unnamed file a name beside its target first: linkat cannot replace a file.
        const std::string name = temporary_name(target_);
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        // The way through /proc needs no privilege but needs /proc mounted; AT_EMPTY_PATH does
        // without it but can need a capability.
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0 &&
            linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) != 0) {
            throw system_failure("cannot write", shown_, errno);
        }
        // Set only once the link exists, so that discard unlinks it if close or rename fails.
        temp_path_ = name;
    }
    // fd_ is reset on failure too: Linux releases the descriptor even when close reports an error,
    // and a second close could hit an unrelated file.
    if (close(fd_) != 0) {
        fd_ = -1;
        throw system_failure("cannot write", shown_, errno);
    }
    fd_ = -1;
    if (rename(temp_path_.c_str(), target_.c_str()) != 0) {
        throw system_failure("cannot write", shown_, errno);
    }
    temp_path_.clear();
}

// Puts a file written elsewhere in place instead of this object's own. For a regular target it is
// renamed, so it must be on the same file system; for a target written through, its contents are
// copied and it stays where it was.
void output_file::commit_file(const std::string& written) {
    if (!through_) {
        discard();
        if (rename(written.c_str(), target_.c_str()) != 0) {
            throw system_failure("cannot write", shown_, errno);
        }
        return;
    }
    const int in = open(written.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        throw system_failure("cannot write", shown_, errno);
    }
    std::string block(BUFFER_SIZE, '\0');
    for (;;) {
        const ssize_t got = read(in, block.data(), block.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // Saved first, since close can change errno.
            const int error = errno;
            close(in);
            if (got < 0) {
                throw system_failure("cannot write", shown_, error);
            }
            break;
        }
        // in is a bare descriptor, so it must be closed here before a failure of write goes on to
        // the caller.
        try {
            write(std::string_view(block.data(), static_cast<std::size_t>(got)));
        } catch (...) {
            close(in);
            throw;
        }
    }
    commit();
}

// Makes .BASE.TAG-SUFFIX in directory and holds an flock on it while the object lives, which keeps
// sweep_leftovers away from it.
staging_directory::staging_directory(const std::string& directory, const std::string& base,
                                     const std::string& tag, const std::string& shown) {
    for (int attempt = 0;; ++attempt) {
        // Made as mkdir makes a directory (the umask applies), not private as mkdtemp's are.
        std::string path = joined(directory, "." + base + "." + tag + "-" + random_suffix());
        if (mkdir(path.c_str(), 0777) != 0) {
            if (errno == EEXIST && attempt < 100) {
                continue;
            }
            throw system_failure("cannot create", shown, errno);
        }
        fd_ = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Another run's sweep can take a new directory before it is locked: make another.
        struct stat held {}, named {};
        // This lock waits, so a sweep that got there first finishes before it is granted. Equal
        // device and inode then show that the path still names the directory held; otherwise the
        // loop goes round with a new suffix.
        if (fd_ >= 0 && flock(fd_, LOCK_EX) == 0 && fstat(fd_, &held) == 0 && stat(path.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            path_ = std::move(path);
            return;
        }
        const int error = errno;
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
        if (attempt >= 100) {
            throw system_failure("cannot create", shown, error);
        }
    }
}

// The tree is removed before close, so the lock covers the removal. A kept directory has been
// renamed or belongs to a journal, and is left alone.
staging_directory::~staging_directory() {
    if (!kept_) {
        remove_tree(path_);
    }
    close(fd_);
}

namespace {

// Names inside an output directory, the same whatever the directory is called.
constexpr const char* SET_BASE = "output";
constexpr const char* SET_TAG = "set";
// Begins with ".output.set." and not ".output.set-", so remove_leftovers never matches it.
constexpr const char* JOURNAL = ".output.set.journal";
// A journal is this head with the staging directory's name, then one file name a line, then "end".
constexpr std::string_view JOURNAL_HEAD = "output set staged in ";

// The path of a directory with its links followed, or as given (trailing slashes taken away) when
// it does not exist.
std::string resolved_directory(const std::string& directory) {
    if (std::string target = real_path(directory); !target.empty()) {
        return target;
    }
    // errno is still realpath's here. Only a missing directory is kept as given; its trailing
    // slashes go because base_of would make "" of a/b/.
    if (errno != ENOENT) {
        throw system_failure("cannot create", directory, errno);
    }
    std::string target = directory;
    while (target.size() > 1 && target.back() == '/') {
        target.pop_back();
    }
    return target;
}

// An open directory, held with an exclusive flock while it lives: one run at a time puts a set in
// place there, and a journal seen by the holder is never a live run's.
class directory_lock {
public:
    // Waits at most OUTPUT_SET_LOCK_SECONDS for another holder. Throws a system failure naming
    // shown.
    directory_lock(const std::string& directory, const std::string& shown) {
        fd_ = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) {
            throw system_failure("cannot write", shown, errno);
        }
        // Polls instead of blocking in flock, so that the wait can end at the deadline;
        // steady_clock does not follow changes of the system time.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(OUTPUT_SET_LOCK_SECONDS);
        while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (error != EWOULDBLOCK && error != EINTR) {
                close(fd_);
                throw system_failure("cannot lock", shown, error);
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                close(fd_);
                throw failure(failure_kind::system,
                              shown + ": another run has been putting its outputs in place there for " +
                                  std::to_string(OUTPUT_SET_LOCK_SECONDS) + " seconds; try again once it has");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~directory_lock() { close(fd_); }
    directory_lock(const directory_lock&) = delete;
    directory_lock& operator=(const directory_lock&) = delete;

    // Calls relative to this descriptor act on the very directory that is locked, even if its path
    // is renamed meanwhile.
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// Puts in place the set that the journal of the locked directory dir lists, if it has one: each
// staged file still there is renamed over its target (one already renamed is gone from the
// staging directory), then the journal and the staging directory are removed. Safe to repeat
// after a kill at any step.
void roll_forward(int dir, const std::string& shown) {
    const int fd = openat(dir, JOURNAL, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // No journal means that no set was interrupted.
        if (errno == ENOENT) {
            return;
        }
        throw system_failure("cannot read", joined(shown, JOURNAL), errno);
    }
    std::string text;
    char block[4096];
    for (ssize_t got; (got = read(fd, block, sizeof block)) != 0;) {
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const int error = errno;
            close(fd);
            throw system_failure("cannot read", joined(shown, JOURNAL), error);
        }
        text.append(block, static_cast<std::size_t>(got));
    }
    close(fd);
    std::vector<std::string> lines;
    // Only text ended by a line feed becomes a line, so a journal cut off inside its last line
    // lacks "end" and is refused.
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        lines.push_back(text.substr(at, end - at));
    }
    // The names are used as paths in the staging and target directories; a slash, "." or ".."
    // would lead elsewhere. All of them are checked before the first rename.
    const auto bad_name = [](const std::string& name) {
        return name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos;
    };
    // The size is tested first because front and back need a line, and starts_with before substr
    // cuts the head off.
    if (lines.size() < 2 || !lines.front().starts_with(JOURNAL_HEAD) || lines.back() != "end" ||
        bad_name(lines.front().substr(JOURNAL_HEAD.size())) ||
        std::any_of(lines.begin() + 1, lines.end() - 1, bad_name)) {
        throw failure(failure_kind::system, joined(shown, JOURNAL) +
                                                ": not the journal of an output set; remove it once no run "
                                                "writes there");
    }
    const std::string staging = lines.front().substr(JOURNAL_HEAD.size());
    // Skips the head and "end": of head, a.dat, b.dat, end it renames a.dat and b.dat.
    for (auto name = lines.begin() + 1; name + 1 != lines.end(); ++name) {
        const std::string from = staging + "/" + *name;
        if (renameat2(dir, from.c_str(), dir, name->c_str(), 0) != 0 && errno != ENOENT) {
            throw system_failure("cannot write", joined(shown, *name), errno);
        }
    }
    // The journal goes only after every rename; removed earlier, a kill would leave a mixed set
    // that nothing could finish. A kill right after this leaves just a staging directory, which
    // remove_leftovers clears.
    if (unlinkat(dir, JOURNAL, 0) != 0 && errno != ENOENT) {
        throw system_failure("cannot write", shown, errno);
    }
    remove_tree_at(dir, staging.c_str());
}

}  // namespace

// Takes path as a directory or as a file in one, and completes the set whose journal lies there.
// Does nothing when path or a journal cannot be found.
void finish_interrupted_set(const std::string& path) {
    struct stat s {};
    std::string directory = path;
    if (stat(path.c_str(), &s) != 0) {
        return;
    }
    if (!S_ISDIR(s.st_mode)) {
        directory = directory_of(path);
    }
    // Looked for before locking, so that a directory without a journal costs no lock.
    if (lstat(joined(directory, JOURNAL).c_str(), &s) != 0) {
        return;
    }
    try {
        // The journal can also be a live run's, in the middle of its renames: the lock waits for
        // that run, and roll_forward then finds no journal.
        const directory_lock lock(directory, directory);
        roll_forward(lock.fd(), directory);
    } catch (const failure& f) {
        throw failure(f.kind(), "cannot finish putting in place the outputs that a killed run left half done in " +
                                    directory + " (" + f.what() + ")");
    }
}

// directory_ stays as given, for messages, while target_ has its links followed. Staging happens
// inside an existing target, which works for a mount point too, and beside a missing one.
output_set::output_set(std::string directory, std::vector<std::string> names)
    : directory_(std::move(directory)), target_(resolved_directory(directory_)), names_(std::move(names)) {
    struct stat s {};
    const bool present = stat(target_.c_str(), &s) == 0;
    if (present && !S_ISDIR(s.st_mode)) {
        throw system_failure("cannot create", directory_, ENOTDIR);
    }
    // Beside it, only what a run whose directory was missing staged there.
    const std::string base = base_of(target_);
    sweep_leftovers(directory_of(target_), "." + base + "." + SET_TAG + "-",
                    [&](const std::string& leftover) { restore(leftover); });
    fresh_ = !present;
    if (fresh_) {
        staging_.emplace(directory_of(target_), base, SET_TAG, directory_);
        return;
    }
    {
        // The order matters: an interrupted set still needs the staging directory that
        // remove_leftovers would delete, so it is finished first.
        const directory_lock lock(target_, directory_);
        roll_forward(lock.fd(), directory_);
        remove_leftovers(target_, SET_BASE, SET_TAG);
    }
    // The directory lock ended with the block above, so other runs can publish there while this
    // one's outputs are being written.
    staging_.emplace(target_, SET_BASE, SET_TAG, directory_);
}

std::string output_set::staged(const std::string& name) const {
    return joined(staging_->path(), name);
}

// Clears a staging directory left beside the target: files of this set are deleted, others move
// into the target, and the directory itself goes only when nothing had to stay.
void output_set::restore(const std::string& leftover) const {
    DIR* d = opendir(leftover.c_str());
    if (d == nullptr) {
        return;
    }
    std::vector<std::string> entries;
    while (const dirent* e = readdir(d)) {
        const std::string_view entry = e->d_name;
        if (entry != "." && entry != "..") {
            entries.emplace_back(entry);
        }
    }
    closedir(d);
    // Without a target directory there is nowhere to move entries that are not the set's, so they
    // stay and the leftover with them.
    const bool into = exists(target_);
    bool left = false;
    for (const std::string& entry : entries) {
        const std::string from = joined(leftover, entry);
        const bool own = std::any_of(names_.begin(), names_.end(), [&](const std::string& name) {
            // The second form is what temporary_name makes for a staged file: .a.dat.tmp-PID-N for
            // a.dat.
            return entry == name || entry.starts_with("." + name + ".tmp-");
        });
        if (own) {
            left |= unlink(from.c_str()) != 0;
        } else {
            // Not the set's: put back where it came from, never over anything.
            left |= !into || renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, joined(target_, entry).c_str(),
                                       RENAME_NOREPLACE) != 0;
        }
    }
    if (!left) {
        rmdir(leftover.c_str());
    }
}

void output_set::publish() {
    for (const std::string& name : names_) {
        struct stat s {};
        // A file cannot be renamed over a directory. Looking at every name before anything moves
        // keeps that error from stopping the set halfway.
        if (lstat(joined(target_, name).c_str(), &s) == 0 && S_ISDIR(s.st_mode)) {
            throw system_failure("cannot write", joined(directory_, name), EISDIR);
        }
    }
    if (!fresh_) {
        publish_in_place(*staging_);
        return;
    }
    // The target was missing at construction, so one rename puts the whole set in place.
    // RENAME_NOREPLACE refuses even an empty directory, which a plain rename would replace.
    if (renameat2(AT_FDCWD, staging_->path().c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0) {
        staging_->keep();
        return;
    }
    if (errno != EEXIST && errno != ENOTEMPTY) {
        throw system_failure("cannot write", directory_, errno);
    }
    // Made meanwhile (by another run): the set moves into a staging directory inside it.
    staging_directory inside(target_, SET_BASE, SET_TAG, directory_);
    // A journal names its staging directory without a slash, so that directory must lie inside the
    // target. The target's own files are still untouched during these moves.
    for (const std::string& name : names_) {
        if (rename(staged(name).c_str(), joined(inside.path(), name).c_str()) != 0) {
            throw system_failure("cannot write", joined(directory_, name), errno);
        }
    }
    publish_in_place(inside);
}

// Writes the journal and lets roll_forward do the renames, so an ordinary run and a recovery take
// the same path.
void output_set::publish_in_place(staging_directory& staged_set) {
    const std::string& staging = staged_set.path();
    const directory_lock lock(target_, directory_);
    // Another run may have been killed since the constructor looked. Its journal would be
    // overwritten by the rename below and its set never finished.
    roll_forward(lock.fd(), directory_);
    std::string journal = std::string(JOURNAL_HEAD) + base_of(staging) + "\n";
    for (const std::string& name : names_) {
        journal += name + "\n";
    }
    journal += "end\n";
    // Written in the staging directory and renamed when complete, so no one finds a partial
    // journal in the target.
    const std::string written = joined(staging, JOURNAL);
    const int fd = open(written.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        throw system_failure("cannot write", directory_, errno);
    }
    const bool wrote = write_all(fd, journal.data(), journal.size());
    // Kept because close can change errno; the throw below uses it when the write failed, and
    // close's own errno otherwise.
    const int error = errno;
    if (close(fd) != 0 || !wrote) {
        throw system_failure("cannot write", directory_, wrote ? errno : error);
    }
    // The set is the new one from here: a kill leaves the journal for the next run or reader.
    if (rename(written.c_str(), joined(target_, JOURNAL).c_str()) != 0) {
        throw system_failure("cannot write", directory_, errno);
    }
    staged_set.keep();  // the journal needs what is staged, should the renames fail here
    roll_forward(lock.fd(), directory_);
}

// Staging lies beside base, as .NAME.new-SUFFIX, so that publishing is a single rename. Leftovers
// of the same base are removed first, except those that a live run holds locked.
fresh_directory::fresh_directory(std::string base) : base_(std::move(base)) {
    const std::string parent = directory_of(base_), name = base_of(base_);
    sweep_leftovers(parent, "." + name + ".new-", remove_tree);
    staging_.emplace(parent, name, "new", base_);
}

namespace {

// The names that a fresh directory of base may get, in the order tried: base, base-2 ... base-999.
constexpr int MOST_NAMES = 1000;
std::string numbered(const std::string& base, int k) {
    return k == 1 ? base : base + "-" + std::to_string(k);
}

}  // namespace

std::string fresh_directory::publish() {
    for (int k = 1; k < MOST_NAMES; ++k) {
        const std::string path = numbered(base_, k);
        // The rename itself tests whether a name is free, so two runs that end together cannot
        // share one: the first gets base, the other goes on to base-2.
        if (renameat2(AT_FDCWD, staging_->path().c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
            staging_->keep();
            return path;
        }
        if (errno != EEXIST && errno != ENOTEMPTY) {
            throw system_failure("cannot create", path, errno);
        }
    }
    throw failure(failure_kind::system, "cannot create " + base_ + ": too many of its kind already there");
}

// Takes base or fails, with no numbered names. ENOTEMPTY is reported as EEXIST because both mean
// that base is already there.
void fresh_directory::publish_as_base() {
    if (renameat2(AT_FDCWD, staging_->path().c_str(), AT_FDCWD, base_.c_str(), RENAME_NOREPLACE) != 0) {
        throw system_failure("cannot create", base_, errno == ENOTEMPTY ? EEXIST : errno);
    }
    staging_->keep();
}

// Copies f with the staging path in its message replaced by the first name free now: with run and
// run-2 there, run-3. It reserves nothing, so publish can still end up with another.
failure fresh_directory::named_as_free(const failure& f) const {
    std::string free = base_;
    struct stat info {};
    for (int k = 2; k < MOST_NAMES && lstat(free.c_str(), &info) == 0; ++k) {
        free = numbered(base_, k);
    }
    std::string message = f.what();
    const std::string& staging = staging_->path();
    // The search goes on behind the name put in, so inserted text is never searched again.
    for (std::size_t at = 0; (at = message.find(staging, at)) != std::string::npos; at += free.size()) {
        message.replace(at, staging.size(), free);
    }
    return failure(f.kind(), message);
}

// Deletes whole trees, unlike restore, which puts entries of others back.
void remove_leftovers(const std::string& directory, const std::string& base, const std::string& tag) {
    sweep_leftovers(directory, "." + base + "." + tag + "-", remove_tree);
}

// The file has no name once this returns, so its space is freed when it is closed, even by a kill.
// An empty TMPDIR counts as unset. The caller owns the stream and must close it.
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
        // fdopen takes over fd only when it succeeds.
        close(fd);
        throw system_failure("cannot create a scratch file in", directory, error);
    }
    return file;
}

// Returns 0 or an errno value. The error flag is read before the flush because an earlier write
// may have failed although this flush succeeds; the errno of that write is no longer known, so EIO
// is returned.
int finish_stdout() {
    const bool failed_before = std::ferror(stdout) != 0;
    errno = 0;
    if (std::fflush(stdout) != 0 || failed_before) {
        return errno != 0 ? errno : EIO;
    }
    return 0;
}
