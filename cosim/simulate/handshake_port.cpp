/*
 * Runs one port's handshake a cycle at a time. drive() chooses the harness's signals from the
 * schedule and the port's state and keeps them in driven_, which check(), held_up() and edge()
 * then set against the circuit's outputs. Only edge() moves elements, queues or retires reads and
 * writes words, so the queries made between drive() and edge() see the state from before the
 * transfer. edge() also remembers an offer that was not taken, and the next cycle's check()
 * compares against it.
 */
#include "cosim/simulate/handshake_port.h"

#include <algorithm>
#include <string>

// The memory's own latency of 1 plays no part in reads: they take their word straight from words()
// and wait in pending_, whose full size is allocated here because it is indexed as a ring.
handshake_port::handshake_port(const kernel_port& declared, const array_plan& plan,
                               std::unique_ptr<port_schedule> schedule, int smallest_latency)
    : declared_(declared),
      plan_(plan),
      bits_(type_bits(declared.type)),
      schedule_(std::move(schedule)),
      smallest_latency_(smallest_latency),
      memory_(declared.length, 1),
      pending_(MAX_READS_IN_FLIGHT) {}

// Loads no words and clears no write cycles; both stay in memory_ as they were.
void handshake_port::begin_call(std::int32_t call, std::uint64_t count, std::uint64_t filler_key) {
    schedule_->begin_call(call);
    count_ = count;
    next_ = 0;
    head_ = held_ = 0;
    reads_ = last_due_ = 0;
    waited_ = false;
    filler_key_ = filler_key;
    filler_last_ = filler_values::NO_WORD;
    filler_since_ = 0;
}

// Leaves count_ and next_ alone, so transferred() still tells how far the finished call's stream
// got.
void handshake_port::begin_idle(std::uint64_t filler_key) {
    head_ = held_ = 0;
    waited_ = false;
    filler_key_ = filler_key;
    filler_last_ = filler_values::NO_WORD;
    filler_since_ = 0;
}

// Each call advances filler_since_, so it is at least 1 and successive fillers draw on different
// inputs.
std::uint64_t handshake_port::filler() {
    return filler_values::driven(filler_key_, filler_last_, ++filler_since_, bits_);
}

const handshake_inputs& handshake_port::drive(bool active, std::uint64_t cycle) {
    active_ = active;
    // The schedule is asked only in active cycles.
    const bool stalled = active && schedule_->stall(cycle);
    handshake_inputs& in = driven_;
    in = {};
    if (plan_.kind == port_kind::request) {
        // A stall lowers only a request port's ready, never a response that is due. A full ring
        // refuses requests even in a cycle that delivers a response, since held_ drops only at the
        // edge.
        in.ready = active && !stalled && held_ < MAX_READS_IN_FLIGHT;
        in.valid = active && held_ != 0 && pending_[head_].due <= cycle;
    } else if (source()) {
        in.valid = active && !stalled && next_ < count_;
    } else {
        in.ready = active && !stalled;
    }
    if (in.valid) {
        in.data = plan_.kind == port_kind::request ? pending_[head_].word : memory_.words()[next_];
        // Filler that follows depends on the last word delivered and the cycles since, so both
        // restart here.
        filler_last_ = in.data;
        // An output stream has no data from the harness, so its field stays 0 and no filler is
        // used up.
        filler_since_ = 0;
    } else if (plan_.kind != port_kind::stream || source()) {
        in.data = filler();
    }
    return in;
}

