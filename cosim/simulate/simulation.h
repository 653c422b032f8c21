#pragma once
// Runs recorded kernel calls on a circuit through the kernel interface: a real reset first, then
// the calls back to back, each with its memories loaded in no simulated cycle, its start, its
// cycles until done, and idle cycles in which the circuit must stay quiet.

#include <algorithm>
#include <cassert>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calls/recorded_calls.h"
#include "cosim/simulate/circuit.h"
#include "cosim/simulate/handshake_port.h"
#include "cosim/terms/kernel_terms.h"
#include "cosim/simulate/memory_model.h"
#include "cosim/simulate/port_kinds.h"
#include "cosim/simulate/protocol.h"

// Idle cycles after the reset and after every done, in which the circuit must not touch memory
// nor raise done.
inline constexpr int IDLE_CYCLES = 2;

// Why a call could not be completed.
struct call_failure {
    enum class kind { protocol, assertion, hang };
    kind what;
    std::string port;                    // the port or signal, for a protocol failure
    std::string message;                 // what happened, in words
    std::uint64_t cycle;                 // counted from the reset cycle, 0
    std::optional<std::int32_t> progress;  // the last item of the progress port that the call had read
    std::optional<protocol_rule> rule = std::nullopt;  // the rule broken, for a protocol failure

    // For a protocol failure, "protocol rule NAME" (or "protocol" when no rule is named).
    std::string protocol_heading() const {
        return rule ? "protocol rule " + std::string(rule_name(*rule)) : "protocol";
    }
};

// What the circuit made of one call.
struct call_result {
    // Of kernel, with nothing run yet.
    explicit call_result(const kernel_declaration& kernel) : outputs(kernel) {}

    kernel_values outputs;     // the call's values with the written arrays and the result as the circuit left them
    std::uint64_t cycles = 0;  // from the start cycle to the done cycle
    std::uint64_t waited = 0;  // of those, the cycles in which the harness's stalls held the circuit up
    std::optional<call_failure> failure;
};

// The harness's side of the interface for one circuit: its memories, its clock and the rules.
class kernel_simulation {
public:
    virtual ~kernel_simulation() = default;

    // Runs one call into out (reset first, on the first call). After a failure the simulation
    // is not to be used further.
    virtual void run(const kernel_call& call, call_result& out) = 0;

    // The cycle of the last write to each word of each array during the last call.
    virtual write_cycles last_writes() const = 0;
};

// The simulation of c, a circuit of make_circuit() that implements the kernel of terms, each of
// whose arrays the circuit reaches through the port of its kind in CIRCUIT_PORTS: a memory answering with the declared read latency, or a request or stream port
// timed by its schedule (setup.schedules, or a random_schedule of setup.seed and the port's
// setup.timing). cycle_limit bounds the cycles from start to done; setup.seed also picks the
// filler values (filler_values) driven on read data, response and stream data and scalars that
// the interface leaves unspecified, and those that the memory of each array that the kernel
// writes and does not read starts every call with; it checks every rule but those of
// setup.waived. Its cycle loop is compiled once, in the harness, for each count of memory ports
// (circuit_simulation<circuit, count>), not with each model.
std::unique_ptr<kernel_simulation> make_simulation(circuit& c, const kernel_terms& terms, int read_latency,
                                                   std::uint64_t cycle_limit, const circuit_setup& setup);

// kernel_simulation on a circuit of type Circuit (circuit itself, or a final class derived from it),
// whose members the cycle loop calls directly, of a kernel with Memories arrays behind memory
// ports: the cycle loop's loops over them unroll.
template <class Circuit, std::size_t Memories>
class circuit_simulation final : public kernel_simulation {
public:
    // As make_simulation(), its arrays' ports as plans gives them (array_plans()).
    circuit_simulation(Circuit& c, const kernel_terms& terms, const std::vector<array_plan>& plans,
                       int read_latency, std::uint64_t cycle_limit, const circuit_setup& setup)
        : circuit_(c),
          terms_(terms),
          kernel_(terms.kernel.declaration),
          progress_(kernel_.index_of(terms.progress_port)),
          cycle_limit_(cycle_limit),
          waived_(setup.waived),
          filler_(setup.seed),
          writes_(kernel_.ports.size()) {
        for (const memory_port& p : memory_ports_of(kernel_)) {
            const array_plan& plan = *std::find_if(plans.begin(), plans.end(),
                                                   [&](const array_plan& a) { return a.index == p.index; });
            if (plan.kind == port_kind::memory) {
                ports_.push_back(p);
                continue;
            }
            const kernel_port& declared = kernel_.ports[p.index];
            const port_timing& timing = setup.timing.of(declared.name);
            handshakes_.emplace_back(declared, plan,
                                     setup.schedules != nullptr
                                         ? setup.schedules(setup.seed, declared.name, timing)
                                         : std::make_unique<random_schedule>(setup.seed, declared.name, timing),
                                     timing.latency_min);
            offering_ = offering_ || handshakes_.back().offers();
        }
        assert(ports_.size() == Memories);
        for (std::size_t m = 0; m < ports_.size(); ++m) {
            memories_.emplace_back(ports_[m].length, read_latency);
            types_[m] = kernel_.ports[ports_[m].index].type;
        }
        for (std::size_t k = 0; k < kernel_.ports.size(); ++k) {
            if (kernel_.ports[k].shape != port_shape::scalar) continue;
            (kernel_.ports[k].read() ? scalars_ : scalar_outputs_).push_back(k);
        }
    }

