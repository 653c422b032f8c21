#pragma once
// One kernel call's recording as a unit across its vector files: all of it lands, at the same
// position in every file, or none of it does, whatever other recorders, faults and signals do.
//
// While a call is open its recorder holds an advisory lock (flock) on the INPUT_VECTORS directory
// and keeps a journal there, of the kernel's own (INPUT_VECTORS/.recording-journal-KERNEL): the
// call's transaction number and each of its files' device, inode and length before the call. A
// recorder that finds its kernel's journal when it takes the lock restores those lengths first
// (the call that wrote it never finished), but only when every file holds, past its length, at
// most the start of that one transaction. Beside it, INPUT_VECTORS/.recording-counts-KERNEL
// records each file's length, identity and count of transactions after the last whole call, so
// that files holding different numbers of calls are refused without reading them whole.

#include <signal.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <vector>
#include <optional>
#include <span>
#include <string>

#include "recording/ports.h"

// The name that every kernel's journal had before each kernel had its own: a journal of that name
// that names the kernel's files is restored as the kernel's own; one of another kernel is left.
inline constexpr std::string_view SHARED_JOURNAL_NAME = ".recording-journal";

// Each recorded file's length, in the kernel's order of them; empty for a file that does not exist.
using vector_lengths = std::vector<std::optional<std::uint64_t>>;

// A file's device and inode numbers.
struct file_identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// What the journal of a call holds: its transaction number and each recorded file before it (in
// the order of ports; the identity only of a file that existed). The record of counts holds the
// same of each file after a whole call, with its count of transactions.
struct call_journal {
    // The journal of no call yet over the kernel's recorded files.
    explicit call_journal(std::vector<port> files)
        : ports(std::move(files)), lengths(ports.size()), identities(ports.size()) {}

    std::int32_t number = 0;
    std::vector<port> ports;
    vector_lengths lengths;
    std::vector<file_identity> identities;
};

// One file as the record of counts gives it: its length, identity, status change time and count
// of transactions after the last whole call.
struct counted_file {
    std::optional<std::uint64_t> length;  // empty for a file that did not exist
    file_identity identity;
    std::int64_t changed_seconds = 0;
    std::int64_t changed_nanoseconds = 0;
    std::uint64_t count = 0;
};

// What one process knows of a recording between its calls: a descriptor of each of the two
// directories (the INPUT_VECTORS one carries the lock) and every vector file as this process's
// last call left it, so that a file it left whole is checked again with one stat.
class recording_directories {
public:
    // The recording of the named kernel's files (recorded_ports()) whose INPUT_VECTORS and C_OUT
    // stand in root; opens nothing yet.
    recording_directories(std::string root, std::string_view kernel, std::vector<port> ports);
    ~recording_directories();
    recording_directories(const recording_directories&) = delete;
    recording_directories& operator=(const recording_directories&) = delete;

    // Checks that both directories exist and take new files, opening a directory again (and
    // forgetting every file) when its path names another one than at the last check. Throws a
    // system failure that names the directory otherwise.
    void check();

    // The kernel's recorded files, in the order in which a call appends to them.
    const std::vector<port>& ports() const { return ports_; }
    // The kernel whose files these are.
    std::string_view kernel() const { return kernel_; }
    // The directory that holds INPUT_VECTORS and C_OUT, as given.
    const std::string& root() const { return root_; }
    // The INPUT_VECTORS directory: its path and descriptor (valid after check).
    const std::string& input_path() const { return directories_[0].path; }
    int input_fd() const { return directories_[0].fd; }
    // The name and path of the kernel's journal, in INPUT_VECTORS.
    const std::string& journal_name() const { return journal_name_; }
    const std::string& journal_path() const { return journal_path_; }
    // The name of the kernel's record of counts, in INPUT_VECTORS.
    const std::string& counts_name() const { return counts_name_; }
    // The path of the file of port i (in the order of ports()) and the descriptor of its
    // directory (valid after check).
    const std::string& file_path(std::size_t i) const { return file_paths_[i]; }
    int directory_fd(std::size_t i) const;

