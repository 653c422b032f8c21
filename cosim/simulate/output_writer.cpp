#include "cosim/simulate/output_writer.h"

#include <algorithm>

output_writer::output_writer(const kernel_declaration& kernel, const std::string& directory)
    : outputs_(kernel, directory), slots_(SLOTS, transaction{0, kernel_values(kernel)}) {
    outputs_.start();
    writer_ = std::thread(&output_writer::write_all, this);
}

output_writer::~output_writer() {
    stop();
}

void output_writer::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (writer_.joinable()) {
        writer_.join();
    }
}

void output_writer::write_all() {
    for (std::size_t k = 0;; ++k) {
        {
            std::unique_lock lock(mutex_);
            // Once out of work, woken for half the slots at a time (or to drain), not for every
            // transaction.
            const auto ready = [&] { return queued_ >= k + SLOTS / 2 || (draining_ && k < queued_); };
            if (!stopping_ && k == queued_) {
                writer_waiting_ = true;
                changed_.wait(lock, [&] { return stopping_ || ready(); });
                writer_waiting_ = false;
            }
            if (stopping_) {
                return;  // what is left unwritten is discarded
            }
        }
        // Slot k is the writer's until written_ passes it.
        const transaction& t = slots_[k % SLOTS];
        bool wake = false;
        try {
            outputs_.append(t.number, t.values);
        } catch (...) {
            std::lock_guard lock(mutex_);
            problem_ = std::current_exception();
            written_ = k + 1;
            changed_.notify_all();
            return;
        }
        {
            std::lock_guard lock(mutex_);
            written_ = k + 1;
            wake = appender_waiting_;
        }
        if (wake) {
            changed_.notify_all();
        }
    }
}

void output_writer::append(std::int32_t number, const kernel_values& values) {
    std::unique_lock lock(mutex_);
    if (!problem_ && queued_ >= written_ + SLOTS) {
        appender_waiting_ = true;
        changed_.wait(lock, [&] { return problem_ || queued_ < written_ + SLOTS; });
        appender_waiting_ = false;
    }
    if (problem_) {
        std::rethrow_exception(problem_);
    }
    // The slot is free: the writer is done with the transaction SLOTS before this one.
    transaction& t = slots_[queued_ % SLOTS];
    lock.unlock();
    t.number = number;
    // Only what the output files hold: the written ports and the result.
    const kernel_declaration& kernel = values.kernel();
    for (std::size_t k = 0; k < kernel.ports.size(); ++k) {
        if (kernel.ports[k].written()) t.values.copy_port(k, values);
    }
    t.values.copy_port(kernel.ports.size(), values);  // the result
    lock.lock();
    ++queued_;
    const bool wake = writer_waiting_ && queued_ - written_ >= SLOTS / 2;  // its ready()
    lock.unlock();
    if (wake) {
        changed_.notify_all();
    }
}

void output_writer::drain() {
    std::unique_lock lock(mutex_);
    draining_ = true;
    changed_.notify_all();
    appender_waiting_ = true;
    changed_.wait(lock, [&] { return problem_ || written_ == queued_; });
    appender_waiting_ = false;
    draining_ = false;
    if (problem_) {
        std::rethrow_exception(problem_);
    }
}

void output_writer::commit() {
    drain();
    stop();
    outputs_.commit();
}
