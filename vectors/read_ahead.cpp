/*
 * A worker thread parses the file into a ring of batches while the caller takes transactions out
 * of them one by one. Two counters that only grow, both changed under the mutex, say who owns a
 * slot: their difference is the number of batches filled and not yet handed back. Each side
 * signals the same condition variable after moving its counter.
 */
#include "vectors/read_ahead.h"

read_ahead::read_ahead(std::string path, std::size_t most_values) : reader_(std::move(path)) {
    // Must precede the thread's start, after which the reader belongs to the worker.
    reader_.limit_values(most_values);
    worker_ = std::thread([this] { work(); });
}

read_ahead::~read_ahead() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that the worker cannot miss it between testing its condition and
        // going to sleep. The worker looks at it only between batches, so the join may wait for
        // one batch to be filled.
        stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void read_ahead::work() {
    for (;;) {
        std::size_t slot = 0;
        {
            std::unique_lock lock(mutex_);
            // With 5 produced and 2 consumed all three slots are taken and the worker sleeps; once
            // consumed reaches 3, it refills slot 5 % 3 = 2, the one just handed back.
            changed_.wait(lock, [&] { return stopping_ || produced_ - consumed_ < BATCHES; });
            if (stopping_) {
                return;
            }
            slot = produced_ % BATCHES;
        }
        // The consumer does not touch a batch between its hand-back and its production.
        batch& b = batches_[slot];
        b.count = 0;
        std::size_t bytes = 0;
        bool more = true;
        // The size is tested before each read, so a batch can pass the byte limit by its last
        // transaction.
        while (bytes < BATCH_BYTES && b.count < BATCH_TRANSACTIONS) {
            if (b.count == b.transactions.size()) {
                b.transactions.emplace_back();
            }
            vector_transaction& t = b.transactions[b.count];
            if (!reader_.next(t)) {
                more = false;
                break;
            }
            bytes += sizeof t + t.values.capacity() * sizeof t.values[0];
            ++b.count;
        }
        // Slots past the count hold the capacity of transactions handed back: let it go.
        b.transactions.resize(b.count);
        {
            std::lock_guard lock(mutex_);
            if (b.count > 0) {
                ++produced_;
            }
            // Set under the same lock as the count, so the caller never sees the end without the
            // last batch.
            finished_ = !more;
            if (!more) {
                reader_problem_ = reader_.problem();
            }
        }
        changed_.notify_all();
        if (!more) {
            return;
        }
    }
}

bool read_ahead::next(vector_transaction& out) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (consumed_ < produced_) {
            batch& b = batches_[consumed_ % BATCHES];
            if (position_ < b.count) {
                // The swap leaves the caller's old storage in the slot, for the worker to reuse.
                std::swap(out, b.transactions[position_++]);
                return true;
            }
            position_ = 0;
            ++consumed_;
            changed_.notify_all();
            continue;
        }
        // Reached only when every batch is used up, so the transactions read before a problem are
        // delivered first.
        if (finished_) {
            problem_ = reader_problem_;
            return false;
        }
        changed_.wait(lock);
    }
}
