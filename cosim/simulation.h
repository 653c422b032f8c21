#pragma once
// Runs recorded kernel calls on a circuit through the kernel interface: a real reset first, then
// the calls back to back, each with its memories loaded in no simulated cycle, its start, its
// cycles until done, and idle cycles in which the circuit must stay quiet.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calls/recorded_calls.h"
#include "cosim/circuit.h"
#include "cosim/memory_model.h"
#include "cosim/protocol.h"
#include "kernel/constants.h"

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
    // Drives c, whose memories answer with its declared read latency. cycle_limit bounds the
    // cycles from start to done; seed also picks the filler values driven on read data that the
    // interface leaves unspecified.
    kernel_simulation(circuit& c, int read_latency, std::uint64_t cycle_limit, std::uint32_t seed);

    // Runs one call into out (reset first, on the first call). After a failure the simulation
    // is not to be used further.
    void run(const kernel_call& call, call_result& out);

    // The cycle of the last write to each hist word during the last call; UINT64_MAX for none.
    const std::vector<std::uint64_t>& hist_write_cycles() const { return hist_.last_write_cycles(); }

private:
    // One cycle; false when the circuit broke a rule, which out.failure then holds.
    bool cycle(call_phase phase, bool start, std::int32_t n, call_result& out);
    bool reset(call_result& out);
    std::uint32_t filler();

    circuit& circuit_;
    std::uint64_t cycle_limit_;
    std::uint64_t state_;  // of the filler generator
    memory_model feature_, weight_, hist_;
    std::uint64_t cycle_ = 0;
    bool reset_done_ = false;
    std::optional<std::int32_t> sample_;
    const circuit_outputs* last_ = nullptr;  // the values of the last cycle run
};
