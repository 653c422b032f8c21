#pragma once
// The run's output files written on a thread of their own, so that rendering and writing them
// overlaps the simulation. What the writer fails on is thrown on the simulating thread by the
// next append(), drain() or commit(), before anything the run shows after that transaction.

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "calls/recorded_calls.h"

class output_writer {
public:
    // Creates the temporary output files of kernel in directory (call_outputs::start, on this
    // thread: it throws as that does) and starts the writing thread.
    output_writer(const kernel_declaration& kernel, const std::string& directory);
    // Stops the writing thread; without commit(), what was written is discarded.
    ~output_writer();
    output_writer(const output_writer&) = delete;
    output_writer& operator=(const output_writer&) = delete;

    // Queues one transaction of the outputs (call_outputs::append: the written ports and the
    // result of values), waiting while SLOTS are queued. Throws the failure of an earlier
    // transaction's writing.
    void append(std::int32_t number, const kernel_values& values);

    // Waits until every queued transaction is written; throws the failure of any.
    void drain();

    // Drains, then puts the files in place (call_outputs::commit).
    void commit();

private:
    static constexpr std::size_t SLOTS = 64;

    struct transaction {
        std::int32_t number = 0;
        kernel_values values;
    };

    void write_all();
    void stop();

    call_outputs outputs_;
    std::vector<transaction> slots_;  // SLOTS of them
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
