/*
 * Reads recorded calls ahead on a second thread and hands them to the simulating thread one at a
 * time. read_all() fills a ring of SLOTS slots, joining each call of the inputs with its
 * transaction from every expected file, and next() lends out the oldest filled slot. The two meet
 * in filled_ and consumed_, which only grow and are guarded by mutex_; a slot's contents are used
 * without the lock, because the counts say whose turn it is.
 */
#include "cosim/read/call_source.h"

#include <algorithm>
#include <memory>

#include "calls/text.h"
#include "recording/failure.h"

namespace {

// "../INPUT_VECTORS holds 3": the count of calls of inputs, of which `read` have been read,
// reading the rest.
std::string calls_held(recorded_inputs& inputs, std::uint64_t read, const kernel_declaration& kernel) {
    // Reads inputs to its end or to a failure, so it is of use only where reading is being given
    // up anyway. After a failure the true count is unknown, hence "more than".
    kernel_call rest(kernel);
    while (inputs.next(rest)) {
        ++read;
    }
    return inputs.directory() + " holds " + (inputs.problem() ? "more than " : "") + std::to_string(read);
}

// One transaction of an int32 file or of a file of another type.
bool read_next(vector_reader& reader, vector_transaction& t) {
    return reader.next(t);
}
// Overloads on the transaction's type, so that next_expected() can be written once for both kinds
// of file.
bool read_next(vector_reader& reader, word_transaction& t) {
    return reader.next_words(t);
}
std::size_t count_of(const vector_transaction& t) {
    return t.values.size();
}
std::size_t count_of(const word_transaction& t) {
    return t.words.size();
}

// The recorded output of a call, the held-th of inputs, from one of the expected files into t.
// Throws a failure when there is none, with the count of transactions on each side.
template <typename Transaction>
void next_expected(vector_reader& reader, Transaction& t, const kernel_call& call, std::size_t count,
                   recorded_inputs& inputs, std::uint64_t held) {
    if (!read_next(reader, t)) {
        if (reader.problem()) {
            throw *reader.problem();
        }
        // The call in hand has been read from inputs but has no partner here, hence held + 1. With
        // held 3, the expected file holds 3 transactions and the count of the inputs goes on from
        // 4.
        throw failure(failure_kind::malformed, reader.name() + " has no transaction for input transaction " +
                                                   std::to_string(call.number) + ": it holds " +
                                                   plural(held, "transaction") + ", " +
                                                   calls_held(inputs, held + 1, call.values.kernel()));
    }
    // Files are matched by position; the number and the count of values confirm that the position
    // is right.
    if (t.number != call.number || count_of(t) != count) {
        throw failure(failure_kind::malformed, reader.name() + ":" + std::to_string(t.line) +
                                                   ": transaction " + std::to_string(t.number) +
                                                   " does not match input transaction " +
                                                   std::to_string(call.number));
    }
}

}  // namespace

// The thread is the last member and so starts once the others exist. It gets copies of the two
// directory names, but kernel is kept by reference and must outlive this object.
call_source::call_source(const kernel_declaration& kernel, const std::string& inputs, const std::string& expected)
    : kernel_(kernel), slots_(SLOTS, recorded_call(kernel)), reader_(&call_source::read_all, this, inputs, expected) {}

