// The circuit of one harness build: the Verilated model of the top module, verilated twice (once
// tracing VCD, once FST) so that --wave can choose the format by the file's extension. CMake's
// add_kernel_cosim compiles this file for each circuit, naming the models' classes and headers.

#include <verilated.h>
#include <verilated_fst_c.h>
#include <verilated_vcd_c.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "cosim/circuit.h"
#include "cosim/simulation.h"
#include "cosim/verilator_print.h"
#include "recording/failure.h"
#include KERNEL_COSIM_VCD_HEADER
#include KERNEL_COSIM_FST_HEADER

const char* const HARNESS_NAME = KERNEL_COSIM_NAME;
const int CIRCUIT_READ_LATENCY = KERNEL_COSIM_READ_LATENCY;

namespace {

// The first failed assertion's text, one for the whole process: kernel_cosim_print() writes it and
// every circuit's assertion_failure() reads it.
std::string assertion_message;

// One clock cycle is settle(), clock low with the new inputs, then edge(), clock high with the
// same inputs. Each evaluates the model once and takes one step of trace time.
template <class Model, class Trace>
class verilated_circuit final : public circuit {
public:
    explicit verilated_circuit(const circuit_setup& setup) {
        // commandArgs() takes its arguments as main() does, so a program name has to stand before
        // the plusargs.
        std::vector<const char*> argv = {HARNESS_NAME};
        for (const std::string& arg : setup.plusargs) {
            argv.push_back(arg.c_str());
        }
        context_.commandArgs(static_cast<int>(argv.size()), argv.data());
        // The registers start random, not zero, so that a reset that forgets one shows; set after
        // the arguments, so that the seed is --seed's whatever they hold.
        context_.randReset(2);
        context_.randSeed(static_cast<int>(setup.seed));
        // A $stop or $fatal then only sets the context's flags instead of ending the process,
        // which lets edge() report it and the caller go on.
        context_.fatalOnError(false);
        // The model runs on this thread alone (verilated without --threads): no pool of idle
        // workers, one per core, started and stopped for every circuit.
        context_.threads(1);
        // Verilator wants this before the model is traced; without a waveform it stays off.
        context_.traceEverOn(!setup.wave.empty());
        model_ = std::make_unique<Model>(&context_, "TOP");
        if (!setup.wave.empty()) {
            trace_ = std::make_unique<Trace>();
            model_->trace(trace_.get(), 99);
            trace_->open(setup.wave.c_str());
            // A throw here skips the destructor, so final() is not run; the members already built
            // free themselves.
            if (!trace_->isOpen()) {
                throw failure(failure_kind::system, "cannot create the waveform " + setup.wave);
            }
            tracing_ = true;
        }
    }
    ~verilated_circuit() override {
        if (trace_) {
            trace_->close();
        }
        model_->final();
    }

    // The clock goes low in the same evaluation that applies the inputs, so the outputs read below
    // already answer them. The reference returned is to out_, which the next settle() overwrites.
    const circuit_outputs& settle(const circuit_inputs& in) override {
        Model& m = *model_;
        m.i_clk = 0;
        m.i_rst = in.rst;
        m.i_start = in.start;
        // The port is unsigned: a negative n passes as its bit pattern, -1 as 0xFFFFFFFF, and
        // o_end is turned back the same way.
        m.i_n = static_cast<std::uint32_t>(in.n);
        m.i_feature_read_data = in.feature_read_data;
        m.i_weight_read_data = in.weight_read_data;
        m.i_hist_read_data = in.hist_read_data;
        m.eval();
        dump();
        out_.done = m.o_done;
        out_.end = static_cast<std::int32_t>(m.o_end);
        read(out_.feature, m.o_feature_read_en, m.o_feature_read_addr, m.o_feature_write_en,
             m.o_feature_write_addr, m.o_feature_write_data);
        read(out_.weight, m.o_weight_read_en, m.o_weight_read_addr, m.o_weight_write_en,
             m.o_weight_write_addr, m.o_weight_write_data);
        read(out_.hist, m.o_hist_read_en, m.o_hist_read_addr, m.o_hist_write_en, m.o_hist_write_addr,
             m.o_hist_write_data);
        return out_;
    }

    // What the last settle() read: edge() leaves out_ alone, so the registers' new values show
    // only after the next settle().
    const circuit_outputs& outputs() const override { return out_; }

