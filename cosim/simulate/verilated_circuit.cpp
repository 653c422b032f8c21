// The circuit of one harness build: the Verilated model of the top module, verilated twice (once
// tracing VCD, once FST) so that --wave can choose the format by the file's extension. CMake's
// add_kernel_cosim compiles this file for each circuit, naming the models' classes and headers
// and the kernel's .def file, whose ports name the model's signals.

#include <verilated.h>
#include <verilated_fst_c.h>
#include <verilated_vcd_c.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <iterator>
#include <type_traits>

#include "calls/output_file.h"
#include "cosim/simulate/circuit.h"
#include "cosim/read/options.h"
#include "cosim/simulate/simulation.h"
#include "cosim/simulate/verilator_print.h"
#include "recording/failure.h"
#include "recording/kernel_declaration.h"
#include KERNEL_COSIM_VCD_HEADER
#include KERNEL_COSIM_FST_HEADER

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

// The kernel's arrays, each behind a memory port.
constexpr std::size_t MEMORIES = [] {
    std::size_t count = 0;
    for (const kernel_port& p : PORTS) count += p.shape == port_shape::array;
    return count;
}();
}  // namespace circuit_kernel

const char* const HARNESS_NAME = KERNEL_COSIM_NAME;
const char* const CIRCUIT_KERNEL = KERNEL_COSIM_KERNEL;
const char* const CIRCUIT_DESCRIPTION = KERNEL_COSIM_CIRCUIT;
const int CIRCUIT_READ_LATENCY = KERNEL_COSIM_READ_LATENCY;
const char* const CIRCUIT_LATENCY_BUDGET = KERNEL_COSIM_LATENCY_BUDGET;

namespace {

std::string assertion_message;

// The VCD writer's file, written into an output_file. A failed write is kept and reported when the
// waveform is finished: handed back to the writer, it would retry for ever (a write of nothing) or
// stop the simulation with its own message.
class vcd_file final : public VerilatedVcdFile {
public:
    explicit vcd_file(output_file& out) : out_(out) {}
    bool open(const std::string&) override { return true; }
    void close() override {}
    ssize_t write(const char* data, ssize_t size) override {
        if (!problem) {
            try {
                out_.write(std::string_view(data, static_cast<std::size_t>(size)));
            } catch (const failure& f) {
                problem = f;
            }
        }
        return size;
    }

    std::optional<failure> problem;

private:
    output_file& out_;
};

// A failure of the waveform's file, its message naming it as one: "cannot write the waveform PATH: ...".
failure waveform_failure(const failure& f) {
    std::string message = f.what();
    for (const char* verb : {"cannot create ", "cannot write "}) {
        if (message.rfind(verb, 0) == 0) {
            message.insert(std::strlen(verb), "the waveform ");
            break;
        }
    }
    return failure(f.kind(), message);
}

std::uint64_t big_endian(const unsigned char* bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        value = value << 8 | bytes[i];
    }
    return value;
}

// Whether the FST file at path is whole. The FST writer does not report a failed write, so the
// file is walked instead: a chain of blocks (a tag byte, then the block's length) from the header
// to the file's last byte, none left unfinished, with the geometry and the hierarchy that the
// writer puts last, as many value change blocks as the header counts and, when anything was
// dumped, the header's end time the last time dumped.
bool fst_is_whole(const std::string& path, std::optional<std::uint64_t> end_time) {
    constexpr unsigned char HEADER = 0, GEOMETRY = 3, SKIP = 255;
    constexpr unsigned char VALUE_CHANGES[] = {1, 5, 8}, HIERARCHY[] = {4, 6, 7};
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat s {};
    if (fd < 0 || fstat(fd, &s) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    unsigned char header[73];
    bool whole = pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) && header[0] == HEADER;
    std::uint64_t value_changes = 0, geometries = 0, hierarchies = 0;
    off_t at = 0;
    while (whole && at < s.st_size) {
        unsigned char block[9];
        if (pread(fd, block, sizeof block, at) != static_cast<ssize_t>(sizeof block) || block[0] == SKIP) {
            whole = false;
            break;
        }
        const std::uint64_t length = big_endian(block + 1);
        if (length < 8 || length > static_cast<std::uint64_t>(s.st_size - at - 1)) {
            whole = false;
            break;
        }
        value_changes += std::count(std::begin(VALUE_CHANGES), std::end(VALUE_CHANGES), block[0]);
        hierarchies += std::count(std::begin(HIERARCHY), std::end(HIERARCHY), block[0]);
        geometries += block[0] == GEOMETRY;
        at += 1 + static_cast<off_t>(length);
    }
    close(fd);
    return whole && at == s.st_size && geometries == 1 && hierarchies == 1 &&
           value_changes == big_endian(header + 65) && (!end_time || *end_time == big_endian(header + 17));
}