std::optional<protocol_violation> handshake_port::check(const handshake_outputs& o, call_phase phase, bool done,
                                                        rule_set waived, const handshake_outputs* flipped) const {
    const bool idle = phase == call_phase::before_first_start || phase == call_phase::after_done;
    const bool call_done = done && phase == call_phase::running;
    const char* when = phase == call_phase::after_done ? "after done" : "before the first start";
    std::optional<protocol_violation> first;
    // Each rule in turn: the first one broken and not waived, its words made only then.
    const auto rule = [&](bool broken, protocol_rule r, const auto& what) {
        // Keeps the first broken rule, so the order of the calls below decides which one is
        // reported. A waived rule is passed over and a later one can still be found.
        if (broken && !first && !waived.has(r)) first = protocol_violation{r, std::string(declared_.name), what()};
    };
    const bool request = plan_.kind == port_kind::request;
    const bool sink = !request && !source();
    const auto offer = [&] { return request ? std::string("request") : "element " + std::to_string(next_); };
    if (request) {
        rule(o.valid && idle, protocol_rule::quiet_while_idle, [&] { return std::string("request ") + when; });
        rule(o.valid && !idle && done, protocol_rule::quiet_at_done, [] { return std::string("request in the cycle of done"); });
        rule(o.valid && o.address >= declared_.length, protocol_rule::address_in_range, [&] {
            return "address " + std::to_string(o.address) + " outside 0 to " + std::to_string(declared_.length - 1) +
                   " while its request is valid";
        });
    } else if (source()) {
        rule(done && driven_.valid && o.ready, protocol_rule::quiet_at_done,
             [&] { return "element " + std::to_string(next_) + " taken in the cycle of done"; });
    } else {
        rule(o.valid && idle, protocol_rule::quiet_while_idle, [&] { return std::string("valid ") + when; });
        rule(o.valid && !idle && done, protocol_rule::quiet_at_done, [] { return std::string("valid in the cycle of done"); });
    }
    if (waited_) {
        rule(!o.valid, protocol_rule::valid_held, [&] { return offer() + " withdrawn before it was taken"; });
        // Write data counts only while the offer is a write; a waiting read may change it freely.
        const bool moved = request ? o.address != offered_.address || o.write != offered_.write ||
                                         (o.write && o.data != offered_.data)
                                   : o.data != offered_.data;
        // Needs valid still high, because a withdrawn offer already falls under valid_held.
        rule(o.valid && moved, protocol_rule::payload_stable, [&] {
            const bool address = request && o.address != offered_.address;
            return offer() + (address ? "'s address changed from " + std::to_string(offered_.address) + " to " +
                                            std::to_string(o.address)
                                      : std::string(request && o.write != offered_.write ? "'s write enable changed"
                                                                                          : "'s data changed")) +
                   " while it waited";
        });
    }
    if (flipped != nullptr) {
        rule(flipped->valid != o.valid, protocol_rule::valid_independent_of_ready, [&] {
            const auto level = [](bool high) { return high ? std::string("high") : std::string("low"); };
            return "valid " + level(o.valid) + " with ready " + level(driven_.ready) + ", " + level(flipped->valid) +
                   " with ready " + level(!driven_.ready) + " in the same cycle";
        });
    }
    rule(sink && o.valid && next_ >= count_, protocol_rule::stream_within_length, [&] {
        return "valid after the stream's last element (all " + std::to_string(count_) + " taken)";
    });
    if (request) {
        // The response driven in this cycle is delivered; those due later are not.
        const std::size_t unanswered = held_ - (driven_.valid ? 1 : 0);
        rule(call_done && unanswered != 0, protocol_rule::request_answered, [&] {
            return "done with " + std::to_string(unanswered) + " read" + (unanswered == 1 ? "" : "s") +
                   " taken and not yet answered";
        });
    } else {
        // The element that moves in this cycle counts.
        const bool moves = source() ? driven_.valid && o.ready : o.valid && driven_.ready && next_ < count_;
        // next_ is still the count before this edge, so an element moving now adds 1: with 3 of 4
        // moved and the last moving in the cycle of done, 3 + 1 < 4 is false and the stream is
        // complete.
        rule(call_done && next_ + moves < count_, protocol_rule::stream_complete, [&] {
            return "done with " + std::to_string(next_ + moves) + " of its " + std::to_string(count_) + " elements " +
                   (source() ? "taken" : "delivered");
        });
    }
    return first;
}

void handshake_port::edge(const handshake_outputs& o, std::uint64_t cycle, std::uint64_t absolute,
                          std::optional<std::int32_t>& progress) {
    // Taken from this cycle's signals before any state moves. Idle cycles leave it false, as ready
    // is low there without a stall.
    waited_ = active_ && offers() && o.valid && !driven_.ready;
    if (waited_) offered_ = o;
    if (plan_.kind == port_kind::request) {
        // A response has no ready from the circuit, so it is delivered in the one cycle it is
        // driven.
        if (driven_.valid) {
            head_ = (head_ + 1) % MAX_READS_IN_FLIGHT;
            --held_;
        }
        if (!(o.valid && driven_.ready)) return;
        progress = static_cast<std::int32_t>(o.address);
        const bool inside = o.address < declared_.length;  // else address_in_range is waived
        // On an array that the kernel does not write, the write enable is ignored and the request
        // is served as a read.
        if (o.write && declared_.writable()) {
            if (!inside) return;
            memory_request write;
            write.write_en = true;
            write.write_addr = o.address;
            write.write_data = o.data;
            // Going through the memory's edge also records the write's cycle. A write gets no
            // response and takes no place in the ring.
            memory_.edge(write, absolute);
            return;
        }
        const int latency = schedule_->latency(reads_++);
        // Responses keep the order of their requests, at most one a cycle. A read taken at cycle
        // 10 with latency 5 is due at 15; one taken at 11 with latency 1 would be due at 12 but
        // waits until 16.
        const std::uint64_t due = std::max(cycle + static_cast<std::uint64_t>(latency), last_due_ + 1);
        last_due_ = due;
        // The word is captured now, so a later write to the address does not change the response.
        pending_[(head_ + held_) % MAX_READS_IN_FLIGHT] = {due, inside ? memory_.words()[o.address] : filler(),
                                                           cycle + static_cast<std::uint64_t>(smallest_latency_)};
        ++held_;
    } else if (source()) {
        if (driven_.valid && o.ready) {
            progress = static_cast<std::int32_t>(next_);
            ++next_;
        }
    } else if (o.valid && driven_.ready && next_ < count_) {  // past the last: stream_within_length waived
        progress = static_cast<std::int32_t>(next_);
        memory_request write;
        write.write_en = true;
        write.write_addr = static_cast<std::uint32_t>(next_);
        write.write_data = o.data;
        memory_.edge(write, absolute);
        ++next_;
    }
}

// Call it only while withholding() is true: that keeps next_ below count_, and so the read of
// words() on a real element.
handshake_inputs handshake_port::offered() const {
    handshake_inputs in = driven_;
    in.valid = true;
    in.data = memory_.words()[next_];
    return in;
}

bool handshake_port::held_up(const handshake_outputs& o, std::uint64_t cycle, bool would_take) const {
    if (plan_.kind == port_kind::request) {
        if (o.valid && !driven_.ready) return true;
        // With a smallest latency of 1, a read taken at cycle 10 and due at 15 counts as held up
        // in cycles 11 to 14.
        return held_ != 0 && !driven_.valid && pending_[head_].earliest <= cycle;
    }
    if (source()) return withholding() && (o.ready || would_take);
    // A valid past the last element is not a hold-up, since nothing is left to take.
    return o.valid && !driven_.ready && next_ < count_;
}
