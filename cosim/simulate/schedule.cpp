/*
 * Draws stalls and latencies by hashing instead of from a running generator. Keys are chained:
 * seed and port name give the port's key, the call number turns it into the call's key, and the
 * cycle or read number turns that into a draw, so no answer depends on how many were drawn before.
 * begin_call() has to come before stall() and latency(), which both use the call's key. The last
 * two functions put a timing into words.
 */
#include "cosim/simulate/schedule.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>

namespace {

// splitmix64's step: inputs that differ in one bit give values far apart.
std::uint64_t mix(std::uint64_t z) {
    z += 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// FNV-1a over the name: the port's own part of its key.
std::uint64_t name_hash(std::string_view name) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const char c : name) {
        // The cast gives a name outside ASCII the same hash whether char is signed or not.
        h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    }
    return h;
}

// A draw from low to high, both included.
int between(std::uint64_t draw, int low, int high) {
    return low + static_cast<int>(draw % static_cast<std::uint64_t>(high - low + 1));
}

// The salts keep the draws apart: without LATENCY_SALT, read 3 would take its latency from the
// very value that decides on a stall in cycle 3.
constexpr std::uint64_t BURST_SALT = 0x6275727374ULL;    // "burst"
constexpr std::uint64_t LATENCY_SALT = 0x6c6174656e6379ULL;  // "latency"

// to_chars writes the shortest text that reads back as the same double, whatever the locale, and
// no terminating zero, hence the end pointer.
std::string number_text(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

std::string range_text(int low, int high, const char* joint) {
    return low == high ? std::to_string(low) : std::to_string(low) + joint + std::to_string(high);
}

}  // namespace

const port_timing& run_timing::of(std::string_view port) const {
    for (const auto& [name, timing] : ports) {
        if (name == port) return timing;
    }
    return all;
}

random_schedule::random_schedule(std::uint32_t seed, std::string_view port, const port_timing& timing)
    : port_key_(mix(mix(seed) ^ name_hash(port))), timing_(timing) {
    // A stall of 0.25 gives the threshold 2^62; a stall of 1 would give 2^64, which does not fit
    // in 64 bits.
    assert(timing.stall >= 0 && timing.stall < 1);
    assert(timing.burst_min >= 1 && timing.burst_min <= timing.burst_max);
    assert(timing.latency_min >= 1 && timing.latency_min <= timing.latency_max);
    // The draws are uniform over 64 bits: below stall * 2^64 with the chance stall.
    threshold_ = static_cast<std::uint64_t>(std::ldexp(timing.stall, 64));
}

void random_schedule::begin_call(std::int32_t call) {
    // The burst state is cleared along with the new key, so a stall still running at the end of
    // one call does not reach into the next.
    call_key_ = mix(port_key_ ^ mix(static_cast<std::uint32_t>(call)));
    next_cycle_ = 0;
    stalled_until_ = 0;
}

bool random_schedule::stall(std::uint64_t cycle) {
    if (cycle < next_cycle_) {  // asked again from an earlier cycle: drawn again from the start
        next_cycle_ = 0;
        stalled_until_ = 0;
    }
    bool stalled = false;
    // Walks through skipped cycles as well, since a burst begun in one may cover the cycle asked
    // for. A burst of 3 drawn in cycle 5 sets stalled_until_ to 8: cycles 5 to 7 stall, and cycle
    // 8 draws again and may start another at once.
    for (; next_cycle_ <= cycle; ++next_cycle_) {
        stalled = next_cycle_ < stalled_until_;
        if (!stalled && threshold_ != 0) {
            const std::uint64_t draw = mix(call_key_ ^ mix(next_cycle_));
            if (draw < threshold_) {
                stalled = true;
                stalled_until_ = next_cycle_ + static_cast<std::uint64_t>(between(
                                                   mix(draw ^ BURST_SALT), timing_.burst_min, timing_.burst_max));
            }
        }
    }
    return stalled;
}

// Keeps no state, so reads may be asked for in any order or repeatedly.
int random_schedule::latency(std::uint64_t read) {
    return between(mix(call_key_ ^ LATENCY_SALT ^ mix(read)), timing_.latency_min, timing_.latency_max);
}

std::string timing_text(const port_timing& timing, bool requests) {
    std::string text = timing.stall == 0 ? "no stalls"
                                         : "stall " + number_text(timing.stall) + " in bursts of " +
                                               range_text(timing.burst_min, timing.burst_max, " to ") +
                                               (timing.burst_max == 1 ? " cycle" : " cycles");
    if (requests) text += ", latency " + range_text(timing.latency_min, timing.latency_max, " to ");
    return text;
}

std::vector<std::string> timing_words(const port_timing& timing, bool requests, std::string_view port) {
    const std::string prefix = port.empty() ? "" : std::string(port) + "=";
    // Unlike timing_text(), this writes the burst range even without stalls and in full when both
    // ends are equal, as "1..1".
    std::vector<std::string> words = {"--stall", prefix + number_text(timing.stall), "--burst",
                                      prefix + std::to_string(timing.burst_min) + ".." +
                                          std::to_string(timing.burst_max)};
    if (requests) {
        words.insert(words.end(), {"--latency", prefix + std::to_string(timing.latency_min) + ".." +
                                                    std::to_string(timing.latency_max)});
    }
    return words;
}