template <class Model, class Trace>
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
        if (!setup.wave.empty()) {
            open_waveform(setup.wave);
        }
    }
    ~verilated_circuit() override {
        if (trace_) {
            trace_->close();  // not finished: discarded, the previous waveform stays
        }
        model_->final();
    }

    void finish_waveform() override {
        if (!trace_) {
            return;
        }
        trace_->close();
        try {
            if constexpr (std::is_same_v<Trace, VerilatedVcdC>) {
                if (vcd_->problem) {
                    throw *vcd_->problem;
                }
                wave_->commit();
            } else {
                if (!fst_is_whole(fst_path_, dumped_ ? std::optional(last_dumped_) : std::nullopt)) {
                    throw failure(failure_kind::system,
                                  "cannot write " + wave_->path() +
                                      ": the FST writer lost part of it (a full disk, a file size limit)");
                }
                wave_->commit_file(fst_path_);
            }
        } catch (const failure& f) {
            throw waveform_failure(f);
        }
        trace_.reset();
    }

    // Inlined into the cycle loop (circuit_simulation calls it on this final class), each port's
    // position a constant.
    [[gnu::always_inline]] const circuit_outputs& settle(const circuit_inputs& in) override {
        using circuit_kernel::port_index;
        Model& m = *model_;
        m.i_clk = 0;
        m.i_rst = in.rst;
        m.i_start = in.start;
#define KERNEL_CONSTANT(name, value)
#define KERNEL_ARRAY(name, direction, length)           \
    {                                                   \
        constexpr std::size_t k = port_index(#name);    \
        m.i_##name##_read_data = in.read_data[k];       \
    }
#define KERNEL_SCALAR(name, direction)                          \
    {                                                           \
        constexpr std::size_t k = port_index(#name);            \
        m.i_##name = static_cast<std::uint32_t>(in.scalars[k]); \
    }
#define KERNEL_RESULT(name)
#include KERNEL_COSIM_DEF
#undef KERNEL_ARRAY
#undef KERNEL_SCALAR
#undef KERNEL_RESULT
        m.eval();
        dump();
        out_.done = m.o_done;
#define KERNEL_ARRAY(name, direction, length)                                                          \
    {                                                                                                  \
        constexpr std::size_t k = port_index(#name);                                                   \
        read(out_.memories[k], m.o_##name##_read_en, m.o_##name##_read_addr, m.o_##name##_write_en,   \
             m.o_##name##_write_addr, m.o_##name##_write_data);                                         \
    }
#define KERNEL_SCALAR(name, direction)
#define KERNEL_RESULT(name) out_.result = static_cast<std::int32_t>(m.o_##name);
#include KERNEL_COSIM_DEF
#undef KERNEL_CONSTANT
#undef KERNEL_ARRAY
#undef KERNEL_SCALAR
#undef KERNEL_RESULT
        return out_;
    }

    const circuit_outputs& outputs() const override { return out_; }

    bool edge() override {
        model_->i_clk = 1;
        model_->eval();
        dump();
        return context_.gotFinish() || context_.gotError();
    }

    void set_tracing(bool on) override { tracing_ = on && trace_; }

    std::optional<std::string> assertion_failure() const override {
        if (!context_.gotError() && !context_.gotFinish()) {
            return std::nullopt;
        }
        if (!assertion_message.empty()) {
            return assertion_message;
        }
        return std::string(context_.gotError() ? "the circuit stopped with an error ($stop or $fatal)"
                                               : "the circuit called $finish");
    }

private:
    template <class E, class A, class D>
    static void read(memory_request& r, E read_en, A read_addr, E write_en, A write_addr, D write_data) {
        r.read_en = read_en;
        r.read_addr = read_addr;
        r.write_en = write_en;
        r.write_addr = write_addr;
        r.write_data = write_data;
    }

    // Opens the waveform under a name of its own: it replaces path only when finished whole.
    void open_waveform(const std::string& path) {
        try {
            wave_.emplace(path);
        } catch (const failure& f) {
            throw waveform_failure(f);
        }
        if constexpr (std::is_same_v<Trace, VerilatedVcdC>) {
            vcd_ = std::make_unique<vcd_file>(*wave_);
            trace_ = std::make_unique<Trace>(vcd_.get());
        } else {
            // The FST writer needs a file to seek in, and a second one beside it: both in a staging
            // directory beside the target (in $TMPDIR when the path is written through).
            const char* tmpdir = std::getenv("TMPDIR");
            const std::string name = wave_->target().substr(wave_->target().rfind('/') + 1);
            const std::string where = !wave_->writes_through() ? directory_of(wave_->target())
                                      : tmpdir != nullptr && *tmpdir != '\0' ? tmpdir
                                                                             : "/tmp";
            remove_leftovers(where, name, "new");
            staging_.emplace(where, name, "new", "the waveform " + path);
            fst_path_ = staging_->path() + "/" + name;
            trace_ = std::make_unique<Trace>();
        }
        model_->trace(trace_.get(), 99);
        trace_->open(std::is_same_v<Trace, VerilatedVcdC> ? path.c_str() : fst_path_.c_str());
        if (!trace_->isOpen()) {
            throw failure(failure_kind::system, "cannot create the waveform " + path);
        }
        tracing_ = true;
    }

    void dump() {
        if (tracing_) {
            trace_->dump(time_);
            last_dumped_ = time_;
            dumped_ = true;
        }
        ++time_;
    }

    VerilatedContext context_;
    std::unique_ptr<Model> model_;
    std::optional<output_file> wave_;
    std::optional<staging_directory> staging_;
    std::string fst_path_;
    std::unique_ptr<vcd_file> vcd_;
    std::unique_ptr<Trace> trace_;
    std::uint64_t last_dumped_ = 0;
    bool dumped_ = false;
    bool tracing_ = false;
    std::uint64_t time_ = 0;
    circuit_outputs out_;
};

}  // namespace

std::unique_ptr<circuit> make_circuit(const circuit_setup& setup) {
    if (wave_format_of(setup.wave) == wave_format::fst) {
        return std::make_unique<verilated_circuit<KERNEL_COSIM_FST_MODEL, VerilatedFstC>>(setup);
    }
    return std::make_unique<verilated_circuit<KERNEL_COSIM_VCD_MODEL, VerilatedVcdC>>(setup);
}

std::unique_ptr<kernel_simulation> make_simulation(circuit& c, const kernel_terms& terms, int read_latency,
                                                   std::uint64_t cycle_limit, std::uint32_t seed) {
    using fst_circuit = verilated_circuit<KERNEL_COSIM_FST_MODEL, VerilatedFstC>;
    using vcd_circuit = verilated_circuit<KERNEL_COSIM_VCD_MODEL, VerilatedVcdC>;
    if (auto* fst = dynamic_cast<fst_circuit*>(&c)) {
        return std::make_unique<circuit_simulation<fst_circuit, circuit_kernel::MEMORIES>>(*fst, terms, read_latency, cycle_limit, seed);
    }
    if (auto* vcd = dynamic_cast<vcd_circuit*>(&c)) {
        return std::make_unique<circuit_simulation<vcd_circuit, circuit_kernel::MEMORIES>>(*vcd, terms, read_latency, cycle_limit, seed);
    }
    return std::make_unique<circuit_simulation<circuit, circuit_kernel::MEMORIES>>(c, terms, read_latency, cycle_limit, seed);
}

int kernel_cosim_print(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    const std::string text(buffer);
    if (text.find("Assertion failed") != std::string::npos) {
        if (assertion_message.empty()) {
            const std::size_t at = text.find("%Error: ");
            std::string message = at == std::string::npos ? text : text.substr(at + 8);
            while (!message.empty() && message.back() == '\n') {
                message.pop_back();
            }
            assertion_message = message;
        }
    } else if (text.find("Verilog $stop") == std::string::npos) {
        std::fputs(buffer, stdout);
    }
    return length;
}

const char* kernel_cosim_assertion_message() {
    return assertion_message.empty() ? nullptr : assertion_message.c_str();
}
