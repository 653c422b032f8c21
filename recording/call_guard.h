#pragma once
// One kernel call's recording as a unit across its six vector files: all of it lands, at the same
// position in every file, or none of it does, whatever other recorders, faults and signals do.
//
// While a call is open its recorder holds an advisory lock (flock) on the INPUT_VECTORS directory
// and keeps a journal there, INPUT_VECTORS/.recording-journal, of the six files' lengths before
// the call. A recorder that finds a journal when it takes the lock restores those lengths first:
// the call that wrote it never finished.

#include <signal.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "recording/ports.h"

// The journal's file name inside the INPUT_VECTORS directory.
inline constexpr std::string_view JOURNAL_NAME = ".recording-journal";

// Each port's file length, in the order of ports::all; empty for a file that does not exist.
using vector_lengths = std::array<std::optional<std::uint64_t>, ports::all.size()>;

// The recording lock: an exclusive flock on a descriptor of a directory, held while it lives.
class directory_lock {
public:
    // Waits for the lock on the directory at path. Throws a system failure if it cannot be taken.
    explicit directory_lock(const std::string& path);
    ~directory_lock();
    directory_lock(const directory_lock&) = delete;
    directory_lock& operator=(const directory_lock&) = delete;

private:
    int fd_ = -1;
};

// Holds SIGHUP, SIGINT and SIGTERM and ignores SIGXFSZ while it lives; on destruction a held
// signal takes effect.
class held_signals {
public:
    held_signals();
    ~held_signals();
    held_signals(const held_signals&) = delete;
    held_signals& operator=(const held_signals&) = delete;

private:
    sigset_t previous_mask_{};
    struct sigaction previous_xfsz_ {};
};

// An open call: the lock, the held signals and the journal of the six lengths before it.
class call_guard {
public:
    // Takes the lock of the recording under root (its INPUT_VECTORS and C_OUT), holds the
    // signals, restores what an unfinished call left (saying so in one line on stderr), checks
    // the six vector files and writes the journal. Throws a failure, with nothing appended, when
    // any of that fails.
    explicit call_guard(std::string root);
    // Rolls the call back unless it was committed or already rolled back, then lets go.
    ~call_guard();
    call_guard(const call_guard&) = delete;
    call_guard& operator=(const call_guard&) = delete;

    // Appends one transaction to the port's file. On failure rolls the whole call back and
    // throws the failure, naming the path and the reason (and a rollback that failed too).
    void append(const port& p, std::int32_t number, std::span<const std::int32_t> values);

    // Removes the journal: the call is whole. Throws as append does when that fails.
    void commit();

private:
    [[noreturn]] void fail(const std::string& message);

    std::string root_;
    std::string journal_;
    directory_lock lock_;
    held_signals signals_;
    vector_lengths before_{};
    bool open_ = false;
};
