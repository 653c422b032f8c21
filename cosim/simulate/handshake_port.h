#pragma once
// One request or stream port as the harness serves it in the cycle loop: its array's words, its
// schedule, and what is in flight. A request port is a memory behind a handshake: a request
// taken (o_X_req_valid and i_X_req_ready high at an edge) reads its word at that edge, or writes
// it, and each read's word comes back in order on i_X_resp_valid/i_X_resp_data after the
// schedule's latency. An input stream offers the array's elements in index order on
// i_X_valid/i_X_data, one taken at each edge where o_X_ready is high with it; an output stream
// takes one on o_X_valid/o_X_data at each edge where i_X_ready is high with it, into the next
// element of the array. The harness stalls (ready or valid low) where the schedule says, and
// drives no handshake in idle cycles.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "cosim/simulate/circuit.h"
#include "cosim/simulate/memory_model.h"
#include "cosim/simulate/port_kinds.h"
#include "cosim/simulate/protocol.h"
#include "cosim/simulate/schedule.h"

class handshake_port {
public:
    // The port of the declared array with the kind of plan (request or stream), its timing drawn
    // by schedule, its reads' smallest latency smallest_latency (the profile's measure of a late
    // response).
    handshake_port(const kernel_port& declared, const array_plan& plan, std::unique_ptr<port_schedule> schedule,
                   int smallest_latency = 1);

    // The array's position in the declaration, its name and kind.
    std::size_t index() const { return plan_.index; }
    std::string_view name() const { return declared_.name; }
    port_kind kind() const { return plan_.kind; }
    // Whether the array's items are counted by the call's n (stream:n).
    bool counted() const { return plan_.counted; }
    // Whether the harness is an input stream's source (the kernel reads the array).
    bool source() const { return plan_.kind == port_kind::stream && declared_.read(); }
    // Whether the circuit offers on the port (valid) and the harness takes (ready): a request
    // port, or an output stream.
    bool offers() const { return !source(); }

    // The array's words, loaded before a call and read after it, and the cycle of each word's
    // last write in the call.
    memory_model& memory() { return memory_; }
    const memory_model& memory() const { return memory_; }

    // Starts call number `call`, of `count` stream elements (a stream's; a request port ignores
    // it), its data filler drawn from filler_key: the schedule starts the call, nothing in flight.
    void begin_call(std::int32_t call, std::uint64_t count, std::uint64_t filler_key);
    // Starts the idle cycles after a reset or a done, their filler drawn from filler_key: the
    // reads still in flight are dropped.
    void begin_idle(std::uint64_t filler_key);

    // What the harness drives on the port in this cycle: `cycle` counted from the call's start
    // (the schedule's), `active` from the start cycle to the cycle of done, false in idle cycles.
    const handshake_inputs& drive(bool active, std::uint64_t cycle);
    // The first rule outside waived that the circuit's values o break in this cycle of the phase
    // (done as the circuit drives it), in rules.def's order: a request or an output stream's valid
    // while idle (quiet_while_idle) or in the cycle of done, an input stream's element taken then
    // (quiet_at_done); a request's address outside the array (address_in_range); what waited at
    // the last edge withdrawn or changed (valid_held, payload_stable); a valid other than in
    // `flipped`, the circuit's values with this port's ready the other way
    // (valid_independent_of_ready; nullptr: not looked at); an output stream's valid past its last
    // element (stream_within_length); at the done of a call, a read still unanswered
    // (request_answered) or a stream's element not yet moved (stream_complete).
    std::optional<protocol_violation> check(const handshake_outputs& o, call_phase phase, bool done,
                                            rule_set waived, const handshake_outputs* flipped = nullptr) const;
    // The rising edge after the cycle driven: the transfers of o with what drive() drove, at
    // `cycle` of the call and `absolute` from the reset (the words' write cycles). progress is set to
    // the element or address of the port's last transfer. With address_in_range waived, a request
    // outside the array reads filler and writes nothing; with stream_within_length waived, an
    // element past an output stream's last is dropped.
    void edge(const handshake_outputs& o, std::uint64_t cycle, std::uint64_t absolute,
              std::optional<std::int32_t>& progress);

    // Whether drive() withheld an input stream's next element in an active cycle (a stall).
    bool withholding() const { return source() && active_ && !driven_.valid && next_ < count_; }
    // What drive() would have driven without the stall: the next element, valid.
    handshake_inputs offered() const;

    // Whether the harness holds the circuit up on this port in this cycle of the call (after
    // drive(), with the circuit's values o): a handshake that the circuit offers refused by the
    // harness (an output stream's or a request's ready low), an input stream's element withheld
    // that the circuit would take (ready high in o, or would_take: its ready with offered()
    // driven), or a read's response not yet back although its smallest latency has passed.
    bool held_up(const handshake_outputs& o, std::uint64_t cycle, bool would_take = false) const;

    // The stream's elements of the call, and those transferred so far.
    std::uint64_t count() const { return count_; }
    std::uint64_t transferred() const { return next_; }

private:
    struct pending_read {
        std::uint64_t due;  // the call's cycle of its response
        std::uint64_t word;
        std::uint64_t earliest = 0;  // the cycle of its response at the smallest latency
    };

    std::uint64_t filler();

    const kernel_port& declared_;
    array_plan plan_;
    unsigned bits_;
    std::unique_ptr<port_schedule> schedule_;
    int smallest_latency_;
    memory_model memory_;
    handshake_inputs driven_{};
    bool active_ = false;       // drive()'s, in the cycle driven
    bool waited_ = false;       // the circuit offered at the last edge and the harness did not take it
    handshake_outputs offered_{};  // what it offered then
    std::uint64_t count_ = 0;
    std::uint64_t next_ = 0;  // a stream's next element
    std::vector<pending_read> pending_;  // a ring of MAX_READS_IN_FLIGHT, oldest at head_
    std::size_t head_ = 0, held_ = 0;
    std::uint64_t reads_ = 0;     // reads taken in the call
    std::uint64_t last_due_ = 0;  // the due cycle of the last read taken
    // The data filler, as filler_values::driven takes it.
    std::uint64_t filler_key_ = 0, filler_last_ = filler_values::NO_WORD, filler_since_ = 0;
};