    // Remembers that file i, as opened (info), holds length bytes and count transactions after an
    // append of this process, whose transaction was numbered number.
    void remember(std::size_t i, const struct stat& info, std::uint64_t length, std::int32_t number,
                  std::uint64_t count);
    // True when info, a stat of file i, shows it as remembered: the same file, owner, mode and
    // length as this process's last append left it.
    bool unchanged(std::size_t i, const struct stat& info) const;
    // The number of the last transaction that this process appended to file i (when remembered).
    std::int32_t last_number(std::size_t i) const { return files_[i].last_number; }
    // The count of transactions in file i after this process's last append (when remembered).
    std::uint64_t last_count(std::size_t i) const { return files_[i].count; }
    // Forgets every file, for the next call to check each in full.
    void forget();

private:
    struct directory {
        std::string path;
        int fd = -1;
        struct stat opened {};  // its stat when fd was opened
        unsigned forks = 0;     // the fork count when fd was opened
    };
    struct file_state {
        bool known = false;
        dev_t device = 0;
        ino_t inode = 0;
        mode_t mode = 0;
        uid_t owner = 0;
        gid_t group = 0;
        std::uint64_t length = 0;
        std::int32_t last_number = 0;
        std::uint64_t count = 0;
    };

    std::string root_;
    std::string kernel_;
    std::vector<port> ports_;
    std::array<directory, 2> directories_;  // INPUT_VECTORS, C_OUT
    std::string journal_name_;
    std::string journal_path_;
    std::string counts_name_;
    std::vector<std::string> file_paths_;
    std::vector<file_state> files_;
};

// The recording lock: an exclusive flock on a directory's descriptor, held while it lives.
class directory_lock {
public:
    // Waits for the lock on the open directory fd (whose path is given for messages). Throws a
    // system failure if it cannot be taken.
    directory_lock(int fd, const std::string& path);
    // Releases the lock; the descriptor stays open.
    ~directory_lock();
    directory_lock(const directory_lock&) = delete;
    directory_lock& operator=(const directory_lock&) = delete;

private:
    int fd_ = -1;
};

// Holds SIGHUP, SIGINT, SIGTERM and SIGXFSZ while it lives (a write past the file size limit then
// fails with EFBIG, which the writer reports, instead of ending the process); on destruction a held
// SIGHUP, SIGINT or SIGTERM takes effect and a SIGXFSZ is dropped.
class held_signals {
public:
    held_signals();
    ~held_signals();
    held_signals(const held_signals&) = delete;
    held_signals& operator=(const held_signals&) = delete;

private:
    sigset_t previous_mask_{};
};

// An open call: the lock, the held signals and the journal of the kernel's files before it.
class call_guard {
public:
    // Checks the directories, takes the lock of the recording, holds the signals, restores what an
    // unfinished call left (see rolled_back), checks the kernel's vector files (each ends with a whole
    // transaction, all with the same number, or holds none; all hold as many transactions, told
    // from the record of counts, or counted once when it does not match a file) and writes the
    // journal of the call numbered number. Throws a failure, with nothing appended, when any of
    // that fails; a journal that does not match the files is kept and refused, naming the file.
    call_guard(recording_directories& directories, std::int32_t number);
    // Rolls the call back unless it was committed or already rolled back, then lets go.
    ~call_guard();
    call_guard(const call_guard&) = delete;
    call_guard& operator=(const call_guard&) = delete;

    // Appends one transaction of the call's number to the port's file, each value as the word of
    // its type (vector_file.h), which is the port's. On failure rolls the whole call back and
    // throws the failure, naming the path and the reason (and a rollback that failed too).
    void append(const port& p, port_view values);

    // Writes the record of counts after the call (a record that cannot be written is removed: the
    // next call counts again) and removes the journal: the call is whole. Throws as append does
    // when the journal cannot be removed.
    void commit();

    // What the guard restored of an unfinished call before this one, one line for a person
    // ("rolled back a call that did not finish: ..."); empty when there was nothing to restore.
    const std::string& rolled_back() const { return rolled_back_; }

private:
    // Restores every file's length before the call and removes the journal, closing the call.
    // Throws a system failure naming the file when that fails (the journal then stays).
    void roll_back();
    // Rolls the call back and throws a system failure with message (and the rollback's own, when
    // that failed too).
    [[noreturn]] void fail(const std::string& message);

    recording_directories& directories_;
    directory_lock lock_;
    held_signals signals_;
    call_journal before_;
    std::uint64_t count_ = 0;          // transactions in each file before the call
    std::vector<counted_file> after_;  // each file after its append
    bool open_ = false;
    std::string rolled_back_;
};
