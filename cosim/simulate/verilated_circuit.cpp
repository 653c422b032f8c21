// The circuit of one harness build: the Verilated model of the top module (verilated once, with
// --trace; cosim/simulate/waveform.h writes its waveform as VCD or FST) behind the circuit
// interface, which the harness's cycle loop clocks. The only part of the harness compiled with the
// model: CMake's add_kernel_cosim compiles it for each circuit, naming the model's class and
// header and the kernel's .def file, whose ports name the model's signals.

#include <verilated.h>
#include <verilated_vcd_c.h>
#if VM_COVERAGE
#include <verilated_cov.h>
#endif

#include <optional>
#include <string>
#include <iterator>
#include <type_traits>
#include <vector>

#include "cosim/simulate/circuit.h"
#include "cosim/simulate/coverage_file.h"
#include "cosim/simulate/port_kinds.h"
#include "cosim/simulate/verilator_print.h"
#include "cosim/simulate/waveform.h"
#include "recording/kernel_declaration.h"
#include KERNEL_COSIM_MODEL_HEADER

namespace circuit_kernel {
#define KERNEL_DEF KERNEL_COSIM_DEF
#include "recording/kernel_table.h"

// A port's position in the declaration, for the model's signals named after it.
constexpr std::size_t port_index(std::string_view name) {
    std::size_t k = 0;
    while (PORTS[k].name != name) ++k;
    return k;
}
static_assert(std::size(PORTS) <= MAX_KERNEL_PORTS);

// The kind of the array's port (add_kernel_cosim's INTERFACE and PORTS), and whether it is an
// input stream (one of an array that the kernel reads).
constexpr port_kind kind_of(std::string_view name) {
    return kind_in(KERNEL_COSIM_PORTS, name);
}
constexpr bool source_of(std::string_view name) {
    return kind_of(name) == port_kind::stream && PORTS[port_index(name)].read();
}
}  // namespace circuit_kernel

const char* const HARNESS_NAME = KERNEL_COSIM_NAME;
const char* const CIRCUIT_KERNEL = KERNEL_COSIM_KERNEL;
const char* const CIRCUIT_DESCRIPTION = KERNEL_COSIM_CIRCUIT;
const int CIRCUIT_READ_LATENCY = KERNEL_COSIM_READ_LATENCY;
const char* const CIRCUIT_PORTS = KERNEL_COSIM_PORTS;
const port_timing CIRCUIT_TIMING = KERNEL_COSIM_TIMING;
const bool CIRCUIT_COVERAGE = VM_COVERAGE;
const char* const CIRCUIT_LATENCY_BUDGET = KERNEL_COSIM_LATENCY_BUDGET;
const char* const CIRCUIT_WAIVED = KERNEL_COSIM_WAIVE;
const char* const CIRCUIT_COMPARE = KERNEL_COSIM_COMPARE;
const std::uint64_t CIRCUIT_CYCLE_LIMIT = KERNEL_COSIM_CYCLE_LIMIT;

namespace {

using Model = KERNEL_COSIM_MODEL;

class verilated_circuit final : public circuit {
public:
    explicit verilated_circuit(const circuit_setup& setup) {
        std::vector<const char*> argv = {HARNESS_NAME};
        for (const std::string& arg : setup.plusargs) {
            argv.push_back(arg.c_str());
        }
        context_.commandArgs(static_cast<int>(argv.size()), argv.data());
        // The registers start random, not zero, so that a reset that forgets one shows; set after
        // the arguments, so that the seed is --seed's whatever they hold.
        context_.randReset(2);
        context_.randSeed(static_cast<int>(setup.seed));
        context_.fatalOnError(false);
        // The model runs on this thread alone (verilated without --threads): no pool of idle
        // workers, one per core, started and stopped for every circuit.
        context_.threads(1);
        context_.traceEverOn(!setup.wave.empty());
        model_ = std::make_unique<Model>(&context_, "TOP");
#ifdef KERNEL_COSIM_MUTANT_SELECT
        // A model of the circuit's mutants (add_kernel_cosim QUALIFY): +mutant=K turns mutant K on,
        // none of them without it.
        model_->KERNEL_COSIM_MUTANT_SELECT = mutant_of(setup.plusargs);
#endif
        if (!setup.wave.empty()) {
            // It takes the path only when finished whole.
            wave_.emplace(setup.wave);
            model_->trace(&wave_->tracer(), 99);
            wave_->open();
            tracing_ = true;
        }
    }
    ~verilated_circuit() override {
        wave_.reset();  // not finished: discarded, the previous waveform stays
        model_->final();
    }