    void run(const kernel_call& call, call_result& out) override;
    write_cycles last_writes() const override { return writes_; }

private:
    // One cycle; false when the circuit broke a rule, which out.failure then holds.
    bool cycle(call_phase phase, const kernel_values* started, call_result& out);
    bool reset(call_result& out);
    void load(const kernel_call& call, std::size_t k, memory_model& memory, std::uint64_t key);
    void unload(const kernel_call& call, std::size_t k, const memory_model& memory, call_result& out);
    // Starts the filler over, as if no cycle had come before, with each port's key key_of(its
    // position in the declaration): filler_values::key of a call, or idle_key for the idle cycles
    // after the reset or a done (the same before every start).
    template <class KeyOf>
    void begin_filler(KeyOf key_of) {
        for (std::size_t m = 0; m < Memories; ++m) {
            read_fillers_[m] = {key_of(ports_[m].index), filler_values::NO_WORD, 0};
        }
        scalar_keys_.clear();
        for (const std::size_t k : scalars_) scalar_keys_.push_back(key_of(k));
        since_start_ = 0;
    }
    void begin_idle_filler() {
        begin_filler([&](std::size_t port) { return filler_.idle_key(port); });
        for (handshake_port& h : handshakes_) h.begin_idle(filler_.idle_key(h.index()));
    }
    // The elements that a stream carries in call: the array's items, or the call's n of them
    // (stream:n), each item an element, or a row of an array of several dimensions.
    std::uint64_t stream_count(const handshake_port& h, const kernel_call& call) const {
        const kernel_port& p = kernel_.ports[h.index()];
        if (!h.counted()) return p.length;
        const std::uint64_t items = dimension_count(p.dimensions) > 1 ? p.dimensions[0] : p.length;
        const std::int32_t n = terms_.n_of(call.values);
        return std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(n, 0)), items) * (p.length / items);
    }
    // The word driven on memory m's read data in this cycle: its read's, or filler.
    std::uint64_t read_data(std::size_t m) {
        read_filler& f = read_fillers_[m];
        if (memories_[m].read_due()) {
            f.last = memories_[m].read_word();
            f.since = 0;
            return memories_[m].read_word();
        }
        return filler_values::driven(f.key, f.last, ++f.since, type_bits(types_[m]));
    }

    Circuit& circuit_;
    const kernel_terms& terms_;
    const kernel_declaration& kernel_;
    std::vector<memory_port> ports_;       // the arrays' memory ports
    std::vector<handshake_port> handshakes_;  // the arrays' request and stream ports
    bool offering_ = false;                   // whether one of them offers (handshake_port::offers)
    std::array<handshake_outputs, MAX_KERNEL_PORTS> probed_{};  // the circuit's values with each ready flipped
    std::vector<memory_model> memories_;   // as ports_
    std::array<element_type, Memories> types_{};  // each memory's element type, as ports_
    std::vector<std::size_t> scalars_;     // the scalar inputs' positions
    std::vector<std::size_t> scalar_outputs_;  // the scalar outputs' positions
    std::size_t progress_;                 // the progress port's position
    std::uint64_t cycle_limit_;
    rule_set waived_;
    filler_values filler_;
    std::vector<std::vector<std::uint64_t>> writes_;  // by port position, for last_writes()
    // Of each memory, as filler_values::driven() takes them: its port's key in the call, the last
    // word it delivered and the cycles since.
    struct read_filler {
        std::uint64_t key = 0;
        std::uint64_t last = filler_values::NO_WORD;
        std::uint64_t since = 0;
    };
    std::array<read_filler, Memories> read_fillers_{};
    std::vector<std::uint64_t> scalar_keys_;  // as scalars_
    std::uint64_t since_start_ = 0;           // cycles since the call's start (or its idle cycles')
    std::uint64_t cycle_ = 0;
    bool reset_done_ = false;
    std::optional<std::int32_t> progress_item_;
    const circuit_outputs* last_ = nullptr;  // the values of the last cycle run
};

