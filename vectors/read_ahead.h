#pragma once
// A vector file read on a thread of its own, a bounded number of bytes of transactions ahead of
// its caller, so that two files are parsed at once.

#include <array>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "recording/vector_file.h"

class read_ahead {
public:
    // Starts reading the file at path, refusing transactions of more than most_values values.
    read_ahead(std::string path, std::size_t most_values);
    // Stops the reading thread, wherever it is.
    ~read_ahead();
    read_ahead(const read_ahead&) = delete;
    read_ahead& operator=(const read_ahead&) = delete;

    // As vector_reader::next: the next transaction into out; false at the end or on a problem.
    bool next(vector_transaction& out);

    // As vector_reader::problem: set once next has returned false on a problem.
    const std::optional<failure>& problem() const { return problem_; }

private:
    // Transactions read in one go: enough values to make a hand-over cheap beside the parsing,
    // counted by the memory their values hold (capacity, not size: a slot keeps what it was
    // handed back), so that the memory held is bounded whatever the transactions' sizes.
    struct batch {
        std::vector<vector_transaction> transactions;
        std::size_t count = 0;
    };
    static constexpr std::size_t BATCHES = 3;
    static constexpr std::size_t BATCH_BYTES = 512 * 1024;
    static constexpr std::size_t BATCH_TRANSACTIONS = 1024;

    void work();

    vector_reader reader_;  // used by the reading thread alone once it has started
    std::array<batch, BATCHES> batches_;
    // Guarded by mutex_:
    std::size_t produced_ = 0;  // batches filled so far
    std::size_t consumed_ = 0;  // batches handed back so far
    bool finished_ = false;
    bool stopping_ = false;
    std::optional<failure> reader_problem_;  // the reader's, copied when it stops
    // The caller's alone:
    std::size_t position_ = 0;  // next transaction in the batch being consumed
    std::optional<failure> problem_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread worker_;
};
