#pragma once
// Reading a recording while recorders append to it. A recorder holds an exclusive flock on the
// recording's INPUT_VECTORS directory for the whole of each call, so a reader that holds the
// same lock shared sees whole calls only, in every file of the recording.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// How long a reader waits for a call in progress before it gives up.
inline constexpr std::chrono::seconds RECORDING_LOCK_WAIT{5};

// The clock that a reader's wait reads: steady_clock's own unless a test gives another.
using wait_clock = std::function<std::chrono::steady_clock::time_point()>;

// The shared lock of every recording that the given paths (vector files or directories) belong
// to, held while it lives. A directory named INPUT_VECTORS is a recording's own; a directory
// named C_OUT belongs to the INPUT_VECTORS beside it; a file belongs to its directory's
// recording. Paths of no recording, missing ones included, take no lock.
class recording_read_lock {
public:
    // First finishes any output set that a killed run left half in place where those paths are
    // (finish_interrupted_set), then waits until no call is being recorded into any of those
    // recordings, at most `wait` for each call (as clock tells the time; a recorder that starts or
    // ends a call gives the next `wait` again). Throws a system failure naming the INPUT_VECTORS
    // directory when one stays busy.
    explicit recording_read_lock(const std::vector<std::string>& paths,
                                 std::chrono::milliseconds wait = RECORDING_LOCK_WAIT,
                                 const wait_clock& clock = &std::chrono::steady_clock::now);
    // Lets the recorders go on.
    ~recording_read_lock();
    recording_read_lock(const recording_read_lock&) = delete;
    recording_read_lock& operator=(const recording_read_lock&) = delete;

private:
    void release();

    std::vector<int> fds_;  // one open INPUT_VECTORS directory per recording, locked
};