// started: the call's values in the cycle of its start, in which the scalars are sampled;
// nullptr in every other cycle, which drives filler values on them.
template <class Circuit, std::size_t Memories>
inline bool circuit_simulation<Circuit, Memories>::cycle(call_phase phase, const kernel_values* started,
                                               call_result& out) {
    circuit_inputs in;
    in.start = started != nullptr;
    for (std::size_t s = 0; s < scalars_.size(); ++s) {
        const std::size_t k = scalars_[s];
        const element_type type = kernel_.ports[k].type;
        in.scalars[k] = started != nullptr ? bits_of_word(type, started->view(k).word(0))
                                           : filler_values::driven(scalar_keys_[s], filler_values::NO_WORD,
                                                                   since_start_, type_bits(type));
    }
    for (std::size_t m = 0; m < Memories; ++m) {
        in.read_data[ports_[m].index] = read_data(m);
    }
    const bool active = phase == call_phase::start || phase == call_phase::running;
    for (handshake_port& h : handshakes_) {
        in.handshakes[h.index()] = h.drive(active, since_start_);
    }
    // A valid must not follow its ready within the cycle: the circuit is looked at first with
    // every ready that the harness drives the other way, then settled as driven.
    const bool probing = active && offering_ && !waived_.has(protocol_rule::valid_independent_of_ready);
    if (probing) {
        circuit_inputs flipped = in;
        for (const handshake_port& h : handshakes_) {
            if (h.offers()) flipped.handshakes[h.index()].ready = !in.handshakes[h.index()].ready;
        }
        probed_ = circuit_.probe(flipped).handshakes;
    }
    // A circuit whose ready waits on its inputs' valid (a join of streams) is held up by an
    // element withheld only if it would take it: it is looked at with every withheld one offered.
    std::array<bool, MAX_KERNEL_PORTS> would_take{};
    if (std::any_of(handshakes_.begin(), handshakes_.end(), [](const handshake_port& h) { return h.withholding(); })) {
        circuit_inputs lifted = in;
        for (const handshake_port& h : handshakes_) {
            if (h.withholding()) lifted.handshakes[h.index()] = h.offered();
        }
        const circuit_outputs& seen = circuit_.probe(lifted);
        for (const handshake_port& h : handshakes_) would_take[h.index()] = seen.handshakes[h.index()].ready;
    }
    // The values stay as settled through the edge (circuit::settle), so no copy is needed.
    const circuit_outputs& o = circuit_.settle(in);
    last_ = &o;
    const auto fail = [&](call_failure::kind kind, std::string port, std::string message) {
        out.failure = call_failure{kind, std::move(port), std::move(message), cycle_, progress_item_};
        return false;
    };
    if (!quiet_running_cycle(o, phase, std::span<const memory_port, Memories>(ports_.data(), Memories))) {
        if (auto violation = check_cycle(o, phase, ports_, waived_)) {
            out.failure = call_failure{call_failure::kind::protocol, std::move(violation->port),
                                       std::move(violation->what), cycle_, progress_item_, violation->rule};
            return false;
        }
    }
    for (const handshake_port& h : handshakes_) {
        const handshake_outputs* flipped = probing && h.offers() ? &probed_[h.index()] : nullptr;
        if (auto violation = h.check(o.handshakes[h.index()], phase, o.done, waived_, flipped)) {
            out.failure = call_failure{call_failure::kind::protocol, std::move(violation->port),
                                       std::move(violation->what), cycle_, progress_item_, violation->rule};
            return false;
        }
    }
    if (o.memories[progress_].read_en) {
        progress_item_ = static_cast<std::int32_t>(o.memories[progress_].read_addr);
    }
    // A cycle of the call's (from its start to before its done) in which the harness held it up.
    if (active && !o.done) {
        for (const handshake_port& h : handshakes_) {
            if (h.held_up(o.handshakes[h.index()], since_start_, would_take[h.index()])) {
                ++out.waited;
                break;
            }
        }
    }
    if (circuit_.edge()) {
        return fail(call_failure::kind::assertion, "", circuit_.assertion_failure().value_or("stopped"));
    }
    for (std::size_t m = 0; m < Memories; ++m) {
        memories_[m].edge(o.memories[ports_[m].index], cycle_);
    }
    for (handshake_port& h : handshakes_) {
        std::optional<std::int32_t> moved;
        h.edge(o.handshakes[h.index()], since_start_, cycle_, moved);
        if (moved && h.index() == progress_) progress_item_ = moved;
    }
    ++cycle_;
    ++since_start_;
    return true;
}

