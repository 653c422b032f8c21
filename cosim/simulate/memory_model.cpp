/*
 * Sets up a port's memory, and forgets its reads in flight and its write cycles separately, each
 * without touching the words.
 */
#include "cosim/simulate/memory_model.h"

#include <cassert>

// Masking with RING_MASK wraps the ring's indices correctly only for a power of 2.
static_assert((MAX_READ_LATENCY & (MAX_READ_LATENCY - 1)) == 0);

memory_model::memory_model(std::size_t length, int latency)
    : latency_(static_cast<std::size_t>(latency)), words_(length), last_write_(length, UINT64_MAX) {
    assert(latency >= 1 && latency <= MAX_READ_LATENCY);
}

void memory_model::clear_reads() {
    reads_.fill(pending_read{});
}

void memory_model::clear_writes() {
    std::fill(last_write_.begin(), last_write_.end(), UINT64_MAX);
}
