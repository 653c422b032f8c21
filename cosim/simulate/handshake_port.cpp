#include "cosim/simulate/handshake_port.h"

#include <algorithm>
#include <string>

handshake_port::handshake_port(const kernel_port& declared, const array_plan& plan,
                               std::unique_ptr<port_schedule> schedule)
    : declared_(declared),
      plan_(plan),
      bits_(type_bits(declared.type)),
      schedule_(std::move(schedule)),
      memory_(declared.length, 1),
      pending_(MAX_READS_IN_FLIGHT) {}

void handshake_port::begin_call(std::int32_t call, std::uint64_t count, std::uint64_t filler_key) {
    schedule_->begin_call(call);
    count_ = count;
    next_ = 0;
    head_ = held_ = 0;
    reads_ = last_due_ = 0;
    filler_key_ = filler_key;
    filler_last_ = filler_values::NO_WORD;
    filler_since_ = 0;
}

void handshake_port::begin_idle(std::uint64_t filler_key) {
    head_ = held_ = 0;
    filler_key_ = filler_key;
    filler_last_ = filler_values::NO_WORD;
    filler_since_ = 0;
}

std::uint64_t handshake_port::filler() {
    return filler_values::driven(filler_key_, filler_last_, ++filler_since_, bits_);
}

const handshake_inputs& handshake_port::drive(bool active, std::uint64_t cycle) {
    const bool stalled = active && schedule_->stall(cycle);
    handshake_inputs& in = driven_;
    in = {};
    if (plan_.kind == port_kind::request) {
        in.ready = active && !stalled && held_ < MAX_READS_IN_FLIGHT;
        in.valid = active && held_ != 0 && pending_[head_].due <= cycle;
    } else if (source()) {
        in.valid = active && !stalled && next_ < count_;
    } else {
        in.ready = active && !stalled;
    }
    if (in.valid) {
        in.data = plan_.kind == port_kind::request ? pending_[head_].word : memory_.words()[next_];
        filler_last_ = in.data;
        filler_since_ = 0;
    } else if (plan_.kind != port_kind::stream || source()) {
        in.data = filler();
    }
    return in;
}

std::optional<protocol_violation> handshake_port::check(const handshake_outputs& o, call_phase phase, bool done,
                                                        rule_set waived) const {
    const bool idle = phase == call_phase::before_first_start || phase == call_phase::after_done;
    const std::string name(declared_.name);
    const char* when = phase == call_phase::after_done ? "after done" : "before the first start";
    const auto broken = [&](protocol_rule rule, std::string what) -> std::optional<protocol_violation> {
        if (waived.has(rule)) return std::nullopt;
        return protocol_violation{rule, name, std::move(what)};
    };
    if (plan_.kind == port_kind::request) {
        if (!o.valid) return std::nullopt;
        if (idle) return broken(protocol_rule::quiet_while_idle, std::string("request ") + when);
        if (done) return broken(protocol_rule::quiet_at_done, "request in the cycle of done");
        if (o.address >= declared_.length) {
            return broken(protocol_rule::address_in_range,
                          "address " + std::to_string(o.address) + " outside 0 to " +
                              std::to_string(declared_.length - 1) + " while its request is valid");
        }
        return std::nullopt;
    }
    if (source()) {
        if (done && o.ready && driven_.valid) {
            return broken(protocol_rule::quiet_at_done, "element " + std::to_string(next_) + " taken in the cycle of done");
        }
        return std::nullopt;
    }
    if (!o.valid) return std::nullopt;
    if (idle) return broken(protocol_rule::quiet_while_idle, std::string("valid ") + when);
    if (done) return broken(protocol_rule::quiet_at_done, "valid in the cycle of done");
    if (next_ >= count_) {
        return broken(protocol_rule::address_in_range,
                      "valid after the stream's last element (all " + std::to_string(count_) + " taken)");
    }
    return std::nullopt;
}

void handshake_port::edge(const handshake_outputs& o, std::uint64_t cycle, std::uint64_t absolute,
                          std::optional<std::int32_t>& progress) {
    if (plan_.kind == port_kind::request) {
        if (driven_.valid) {
            head_ = (head_ + 1) % MAX_READS_IN_FLIGHT;
            --held_;
        }
        if (!(o.valid && driven_.ready)) return;
        progress = static_cast<std::int32_t>(o.address);
        const bool inside = o.address < declared_.length;  // else address_in_range is waived
        if (o.write && declared_.writable()) {
            if (!inside) return;
            memory_request write;
            write.write_en = true;
            write.write_addr = o.address;
            write.write_data = o.data;
            memory_.edge(write, absolute);
            return;
        }
        const int latency = schedule_->latency(reads_++);
        const std::uint64_t due = std::max(cycle + static_cast<std::uint64_t>(latency), last_due_ + 1);
        last_due_ = due;
        pending_[(head_ + held_) % MAX_READS_IN_FLIGHT] = {due, inside ? memory_.words()[o.address] : filler()};
        ++held_;
    } else if (source()) {
        if (driven_.valid && o.ready) {
            progress = static_cast<std::int32_t>(next_);
            ++next_;
        }
    } else if (o.valid && driven_.ready && next_ < count_) {  // past the last: address_in_range waived
        progress = static_cast<std::int32_t>(next_);
        memory_request write;
        write.write_en = true;
        write.write_addr = static_cast<std::uint32_t>(next_);
        write.write_data = o.data;
        memory_.edge(write, absolute);
        ++next_;
    }
}
