#pragma once
// The kernel's memories as the harness holds them: one array per port, read with the latency the
// circuit declares and written at the rising edge. Between calls the harness loads and reads
// them directly, in no simulated cycle.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cosim/simulate/circuit.h"

// Longest read latency a circuit may declare.
inline constexpr int MAX_READ_LATENCY = 8;

// The values that the harness makes up, every one drawn from the seed and from what the call
// holds, never from how many cycles came before: the same call gives the same values after any
// calls or none, in a run and in a repro set, and a shrunk candidate that keeps part of a call
// keeps its values there.
class filler_values {
public:
    // A word of read data that no read was due for: the port had delivered `last` (NO_WORD before
    // its first read of the call) `since` cycles (1 or more) before.
    static constexpr std::uint64_t NO_WORD = UINT64_MAX;

    // The values of seed.
    explicit filler_values(std::uint32_t seed) : seed_(mix(seed)) {}

    // The key of port (its position in the declaration) in call number `call`, from which the
    // port's values in that call follow.
    std::uint64_t key(std::int32_t call, std::size_t port) const {
        return mix(seed_ ^ mix(static_cast<std::uint32_t>(call) ^ (std::uint64_t{port} << 32)));
    }

    // The key of port in the idle cycles that lead to a start (after the reset or a done): the same
    // before every call, so that a call gets the same values before its start after any calls or none.
    std::uint64_t idle_key(std::size_t port) const {
        return mix(seed_ ^ mix((std::uint64_t{1} << 63) | (std::uint64_t{port} << 32)));
    }

    // What a port of key carries where the interface leaves its value unspecified: its read data
    // (as above), or a scalar `since` cycles after the start (last NO_WORD); the bits of a port
    // of that width (8, 16, 32 or 64).
    static std::uint64_t driven(std::uint64_t key, std::uint64_t last, std::uint64_t since, unsigned bits = 32) {
        return of_width(mix(key ^ mix(last ^ (since * 0x9e3779b97f4a7c15ULL))), bits);
    }

    // Word `index` of the memory of a written array that the kernel does not read, at the start of
    // a call, of that width: never 0, so that a word left unwritten differs from a kernel's 0.
    static std::uint64_t initial(std::uint64_t key, std::size_t index, unsigned bits = 32) {
        const std::uint64_t word = of_width(mix(~key ^ mix(index)), bits);
        return word != 0 ? word : std::uint64_t{1} << (bits - 1);
    }

private:
    // A mixed value for a port of that width: all of it for 64 bits, the low bits of its high
    // half for a narrower one.
    static std::uint64_t of_width(std::uint64_t mixed, unsigned bits) {
        return bits == 64 ? mixed : (mixed >> 32) & ((std::uint64_t{1} << bits) - 1);
    }

    // splitmix64's step: inputs that differ in one bit give values far apart.
    static std::uint64_t mix(std::uint64_t z) {
        z += 0x9e3779b97f4a7c15ULL;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    std::uint64_t seed_;
};

// One memory behind one array's port, of words of its element type's width, each held in 64 bits.
class memory_model {
public:
    // A memory of `length` words whose reads arrive `latency` cycles (1 to MAX_READ_LATENCY)
    // after their edge.
    memory_model(std::size_t length, int latency);

    // The words, for loading before a call and reading after it.
    std::vector<std::uint64_t>& words() { return words_; }
    const std::vector<std::uint64_t>& words() const { return words_; }

    // Whether a read is due in the coming cycle (made `latency` edges ago), and its word.
    bool read_due() const { return reads_[oldest()].due; }
    std::uint64_t read_word() const { return reads_[oldest()].word; }

    // The rising edge at the end of a cycle in which the port carried r: the read takes the word
    // before this edge's write (read-first), then the write lands. An address outside the words
    // (its rule waived) reads nothing, so that filler comes, and writes nothing.
    void edge(const memory_request& r, std::uint64_t cycle) {
        newest_ = (newest_ + 1) & RING_MASK;
        pending_read& slot = reads_[newest_];
        slot.due = r.read_en && r.read_addr < words_.size();
        if (slot.due) {
            slot.word = words_[r.read_addr];
        }
        if (r.write_en && r.write_addr < words_.size()) {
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
        std::uint64_t word = 0;
    };

    std::size_t oldest() const { return (newest_ + 1 - latency_) & RING_MASK; }

    static constexpr std::size_t RING_MASK = MAX_READ_LATENCY - 1;  // MAX_READ_LATENCY: a power of 2
    std::size_t latency_;
    std::vector<std::uint64_t> words_;
    std::array<pending_read, MAX_READ_LATENCY> reads_{};  // a ring of the last edges' reads
    std::size_t newest_ = 0;
    std::vector<std::uint64_t> last_write_;
};