// The memory of the array at position k before call: its recorded values, or the pattern of key
// for an array that the kernel writes and does not read, or uses as scratch; no write counted yet.
template <class Circuit, std::size_t Memories>
void circuit_simulation<Circuit, Memories>::load(const kernel_call& call, std::size_t k, memory_model& memory,
                                                 std::uint64_t key) {
    auto& words = memory.words();
    const kernel_port& p = kernel_.ports[k];
    if (p.read()) {
        if (p.type == element_type::int32) {
            const auto values = call.values.at(k);
            std::transform(values.begin(), values.end(), words.begin(),
                           [](std::int32_t v) { return static_cast<std::uint32_t>(v); });
        } else {
            const port_view values = call.values.view(k);
            for (std::size_t i = 0; i < words.size(); ++i) {
                words[i] = bits_of_word(p.type, values.word(i));
            }
        }
    } else {  // written only, or scratch: the kernel's function writes what it reads
        for (std::size_t i = 0; i < words.size(); ++i) {
            words[i] = filler_values::initial(key, i, type_bits(p.type));
        }
    }
    if (p.writable()) memory.clear_writes();
}

// The array at position k after call, into out: as the circuit left its memory where the kernel
// writes it, else as recorded.
template <class Circuit, std::size_t Memories>
void circuit_simulation<Circuit, Memories>::unload(const kernel_call& call, std::size_t k,
                                                   const memory_model& memory, call_result& out) {
    const auto& words = memory.words();
    const kernel_port& p = kernel_.ports[k];
    if (p.type != element_type::int32) {
        const port_view values = call.values.view(k);
        for (std::size_t i = 0; i < words.size(); ++i) {
            out.outputs.set_word(k, i, p.written() ? word_of_bits(p.type, words[i]) : values.word(i));
        }
    } else if (p.written()) {
        std::transform(words.begin(), words.end(), out.outputs.at(k).begin(),
                       [](std::uint64_t w) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(w)); });
    } else {
        std::copy(call.values.at(k).begin(), call.values.at(k).end(), out.outputs.at(k).begin());
    }
    if (p.written()) writes_[k] = memory.last_write_cycles();
}

template <class Circuit, std::size_t Memories>
bool circuit_simulation<Circuit, Memories>::reset(call_result& out) {
    circuit_inputs in;
    in.rst = true;
    circuit_.settle(in);
    if (circuit_.edge()) {
        out.failure = call_failure{call_failure::kind::assertion, "",
                                   circuit_.assertion_failure().value_or("stopped"), cycle_, std::nullopt};
        return false;
    }
    ++cycle_;
    for (memory_model& m : memories_) {
        m.clear_reads();
    }
    for (int i = 0; i < IDLE_CYCLES; ++i) {
        if (!cycle(call_phase::before_first_start, nullptr, out)) {
            return false;
        }
    }
    return true;
}

template <class Circuit, std::size_t Memories>
void circuit_simulation<Circuit, Memories>::run(const kernel_call& call, call_result& out) {
    out.failure.reset();
    out.waited = 0;
    progress_item_.reset();
    if (!reset_done_) {
        reset_done_ = true;
        begin_idle_filler();
        if (!reset(out)) {
            return;
        }
    }
    begin_filler([&](std::size_t port) { return filler_.key(call.number, port); });
    for (std::size_t m = 0; m < ports_.size(); ++m) {
        load(call, ports_[m].index, memories_[m], read_fillers_[m].key);
    }
    for (handshake_port& h : handshakes_) {
        const std::uint64_t key = filler_.key(call.number, h.index());
        load(call, h.index(), h.memory(), key);
        h.begin_call(call.number, stream_count(h, call), key);
    }

    const std::uint64_t start = cycle_;
    if (!cycle(call_phase::start, &call.values, out)) {
        return;
    }
    for (;;) {
        if (cycle_ - start > cycle_limit_) {
            out.failure = call_failure{
                call_failure::kind::hang, "done",
                "no done within " + std::to_string(cycle_limit_) + " cycles of the start (--cycle-limit)",
                cycle_, progress_item_};
            return;
        }
        const std::uint64_t now = cycle_;
        if (!cycle(call_phase::running, nullptr, out)) {
            return;
        }
        if (last_->done) {
            out.cycles = now - start;
            // The result and the scalar outputs as the circuit drives them in the cycle of done.
            out.outputs.set_result_word(word_of_bits(kernel_.result.type, last_->result));
            for (const std::size_t k : scalar_outputs_) {
                out.outputs.set_word(k, 0, word_of_bits(kernel_.ports[k].type, last_->scalars[k]));
            }
            break;
        }
    }
    for (std::size_t m = 0; m < ports_.size(); ++m) {
        unload(call, ports_[m].index, memories_[m], out);
    }
    for (const handshake_port& h : handshakes_) {
        unload(call, h.index(), h.memory(), out);
    }
    begin_idle_filler();
    for (int i = 0; i < IDLE_CYCLES; ++i) {
        if (!cycle(call_phase::after_done, nullptr, out)) {
            return;
        }
    }
}
