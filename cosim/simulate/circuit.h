#pragma once
// The kernel interface as the harness sees it: the values on a circuit's ports in one clock
// cycle, and a circuit behind them that the harness clocks. The ports follow the kernel's
// declaration: a memory port for each array, an input for each scalar that the kernel reads, an
// output for each that it writes and one for its result (README, "Co-simulating your own circuit").

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cosim/simulate/rules.h"
#include "cosim/simulate/schedule.h"
#include "recording/failure.h"

// The most ports a kernel declares that the harness can drive.
inline constexpr std::size_t MAX_KERNEL_PORTS = 8;

// What a circuit drives on one memory port in a cycle: a read side and a write side.
struct memory_request {
    bool read_en = false;
    std::uint32_t read_addr = 0;
    bool write_en = false;
    std::uint32_t write_addr = 0;
    std::uint64_t write_data = 0;  // the bits of the port's width

    // True when either side is enabled.
    bool active() const { return read_en || write_en; }
};

// What a circuit drives on a request or stream port in a cycle (port_kinds.h); the fields that
// its kind has no signal for stay 0.
struct handshake_outputs {
    bool valid = false;         // o_X_req_valid, or an output stream's o_X_valid
    bool ready = false;         // an input stream's o_X_ready
    bool write = false;         // o_X_req_write_en (a request port of an array that the kernel writes)
    std::uint32_t address = 0;  // o_X_req_addr
    std::uint64_t data = 0;     // o_X_req_write_data, or an output stream's o_X_data
};

// Everything a circuit drives in one cycle, sampled before the rising edge that ends it. Memory
// ports are indexed by the port's position in the kernel's declaration, request and stream ports
// too (each array has one port, of one kind).
struct circuit_outputs {
    bool done = false;
    std::uint64_t result = 0;  // the bits of the return value's port (o_end); 0 when the kernel returns none
    std::array<memory_request, MAX_KERNEL_PORTS> memories{};
    std::array<handshake_outputs, MAX_KERNEL_PORTS> handshakes{};
    // The bits of each scalar output's port (o_x), by position as memories.
    std::array<std::uint64_t, MAX_KERNEL_PORTS> scalars{};
};

// What the harness drives on a request or stream port in a cycle.
struct handshake_inputs {
    bool ready = false;      // i_X_req_ready, or an output stream's i_X_ready
    bool valid = false;      // i_X_resp_valid, or an input stream's i_X_valid
    std::uint64_t data = 0;  // i_X_resp_data, or an input stream's i_X_data (filler while not valid)
};

// Everything the harness drives in one cycle, indexed as circuit_outputs: the read data of each
// array's memory port and the value of each scalar input (i_n), each the bits of its port's width
// (its element type's, element_type.h's bits_of_word).
struct circuit_inputs {
    bool rst = false;
    bool start = false;
    std::array<std::uint64_t, MAX_KERNEL_PORTS> read_data{};
    std::array<std::uint64_t, MAX_KERNEL_PORTS> scalars{};
    std::array<handshake_inputs, MAX_KERNEL_PORTS> handshakes{};
};

// How the harness builds a circuit and its side of the interface: the seed of the circuit's
// random register initialisation (and of the harness's filler and schedules), where its waveform
// goes (none when empty; FST or VCD by the file's extension); the rules that the harness's
// simulation of it leaves unchecked, and the timing of its request and stream ports.
struct circuit_setup {
    std::uint32_t seed = 1;
    std::string wave;
    std::vector<std::string> plusargs;  // +name=value arguments for the circuit's $value$plusargs
    rule_set waived = {};               // the circuit's WAIVE and the run's --waive
    run_timing timing{};                // the timing of the request and stream ports
    schedule_maker schedules = {};       // each such port's schedule; random_schedule's when empty
};

// A simulated circuit that implements the kernel interface, cycle by cycle.
class circuit {
public:
    virtual ~circuit() = default;

    // Drives inputs with the clock low and lets the circuit settle. Returns this cycle's values,
    // which outputs() also holds, unchanged by edge(), until the next settle.
    virtual const circuit_outputs& settle(const circuit_inputs& inputs) = 0;
    virtual const circuit_outputs& outputs() const = 0;

    // What the circuit would drive on inputs in this cycle, without a trace in the waveform and
    // apart from outputs(); settle() follows before edge(). For the rule that a valid does not
    // follow its ready within a cycle.
    virtual const circuit_outputs& probe(const circuit_inputs& inputs) = 0;

    // The rising clock edge that ends the cycle. True when the circuit has stopped there (a
    // failed assertion, $stop, $finish), which assertion_failure() then describes.
    virtual bool edge() = 0;

    // Whether the waveform records the cycles from now on.
    virtual void set_tracing(bool on) = 0;

    // Closes the waveform and puts it in place; throws a failure when it could not be written
    // whole. A circuit destroyed without it discards its waveform, and the previous one stays.
    virtual void finish_waveform() {}

    // Writes the coverage that the circuit has counted so far to path as Verilator's coverage data,
    // replacing the file only once it is whole; throws a failure when it cannot be written, or
    // when the circuit is built without coverage (CIRCUIT_COVERAGE).
    virtual void write_coverage(const std::string& path) {
        throw failure(failure_kind::usage, "cannot write the coverage data " + path + ": the circuit is built without coverage");
    }

    // Sets every coverage count of the circuit back to 0 (nothing without coverage).
    virtual void zero_coverage() {}

    // The message of the first assertion in the circuit that failed, once one has.
    virtual std::optional<std::string> assertion_failure() const = 0;
};

// The circuit this harness build was verilated with; throws a failure when its waveform cannot
// be written.
std::unique_ptr<circuit> make_circuit(const circuit_setup& setup);

// This harness build's name ("cosim", "cosim_broken", ...), the prefix of its messages.
extern const char* const HARNESS_NAME;

// The name of the kernel that this build's circuit implements, as its declaration gives it.
extern const char* const CIRCUIT_KERNEL;

// The circuit that this build holds, its top module, parameters and sources:
// "core (DEPTH=2) from core.sv".
extern const char* const CIRCUIT_DESCRIPTION;

// Whether the circuit is built with code coverage (add_kernel_cosim's COVERAGE): --coverage
// writes it.
extern const bool CIRCUIT_COVERAGE;

// The memory read latency that the circuit declares, in cycles.
extern const int CIRCUIT_READ_LATENCY;

// The rules that the circuit's add_kernel_cosim WAIVE leaves unchecked in every run, their names
// separated by spaces ("" for none).
extern const char* const CIRCUIT_WAIVED;
// The port of each array of the circuit, as port_kinds.h writes them ("val=stream vec=request";
// empty when every array is a memory).
extern const char* const CIRCUIT_PORTS;

// The timing that the circuit declares for its request and stream ports (add_kernel_cosim's
// STALL, BURST, LATENCY): the harness's default --stall, --burst and --latency.
extern const port_timing CIRCUIT_TIMING;

// The latency budget that the circuit declares ("n + 8"; see --latency-budget), empty for none.
extern const char* const CIRCUIT_LATENCY_BUDGET;

// How the circuit's outputs are compared where that differs from the kernel's declaration
// (add_kernel_cosim's COMPARE, "prod=ulp:4", entries apart by ","); empty for as declared.
extern const char* const CIRCUIT_COMPARE;

// The default --cycle-limit of this build: add_kernel_cosim's CYCLE_LIMIT, or the one it derives
// from the kernel's arrays' lengths and the read latency.
extern const std::uint64_t CIRCUIT_CYCLE_LIMIT;
