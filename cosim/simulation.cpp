/*
 * Steps a circuit through kernel calls cycle by cycle, playing the three memories around it. run
 * resets once, loads the memories, gives the start, steps until done, copies hist out and steps
 * the idle cycles. Each step after the reset edge goes through cycle, which settles the inputs,
 * checks the outputs, takes the clock edge and passes the requests to the memories. The cycle
 * count and filler state carry over between calls, and the first step to return false ends the run
 * with out.failure set.
 */
#include "cosim/simulation.h"

#include <algorithm>

#include "cosim/protocol.h"

// The seed has 32 bits, so the constant's upper half survives the XOR and the state is never zero,
// a value xorshift cannot leave.
kernel_simulation::kernel_simulation(circuit& c, int read_latency, std::uint64_t cycle_limit,
                                     std::uint32_t seed)
    : circuit_(c),
      cycle_limit_(cycle_limit),
      state_(0x9e3779b97f4a7c15ULL ^ seed),
      feature_(read_latency),
      weight_(read_latency),
      hist_(read_latency) {}

std::uint32_t kernel_simulation::filler() {
    // xorshift64: cheap, and the same sequence for the same seed.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<std::uint32_t>(state_ >> 32);
}

bool kernel_simulation::cycle(call_phase phase, bool start, std::int32_t n, call_result& out) {
    circuit_inputs in;
    in.start = start;
    // n is real in the start cycle only; a circuit that reads it later gets filler and shows it in
    // its outputs.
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
    // Set after the check and before the edge: a protocol failure names the sample read before
    // this cycle, an assertion the one read in it.
    if (o.feature.read_en) {
        sample_ = static_cast<std::int32_t>(o.feature.read_addr);
    }
    if (circuit_.edge()) {
        return fail(call_failure::kind::assertion, "", circuit_.assertion_failure().value_or("stopped"));
    }
    // The memories take the requests with this cycle's number, so cycle_ goes up only afterwards.
    feature_.edge(o.feature, cycle_);
    weight_.edge(o.weight, cycle_);
    hist_.edge(o.hist, cycle_);
    ++cycle_;
    return true;
}

// Takes the reset edge without cycle(), so the outputs are not checked while the registers may
// still hold anything; the idle cycles after it are checked.
bool kernel_simulation::reset(call_result& out) {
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

void kernel_simulation::run(const kernel_call& call, call_result& out) {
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
    // After loading, so that the write cycles reported are those of this call alone.
    hist_.clear_writes();

    const std::uint64_t start = cycle_;
    if (!cycle(call_phase::start, true, call.n, out)) {
        return;
    }
    for (;;) {
        // With the start in cycle 100 and a limit of 5, cycles 101 to 105 may raise done; at 106
        // the difference is 6 and the call hangs.
        if (cycle_ - start > cycle_limit_) {
            out.failure = call_failure{
                call_failure::kind::hang, "done",
                "no done within " + std::to_string(cycle_limit_) + " cycles of the start (--cycle-limit)",
                cycle_, sample_};
            return;
        }
        // Kept because cycle() moves cycle_ on: done in cycle 105 after a start in 100 gives 5
        // cycles, not 6.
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
    // Copied before the idle cycles, so a failure in those leaves the outputs filled in beside it.
    std::transform(hist_.words().begin(), hist_.words().end(), out.hist.begin(),
                   [](std::uint32_t w) { return static_cast<std::int32_t>(w); });
    for (int i = 0; i < IDLE_CYCLES; ++i) {
        if (!cycle(call_phase::after_done, false, 0, out)) {
            return;
        }
    }
}
