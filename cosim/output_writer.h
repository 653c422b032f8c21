#pragma once
// The run's output files written on a thread of their own, so that rendering and writing them
// overlaps the simulation. What the writer fails on is thrown on the simulating thread by the
// next append(), drain() or commit(), before anything the run shows after that transaction.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "cosim/histogram_call.h"
#include "kernels/histogram/constants.h"

class output_writer {
public:
    // Creates the temporary output files of directory (histogram_outputs::start, on this thread: it
    // throws as that does) and starts the writing thread.
    explicit output_writer(const std::string& directory);
    // Stops the writing thread; without commit(), what was written is discarded.
    ~output_writer();
    output_writer(const output_writer&) = delete;
    output_writer& operator=(const output_writer&) = delete;

    // Queues one transaction of the outputs (histogram_outputs::append), waiting while SLOTS are queued.
    // Throws the failure of an earlier transaction's writing.
    void append(std::int32_t number, const std::array<std::int32_t, SAMPLE_COUNT>& hist, std::int32_t end);

    // Waits until every queued transaction is written; throws the failure of any.
    void drain();

    // Drains, then puts the files in place (histogram_outputs::commit).
    void commit();

private:
    static constexpr std::size_t SLOTS = 64;

    struct transaction {
        std::int32_t number = 0;
        std::array<std::int32_t, SAMPLE_COUNT> hist{};
        std::int32_t end = 0;
    };

    void write_all();
    void stop();

    histogram_outputs outputs_;
    std::array<transaction, SLOTS> slots_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t queued_ = 0;   // transactions handed over so far
    std::size_t written_ = 0;  // of them, written
    bool stopping_ = false;
    bool draining_ = false;          // the writer is to write what is queued, however little
    bool writer_waiting_ = false;    // for a transaction
    bool appender_waiting_ = false;  // for room, or for the queue to empty
    std::exception_ptr problem_;
    std::thread writer_;
};
