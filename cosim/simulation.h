#pragma once
// Runs recorded kernel calls on a circuit through the kernel interface: a real reset first, then
// the calls back to back, each with its memories loaded in no simulated cycle, its start, its
// cycles until done, and idle cycles in which the circuit must stay quiet.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cosim/histogram_call.h"
#include "cosim/circuit.h"
#include "cosim/memory_model.h"
#include "cosim/protocol.h"
#include "kernels/histogram/constants.h"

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
    std::optional<std::int32_t> sample;  // the last sample whose feature the call had read
};

// What the circuit made of one call.
struct call_result {
    std::array<std::int32_t, SAMPLE_COUNT> hist{};
    std::int32_t end = 0;
    std::uint64_t cycles = 0;  // from the start cycle to the done cycle
    std::optional<call_failure> failure;
};

// The harness's side of the interface for one circuit: its memories, its clock and the rules.
class kernel_simulation {
public:
    virtual ~kernel_simulation() = default;

    // Runs one call into out (reset first, on the first call). After a failure the simulation
    // is not to be used further.
    virtual void run(const histogram_call& call, call_result& out) = 0;

    // The cycle of the last write to each hist word during the last call; UINT64_MAX for none.
    virtual const std::vector<std::uint64_t>& hist_write_cycles() const = 0;
};

// The simulation of c, a circuit of make_circuit(), whose memories answer with its declared read
// latency. cycle_limit bounds the cycles from start to done; seed also picks the filler values
// driven on read data that the interface leaves unspecified. Its cycle loop is compiled with the
// circuit's model, with no call through the circuit interface in it.
std::unique_ptr<kernel_simulation> make_simulation(circuit& c, int read_latency, std::uint64_t cycle_limit,
                                                   std::uint32_t seed);

// kernel_simulation on a circuit of type Circuit (circuit itself, or a final class derived from it),
// whose members the cycle loop calls directly.
template <class Circuit>
class circuit_simulation final : public kernel_simulation {
public:
    // As make_simulation().
    circuit_simulation(Circuit& c, int read_latency, std::uint64_t cycle_limit, std::uint32_t seed)
        : circuit_(c),
          cycle_limit_(cycle_limit),
          filler_(seed),
          feature_(read_latency),
          weight_(read_latency),
          hist_(read_latency) {}

    void run(const histogram_call& call, call_result& out) override;
    const std::vector<std::uint64_t>& hist_write_cycles() const override { return hist_.last_write_cycles(); }

private:
    // One cycle; false when the circuit broke a rule, which out.failure then holds.
    bool cycle(call_phase phase, bool start, std::int32_t n, call_result& out);
    bool reset(call_result& out);
    std::uint32_t filler() { return filler_.next(); }

    Circuit& circuit_;
    std::uint64_t cycle_limit_;
    filler_values filler_;
    memory_model feature_, weight_, hist_;
    std::uint64_t cycle_ = 0;
    bool reset_done_ = false;
    std::optional<std::int32_t> sample_;
    const circuit_outputs* last_ = nullptr;  // the values of the last cycle run
};

template <class Circuit>
inline bool circuit_simulation<Circuit>::cycle(call_phase phase, bool start, std::int32_t n,
                                               call_result& out) {
    circuit_inputs in;
    in.start = start;
    in.n = start ? n : static_cast<std::int32_t>(filler());
    in.feature_read_data = feature_.read_due() ? feature_.read_word() : filler();
    in.weight_read_data = weight_.read_due() ? weight_.read_word() : filler();
    in.hist_read_data = hist_.read_due() ? hist_.read_word() : filler();
    // The values stay as settled through the edge (circuit::settle), so no copy is needed.
    const circuit_outputs& o = circuit_.settle(in);
    last_ = &o;
    const auto fail = [&](call_failure::kind kind, std::string port, std::string message) {
        out.failure = call_failure{kind, std::move(port), std::move(message), cycle_, sample_};
        return false;
    };
    if (!quiet_running_cycle(o, phase)) {
        if (const auto violation = check_cycle(o, phase)) {
            return fail(call_failure::kind::protocol, violation->port, violation->what);
        }
    }
    if (o.feature.read_en) {
        sample_ = static_cast<std::int32_t>(o.feature.read_addr);
    }
    if (circuit_.edge()) {
        return fail(call_failure::kind::assertion, "", circuit_.assertion_failure().value_or("stopped"));
    }
    feature_.edge(o.feature, cycle_);
    weight_.edge(o.weight, cycle_);
    hist_.edge(o.hist, cycle_);
    ++cycle_;
    return true;
}

template <class Circuit>
bool circuit_simulation<Circuit>::reset(call_result& out) {
    circuit_inputs in;
    in.rst = true;
    circuit_.settle(in);
    if (circuit_.edge()) {
        out.failure = call_failure{call_failure::kind::assertion, "",
                                   circuit_.assertion_failure().value_or("stopped"), cycle_, std::nullopt};
        return false;
    }
    ++cycle_;
    for (memory_model* m : {&feature_, &weight_, &hist_}) {
        m->clear_reads();
    }
    for (int i = 0; i < IDLE_CYCLES; ++i) {
        if (!cycle(call_phase::before_first_start, false, 0, out)) {
            return false;
        }
    }
    return true;
}

template <class Circuit>
void circuit_simulation<Circuit>::run(const histogram_call& call, call_result& out) {
    out.failure.reset();
    sample_.reset();
    if (!reset_done_) {
        reset_done_ = true;
        if (!reset(out)) {
            return;
        }
    }
    const auto load = [](memory_model& m, const std::array<std::int32_t, SAMPLE_COUNT>& values) {
        std::transform(values.begin(), values.end(), m.words().begin(),
                       [](std::int32_t v) { return static_cast<std::uint32_t>(v); });
    };
    load(feature_, call.feature);
    load(weight_, call.weight);
    load(hist_, call.hist);
    hist_.clear_writes();

    const std::uint64_t start = cycle_;
    if (!cycle(call_phase::start, true, call.n, out)) {
        return;
    }
    for (;;) {
        if (cycle_ - start > cycle_limit_) {
            out.failure = call_failure{
                call_failure::kind::hang, "done",
                "no done within " + std::to_string(cycle_limit_) + " cycles of the start (--cycle-limit)",
                cycle_, sample_};
            return;
        }
        const std::uint64_t now = cycle_;
        if (!cycle(call_phase::running, false, 0, out)) {
            return;
        }
        if (last_->done) {
            out.cycles = now - start;
            out.end = last_->end;
            break;
        }
    }
    std::transform(hist_.words().begin(), hist_.words().end(), out.hist.begin(),
                   [](std::uint32_t w) { return static_cast<std::int32_t>(w); });
    for (int i = 0; i < IDLE_CYCLES; ++i) {
        if (!cycle(call_phase::after_done, false, 0, out)) {
            return;
        }
    }
}