    // True once the circuit has called $finish or stopped with an error; assertion_failure() then
    // says which.
    bool edge() override {
        model_->i_clk = 1;
        model_->eval();
        dump();
        return context_.gotFinish() || context_.gotError();
    }

    // Stays off without an open trace, since dump() uses trace_ whenever tracing_ is set.
    void set_tracing(bool on) override { tracing_ = on && trace_; }

    std::optional<std::string> assertion_failure() const override {
        if (!context_.gotError() && !context_.gotFinish()) {
            return std::nullopt;
        }
        // An assertion's own message tells more than the flags do, so it comes first.
        if (!assertion_message.empty()) {
            return assertion_message;
        }
        return std::string(context_.gotError() ? "the circuit stopped with an error ($stop or $fatal)"
                                               : "the circuit called $finish");
    }

private:
    // A template because Verilator gives ports of different widths different C++ types.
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
            trace_->dump(time_);
        }
        // Time passes even while tracing is off, so a waveform switched on late still shows true
        // times: with settle() and edge() taking turns, cycle 5 (from 0) is at 10 and 11.
        ++time_;
    }

    // The order of these three matters: they are destroyed from the last up, so the trace goes
    // before the model and the model before the context it was built on.
    VerilatedContext context_;
    std::unique_ptr<Model> model_;
    std::unique_ptr<Trace> trace_;
    bool tracing_ = false;
    std::uint64_t time_ = 0;
    circuit_outputs out_;
};

bool ends_with(const std::string& text, const std::string& suffix) {
    // The size test comes first, as the subtraction would wrap for a text shorter than the suffix.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::unique_ptr<circuit> make_circuit(const circuit_setup& setup) {
    // Any other name gets the VCD model, the empty one of a run without a waveform included.
    if (ends_with(setup.wave, ".fst")) {
        return std::make_unique<verilated_circuit<KERNEL_COSIM_FST_MODEL, VerilatedFstC>>(setup);
    }
    return std::make_unique<verilated_circuit<KERNEL_COSIM_VCD_MODEL, VerilatedVcdC>>(setup);
}

std::unique_ptr<kernel_simulation> make_simulation(circuit& c, int read_latency, std::uint64_t cycle_limit,
                                                   std::uint32_t seed) {
    using fst_circuit = verilated_circuit<KERNEL_COSIM_FST_MODEL, VerilatedFstC>;
    using vcd_circuit = verilated_circuit<KERNEL_COSIM_VCD_MODEL, VerilatedVcdC>;
    // Finds the concrete class so that the simulation is compiled for it; as that class is final,
    // its calls need no virtual dispatch. Any other circuit runs through the interface, below.
    if (auto* fst = dynamic_cast<fst_circuit*>(&c)) {
        return std::make_unique<circuit_simulation<fst_circuit>>(*fst, read_latency, cycle_limit, seed);
    }
    if (auto* vcd = dynamic_cast<vcd_circuit*>(&c)) {
        return std::make_unique<circuit_simulation<vcd_circuit>>(*vcd, read_latency, cycle_limit, seed);
    }
    return std::make_unique<circuit_simulation<circuit>>(c, read_latency, cycle_limit, seed);
}

int kernel_cosim_print(const char* format, ...) {
    // A longer text is cut to 1023 characters, while the length returned is that of the whole
    // text.
    char buffer[1024];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    const std::string text(buffer);
    if (text.find("Assertion failed") != std::string::npos) {
        if (assertion_message.empty()) {
            // Drops everything up to and including the 8 characters of the marker: "%Error:
            // a.sv:5: Assertion failed" is kept as "a.sv:5: Assertion failed".
            const std::size_t at = text.find("%Error: ");
            std::string message = at == std::string::npos ? text : text.substr(at + 8);
            while (!message.empty() && message.back() == '\n') {
                message.pop_back();
            }
            assertion_message = message;
        }
    } else if (text.find("Verilog $stop") == std::string::npos) {
        // Ordinary output of the circuit. The $stop notice is left out, as assertion_failure()
        // puts that stop in its own words.
        std::fputs(buffer, stdout);
    }
    return length;
}

const char* kernel_cosim_assertion_message() {
    // The pointer stays good once it is not null, because a message that has been set is not
    // replaced.
    return assertion_message.empty() ? nullptr : assertion_message.c_str();
}
