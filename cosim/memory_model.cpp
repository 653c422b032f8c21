/*
 * Delays each read through a ring of latency_ slots: edge() fills one slot per clock edge, and
 * read_data() looks at the slot after it, the oldest.
 */
#include "cosim/memory_model.h"

#include <cassert>

memory_model::memory_model(int latency) : latency_(latency), last_write_(SAMPLE_COUNT, UINT64_MAX) {
    assert(latency >= 1 && latency <= MAX_READ_LATENCY);
}

std::uint32_t memory_model::read_data(std::uint32_t filler) const {
    // With latency 3 and newest_ at 0 this is slot 1, filled two edges earlier; with latency 1 it
    // is the slot just filled.
    const pending_read& oldest = reads_[static_cast<std::size_t>((newest_ + 1) % latency_)];
    return oldest.due ? oldest.word : filler;
}

void memory_model::edge(const memory_request& r, std::uint64_t cycle) {
    newest_ = (newest_ + 1) % latency_;
    pending_read& slot = reads_[static_cast<std::size_t>(newest_)];
    slot.due = r.read_en;
    if (r.read_en) {
        slot.word = words_[r.read_addr];
    }
    if (r.write_en) {
        words_[r.write_addr] = r.write_data;
        last_write_[r.write_addr] = cycle;
    }
}

void memory_model::clear_reads() {
    reads_.fill(pending_read{});
}

void memory_model::clear_writes() {
    std::fill(last_write_.begin(), last_write_.end(), UINT64_MAX);
}