call_source::~call_source() {
    {
        // Set under the mutex, or the reader could test stopping_ just before and then sleep
        // through the notification. The reader looks at it once per call, so join() may wait for
        // the call being read.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    reader_.join();
}

void call_source::read_all(std::string inputs_directory, std::string expected) {
    try {
        recorded_inputs inputs(kernel_, inputs_directory);
        const std::vector<port> outputs = recorded_outputs_of(kernel_);
        std::vector<std::unique_ptr<vector_reader>> readers;
        for (const port& p : outputs) {
            // In the order of outputs: readers[f] belongs to outputs[f] below.
            readers.push_back(std::make_unique<vector_reader>(port_file_in(expected, p)));
            readers.back()->expect(p.type);
        }
        vector_transaction t;
        word_transaction words;
        for (std::size_t k = 0;; ++k) {
            {
                std::unique_lock lock(mutex_);
                // With 16 slots, k = 16 and nothing consumed, the reader sleeps until consumed_
                // reaches 8.
                if (k >= consumed_ + SLOTS) {
                    // Full: wait until half the slots are free, so that the threads do not
                    // wake each other for every call.
                    reader_waiting_ = true;
                    changed_.wait(lock, [&] { return stopping_ || k + SLOTS / 2 <= consumed_ + SLOTS; });
                    reader_waiting_ = false;
                }
                if (stopping_) {
                    return;
                }
            }
            // The slot is free: the consumer is done with the call SLOTS before this one.
            recorded_call& slot = slots_[k % SLOTS];
            if (!inputs.next(slot.call)) {
                if (inputs.problem()) {
                    throw *inputs.problem();
                }
                // The inputs have ended, so each expected file must end here too: one more
                // transaction is asked of each and must not come.
                for (const auto& reader : readers) {
                    const bool more = reader->expected_type() == element_type::int32 ? reader->next(t)
                                                                                       : reader->next_words(words);
                    if (more || reader->problem()) {
                        throw reader->problem()
                            ? *reader->problem()
                            : failure(failure_kind::malformed,
                                      reader->name() + " holds more transactions than " + inputs.directory());
                    }
                }
                break;
            }
            // Starting from the call's own values leaves what the kernel does not write as it was
            // in the inputs.
            slot.expected = slot.call.values;
            for (std::size_t f = 0; f < outputs.size(); ++f) {
                if (outputs[f].type == element_type::int32) {
                    next_expected(*readers[f], t, slot.call, outputs[f].value_count, inputs, k);
                    std::copy(t.values.begin(), t.values.end(), recorded_values(slot.expected, outputs[f]).begin());
                } else {
                    next_expected(*readers[f], words, slot.call, outputs[f].value_count, inputs, k);
                    for (std::size_t i = 0; i < words.words.size(); ++i) {
                        set_recorded_word(slot.expected, outputs[f], i, words.words[i]);
                    }
                }
            }
            bool wake = false;
            {
                std::lock_guard lock(mutex_);
                // This hands the slot to the consumer, so it must follow the last write to the
                // slot.
                ++filled_;
                wake = consumer_waiting_;
            }
            if (wake) {
                changed_.notify_all();
            }
        }
    } catch (const failure& f) {
        // Expected files torn or uneven after a kill: the kernel's journal tells why, as the inputs' reader
        // says it of the input files.
        const failure noted = with_cut_call_note(f, inputs_directory, kernel_.name);
        std::lock_guard lock(mutex_);
        problem_ = std::make_exception_ptr(noted);
    } catch (...) {
        std::lock_guard lock(mutex_);
        problem_ = std::current_exception();
    }
    {
        std::lock_guard lock(mutex_);
        // Set after problem_, so that a consumer that sees finished_ also finds the failure.
        finished_ = true;
    }
    changed_.notify_all();
}

const recorded_call* call_source::next() {
    std::unique_lock lock(mutex_);
    // Asking for the next call releases the previous one, whose slot the reader may then
    // overwrite.
    if (holding_) {
        holding_ = false;
        ++consumed_;
        // The condition that the reader waits for, as filled_ equals its k; waking it earlier
        // would only send it back to sleep.
        if (reader_waiting_ && filled_ + SLOTS / 2 <= consumed_ + SLOTS) {
            changed_.notify_all();
        }
    }
    consumer_waiting_ = true;
    changed_.wait(lock, [&] { return consumed_ < filled_ || finished_; });
    consumer_waiting_ = false;
    // Calls read before a failure are still handed out; the failure is thrown after the last of
    // them, and again on further calls.
    if (consumed_ < filled_) {
        holding_ = true;
        return &slots_[consumed_ % SLOTS];
    }
    if (problem_) {
        std::rethrow_exception(problem_);
    }
    return nullptr;
}
