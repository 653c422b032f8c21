#pragma once
// The kernel's memories as the harness holds them: one array per port, read with the latency the
// circuit declares and written at the rising edge. Between calls the harness loads and reads
// them directly, in no simulated cycle.

#include <array>
#include <cstdint>
#include <vector>

#include "cosim/circuit.h"

// Longest read latency a circuit may declare.
inline constexpr int MAX_READ_LATENCY = 8;

// The values that the harness drives where the interface leaves a port's value unspecified (read
// data when no read is due, n outside the start cycle): a pseudo-random sequence of which every
// value depends on the seed, the same for the same seed.
class filler_values {
public:
    // The sequence of seed.
    explicit filler_values(std::uint32_t seed) {
        // splitmix64 of the seed, so that seeds that differ in one bit start far apart; xorshift64
        // alone, started from a seed that small, keeps the first values' high bits the same.
        std::uint64_t z = seed + 0x9e3779b97f4a7c15ULL;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        state_ = (z ^ (z >> 31)) | 1;  // never 0, where xorshift would stay
    }

    // The next value.
    std::uint32_t next() {
        // xorshift64: cheap, with a period of 2^64 - 1.
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<std::uint32_t>(state_ >> 32);
    }

private:
    std::uint64_t state_;
};

// One memory of 32-bit words behind one array's port.
class memory_model {
public:
    // A memory of `length` words whose reads arrive `latency` cycles (1 to MAX_READ_LATENCY)
    // after their edge.
    memory_model(std::size_t length, int latency);

    // The words, for loading before a call and reading after it.
    std::vector<std::uint32_t>& words() { return words_; }
    const std::vector<std::uint32_t>& words() const { return words_; }

    // Whether a read is due in the coming cycle (made `latency` edges ago), and its word.
    bool read_due() const { return reads_[oldest()].due; }
    std::uint32_t read_word() const { return reads_[oldest()].word; }

    // The rising edge at the end of a cycle in which the port carried r, with addresses already
    // checked: the read takes the word before this edge's write (read-first), then the write lands.
    void edge(const memory_request& r, std::uint64_t cycle) {
        newest_ = (newest_ + 1) & RING_MASK;
        pending_read& slot = reads_[newest_];
        slot.due = r.read_en;
        if (r.read_en) {
            slot.word = words_[r.read_addr];
        }
        if (r.write_en) {
            words_[r.write_addr] = r.write_data;
            last_write_[r.write_addr] = cycle;
        }
    }

    // Forgets reads in flight (after reset).
    void clear_reads();

    // The cycle of the last write to each word since clear_writes(); UINT64_MAX when none.
    const std::vector<std::uint64_t>& last_write_cycles() const { return last_write_; }
    // Forgets every write's cycle (UINT64_MAX for each word again).
    void clear_writes();

private:
    struct pending_read {
        bool due = false;
        std::uint32_t word = 0;
    };

    std::size_t oldest() const { return (newest_ + 1 - latency_) & RING_MASK; }

    static constexpr std::size_t RING_MASK = MAX_READ_LATENCY - 1;  // MAX_READ_LATENCY: a power of 2
    std::size_t latency_;
    std::vector<std::uint32_t> words_;
    std::array<pending_read, MAX_READ_LATENCY> reads_{};  // a ring of the last edges' reads
    std::size_t newest_ = 0;
    std::vector<std::uint64_t> last_write_;
};
