#include "vectors/read_ahead.h"

read_ahead::read_ahead(std::string path) : reader_(std::move(path)), worker_([this] { work(); }) {}

read_ahead::~read_ahead() {
    {
        std::lock_guard lock(mutex_);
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
            changed_.wait(lock, [&] { return stopping_ || produced_ - consumed_ < BATCHES; });
            if (stopping_) {
                return;
            }
            slot = produced_ % BATCHES;
        }
        // The consumer does not touch a batch between its hand-back and its production.
        batch& b = batches_[slot];
        b.count = 0;
        std::size_t values = 0;
        bool more = true;
        while (values < BATCH_VALUES && b.count < BATCH_TRANSACTIONS) {
            if (b.count == b.transactions.size()) {
                b.transactions.emplace_back();
            }
            if (!reader_.next(b.transactions[b.count])) {
                more = false;
                break;
            }
            values += b.transactions[b.count].values.size() + 1;
            ++b.count;
        }
        {
            std::lock_guard lock(mutex_);
            if (b.count > 0) {
                ++produced_;
            }
            finished_ = !more;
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
                std::swap(out, b.transactions[position_++]);
                return true;
            }
            position_ = 0;
            ++consumed_;
            changed_.notify_all();
            continue;
        }
        if (finished_) {
            return false;
        }
        changed_.wait(lock);
    }
}
