#pragma once
// The recorded calls with their recorded outputs, read ahead on a thread of its own, so that
// reading the vector files overlaps the simulation. At most SLOTS calls are held at a time.

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "calls/recorded_calls.h"
#include "recording/vector_file.h"

// One recorded call and what the C++ kernel gave for it.
struct recorded_call {
    // A call of kernel, all zero.
    explicit recorded_call(const kernel_declaration& kernel) : call(kernel), expected(kernel) {}

    kernel_call call;
    kernel_values expected;  // the call's values with its recorded outputs in the written ports and result
};

class call_source {
public:
    // Starts reading the inputs and the expected outputs of the kernel's files in the two
    // directories.
    call_source(const kernel_declaration& kernel, const std::string& inputs, const std::string& expected);
    // Stops the reading thread.
    ~call_source();
    call_source(const call_source&) = delete;
    call_source& operator=(const call_source&) = delete;

    // The next call, valid until the following next(); nullptr after the last. Throws the
    // failure that reading stopped on: an unreadable or malformed file, an expected file without
    // the call's transaction, or with more transactions than the inputs.
    const recorded_call* next();

private:
    static constexpr std::size_t SLOTS = 16;

    void read_all(std::string inputs, std::string expected);

    const kernel_declaration& kernel_;
    std::vector<recorded_call> slots_;  // SLOTS of them
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t filled_ = 0;    // calls read so far
    std::size_t consumed_ = 0;  // calls handed out and released
    bool holding_ = false;      // the last one handed out is still in use
    bool finished_ = false;     // the reader has stopped, at the end or on a failure
    bool stopping_ = false;
    bool reader_waiting_ = false;    // for room: woken once half the slots are free again
    bool consumer_waiting_ = false;  // for a call
    std::exception_ptr problem_;
    std::thread reader_;
};