    void finish_waveform() override {
        if (wave_) {
            wave_->finish();
            wave_.reset();
            tracing_ = false;
        }
    }

    const circuit_outputs& settle(const circuit_inputs& in) override { return evaluate(in, out_, true); }

    const circuit_outputs& probe(const circuit_inputs& in) override { return evaluate(in, probed_, false); }

    // Drives in with the clock low, lets the model settle and reads its outputs into out; the
    // waveform takes the values only when traced. Each port's position a constant.
    const circuit_outputs& evaluate(const circuit_inputs& in, circuit_outputs& out, bool traced) {
        using circuit_kernel::port_index;
        Model& m = *model_;
        m.i_clk = 0;
        m.i_rst = in.rst;
        m.i_start = in.start;
// Each line of the declaration with or without its element type (kernel_table.h); a port's
// values are the bits of its width, which the model's member holds.
#define KERNEL_CONSTANT(name, value)
#define KERNEL_COMPARE(name, rule, amount)
// The signals of an array's port, of its kind alone: a generic lambda, so that the other kinds'
// members, which the model lacks, are never named.
#define KERNEL_ARRAY(name, direction, ...)                                                   \
    [&](auto& model) {                                                                       \
        constexpr std::size_t k = port_index(#name);                                         \
        constexpr port_kind kind = circuit_kernel::kind_of(#name);                           \
        if constexpr (kind == port_kind::memory) {                                           \
            assign(model.i_##name##_read_data, in.read_data[k]);                             \
        } else if constexpr (kind == port_kind::request) {                                   \
            model.i_##name##_req_ready = in.handshakes[k].ready;                             \
            model.i_##name##_resp_valid = in.handshakes[k].valid;                            \
            assign(model.i_##name##_resp_data, in.handshakes[k].data);                       \
        } else if constexpr (circuit_kernel::source_of(#name)) {                             \
            model.i_##name##_valid = in.handshakes[k].valid;                                 \
            assign(model.i_##name##_data, in.handshakes[k].data);                            \
        } else {                                                                             \
            model.i_##name##_ready = in.handshakes[k].ready;                                 \
        }                                                                                    \
    }(m);
// A scalar's line picks its direction's form: an input driven, an output (o_x) sampled.
#define KERNEL_SCALAR(name, direction, ...) KERNEL_SCALAR_##direction##_(name)
#define KERNEL_SCALAR_in_(name)                                                                 \
    {                                                                                           \
        constexpr std::size_t k = port_index(#name);                                            \
        m.i_##name = static_cast<std::remove_reference_t<decltype(m.i_##name)>>(in.scalars[k]); \
    }
#define KERNEL_SCALAR_out_(name)
#define KERNEL_RESULT(...)
#include KERNEL_COSIM_DEF
#undef KERNEL_ARRAY
#undef KERNEL_SCALAR_in_
#undef KERNEL_SCALAR_out_
#undef KERNEL_RESULT
        m.eval();
        if (traced) dump();
        out.done = m.o_done;
#define KERNEL_ARRAY(name, direction, ...)                                                            \
    [&](auto& model) {                                                                                \
        constexpr std::size_t k = port_index(#name);                                                  \
        constexpr port_kind kind = circuit_kernel::kind_of(#name);                                    \
        if constexpr (kind == port_kind::memory) {                                                    \
            read(out.memories[k], model.o_##name##_read_en, model.o_##name##_read_addr,              \
                 model.o_##name##_write_en, model.o_##name##_write_addr, model.o_##name##_write_data); \
        } else if constexpr (kind == port_kind::request) {                                            \
            handshake_outputs& h = out.handshakes[k];                                                \
            h.valid = model.o_##name##_req_valid;                                                     \
            h.address = model.o_##name##_req_addr;                                                    \
            if constexpr (circuit_kernel::PORTS[k].writable()) {                                      \
                h.write = model.o_##name##_req_write_en;                                              \
                h.data = model.o_##name##_req_write_data;                                             \
            }                                                                                         \
        } else if constexpr (circuit_kernel::source_of(#name)) {                                      \
            out.handshakes[k].ready = model.o_##name##_ready;                                        \
        } else {                                                                                      \
            out.handshakes[k].valid = model.o_##name##_valid;                                        \
            out.handshakes[k].data = model.o_##name##_data;                                          \
        }                                                                                             \
    }(m);
#define KERNEL_SCALAR_in_(name)
#define KERNEL_SCALAR_out_(name)                                  \
    {                                                             \
        constexpr std::size_t k = port_index(#name);              \
        out.scalars[k] = static_cast<std::uint64_t>(m.o_##name); \
    }
#define KERNEL_RESULT(name, ...) out.result = static_cast<std::uint64_t>(m.o_##name);
#include KERNEL_COSIM_DEF
#undef KERNEL_CONSTANT
#undef KERNEL_COMPARE
#undef KERNEL_ARRAY
#undef KERNEL_SCALAR
#undef KERNEL_SCALAR_in_
#undef KERNEL_SCALAR_out_
#undef KERNEL_RESULT
        return out;
    }

    const circuit_outputs& outputs() const override { return out_; }

#if VM_COVERAGE
    void write_coverage(const std::string& path) override {
        write_coverage_file(path, [this](const std::string& file) { context_.coveragep()->write(file.c_str()); });
    }
    void zero_coverage() override { context_.coveragep()->zero(); }
#endif

    bool edge() override {
        model_->i_clk = 1;
        model_->eval();
        dump();
        return context_.gotFinish() || context_.gotError();
    }

    void set_tracing(bool on) override { tracing_ = on && wave_; }

    std::optional<std::string> assertion_failure() const override {
        if (!context_.gotError() && !context_.gotFinish()) {
            return std::nullopt;
        }
        if (const char* message = kernel_cosim_assertion_message()) {
            return std::string(message);
        }
        return std::string(context_.gotError() ? "the circuit stopped with an error ($stop or $fatal)"
                                               : "the circuit called $finish");
    }

private:
#ifdef KERNEL_COSIM_MUTANT_SELECT
    static std::uint32_t mutant_of(const std::vector<std::string>& plusargs) {
        const std::string option = "+mutant=";
        std::uint32_t mutant = 0;
        for (const std::string& arg : plusargs) {
            if (arg.starts_with(option)) {
                const std::string digits = arg.substr(option.size());
                if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos ||
                    std::stoul(digits) > KERNEL_COSIM_MUTANTS) {
                    throw failure(failure_kind::usage, "'" + arg + "': expected +mutant=K, K from 0 (none) to " +
                                                           std::to_string(KERNEL_COSIM_MUTANTS));
                }
                mutant = static_cast<std::uint32_t>(std::stoul(digits));
            }
        }
        return mutant;
    }
#endif

    // A model's input member set to the bits of a port's value.
    template <class Member>
    static void assign(Member& member, std::uint64_t bits) {
        member = static_cast<Member>(bits);
    }

    template <class E, class A, class D>
    static void read(memory_request& r, E read_en, A read_addr, E write_en, A write_addr, D write_data) {
        r.read_en = read_en;
        r.read_addr = read_addr;
        r.write_en = write_en;
        r.write_addr = write_addr;
        r.write_data = write_data;
    }

    void dump() {
        if (tracing_) {
            wave_->dump(time_);
        }
        ++time_;
    }

    VerilatedContext context_;
    std::unique_ptr<Model> model_;
    std::optional<waveform> wave_;
    bool tracing_ = false;
    std::uint64_t time_ = 0;
    circuit_outputs out_;
    circuit_outputs probed_;  // what probe() read
};

}  // namespace

std::unique_ptr<circuit> make_circuit(const circuit_setup& setup) {
    return std::make_unique<verilated_circuit>(setup);
}
