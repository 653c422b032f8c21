// kernel_counterexample TRACE OUTPUT: turns the trace of a failed proof (the VCD that
// yosys-smtbmc writes for formal/kernel_formal.sv) into a vector set that the harness runs: the
// call's inputs in OUTPUT/INPUT_VECTORS and the C++ kernel's outputs for them in OUTPUT/C_OUT, one
// transaction numbered 0. The proof's call has 8 samples; the recording has SAMPLE_COUNT, so the
// samples and bins past the proof's are 0, which the kernel leaves alone (no sample past n is
// processed, no bin past the proof's is named).

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "calls/output_file.h"
#include "command_line/command_line.h"
#include "kernels/histogram/compute.h"
#include "recording/failure.h"
#include "kernels/histogram/ports.h"
#include "recording/vector_file.h"

namespace {

constexpr int EXIT_TROUBLE = 2;  // a bad command line, as for vectors and the harness
constexpr std::string_view WRAPPER = "kernel_formal";

// The bits of one signal, least significant first.
using bits = std::vector<bool>;

// The wrapper's inputs that the proof ranges over: n, and the samples and bins of its call.
struct proof_inputs {
    bits n, features, weights, hist_start;
};

// The longest word of a trace that is kept whole: far more than the widest input's value (32 bits
// a sample), so that no trace, however long its words, makes the reader hold more than this.
constexpr std::size_t MAX_WORD = 1U << 16;
constexpr std::size_t MAX_INPUT_BITS = 32 * SAMPLE_COUNT;

// The words of a file, read a block at a time. A word longer than MAX_WORD keeps its first
// MAX_WORD characters and is marked cut.
class trace_words {
public:
    explicit trace_words(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "rb")) {
        if (file_ == nullptr) {
            throw system_failure(path, errno);
        }
    }
    ~trace_words() { std::fclose(file_); }
    trace_words(const trace_words&) = delete;
    trace_words& operator=(const trace_words&) = delete;

    // The next word; false at the end of the file.
    bool next(std::string& word, bool& cut) {
        word.clear();
        cut = false;
        int ch = 0;
        while ((ch = get()) != EOF && is_space(ch)) {
        }
        if (ch == EOF) {
            return false;
        }
        do {
            if (word.size() < MAX_WORD) {
                word += static_cast<char>(ch);
            } else {
                cut = true;
            }
        } while ((ch = get()) != EOF && !is_space(ch));
        return true;
    }

private:
    static bool is_space(int ch) {
        return ch == ' ' || ch == '\n' || ch == '\t' || ch == '\r' || ch == '\v' || ch == '\f';
    }
    int get() {
        if (at_ == size_) {
            size_ = std::fread(buffer_, 1, sizeof buffer_, file_);
            at_ = 0;
            if (size_ == 0) {
                if (std::ferror(file_)) {
                    throw system_failure(path_, errno);
                }
                return EOF;
            }
        }
        return static_cast<unsigned char>(buffer_[at_++]);
    }

    std::string path_;
    std::FILE* file_;
    char buffer_[1 << 16];
    std::size_t at_ = 0, size_ = 0;
};

// A word of the trace as a message shows it: at most 20 characters.
std::string shown(const std::string& word, bool cut) {
    return word.size() > 20 || cut ? word.substr(0, 20) + "..." : word;
}

// Reads the first value of each of the wrapper's inputs from the VCD at path. They are constant
// over the trace (anyconst), so the value at its first step is the call's. Each input's first
// declaration in the wrapper's scope is the one read; its width must be 1 to MAX_INPUT_BITS.
proof_inputs read_trace(const std::string& path) {
    trace_words words(path);
    const std::map<std::string, bits proof_inputs::*> wanted = {{"n", &proof_inputs::n},
                                                                {"features", &proof_inputs::features},
                                                                {"weights", &proof_inputs::weights},
                                                                {"hist_start", &proof_inputs::hist_start}};
    const auto not_the_proofs = ": not the trace of a failed proof of formal/kernel_formal.sv";
    struct declared {
        bits proof_inputs::*input;
        std::size_t width;
    };
    std::map<std::string, declared> by_code;  // VCD id -> input, at most one entry per input
    std::size_t depth = 0;                    // of $scope, counted, not kept
    bool wrapper_outermost = false;           // the outermost scope open is the wrapper's
    proof_inputs found;
    std::string token, kind, name, type, width, code;
    bool cut = false, name_cut = false, width_cut = false, code_cut = false;
    while (words.next(token, cut)) {
        if (token == "$scope") {
            words.next(kind, cut);
            words.next(name, name_cut);
            if (depth == 0) wrapper_outermost = name == WRAPPER && !name_cut;
            ++depth;
        } else if (token == "$upscope") {
            if (depth > 0) --depth;
        } else if (token == "$var") {
            words.next(type, cut);
            words.next(width, width_cut);
            words.next(code, code_cut);
            words.next(name, name_cut);
            const auto input = wanted.find(name);
            if (depth != 1 || !wrapper_outermost || name_cut || input == wanted.end()) {
                continue;
            }
            const std::string what = std::string(WRAPPER) + "." + name;
            std::size_t bits_wide = 0;
            const auto [end, error] = std::from_chars(width.data(), width.data() + width.size(), bits_wide);
            if (width_cut || error != std::errc() || end != width.data() + width.size() || bits_wide == 0 ||
                bits_wide > MAX_INPUT_BITS) {
                throw failure(failure_kind::malformed, path + ": " + what + " is declared " + shown(width, width_cut) +
                                                           " bits wide, not 1 to " + std::to_string(MAX_INPUT_BITS) +
                                                           not_the_proofs);
            }
            if (code_cut) {
                throw failure(failure_kind::malformed, path + ": the identifier of " + what + " is longer than " +
                                                           std::to_string(MAX_WORD) + " characters" + not_the_proofs);
            }
            bool known = false;
            for (const auto& [other, entry] : by_code) known = known || entry.input == input->second;
            if (!known) by_code.emplace(code, declared{input->second, bits_wide});
        } else if (token.size() > 1 && (token[0] == 'b' || token[0] == 'B')) {
            const bool value_cut = cut;
            if (!words.next(code, code_cut)) break;
            const auto input = by_code.find(code);
            if (code_cut || input == by_code.end() || !(found.*(input->second.input)).empty()) {
                continue;
            }
            if (value_cut) {
                throw failure(failure_kind::malformed, path + ": a value of " + std::to_string(MAX_WORD) +
                                                           " digits or more for an input of " +
                                                           std::to_string(input->second.width) + " bits" +
                                                           not_the_proofs);
            }
            // Most significant digit first; a shorter value is extended with zeros.
            const std::string_view digits = std::string_view(token).substr(1);
            bits value(input->second.width, false);
            for (std::size_t i = 0; i < digits.size() && i < value.size(); ++i) {
                value[i] = digits[digits.size() - 1 - i] == '1';
            }
            found.*(input->second.input) = value;
        }
    }
    for (const auto& [input_name, member] : wanted) {
        if ((found.*member).empty()) {
            throw failure(failure_kind::malformed,
                          path + ": no value of " + std::string(WRAPPER) + "." + input_name + not_the_proofs);
        }
    }
    return found;
}

// Bits [offset, offset + width) as a number.
std::uint32_t field(const bits& b, std::size_t offset, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        if (b.at(offset + i)) value |= 1U << i;
    }
    return value;
}

// The call as a recording holds it: SAMPLE_COUNT samples and bins, zero past the proof's.
struct call {
    std::vector<std::int32_t> feature, weight, hist, output_hist;
    std::int32_t n = 0, end = -1;
    std::size_t proof_samples = 0;
};

call to_call(const proof_inputs& in, const std::string& path) {
    call c;
    c.proof_samples = in.hist_start.size() / 32;
    if (c.proof_samples == 0 || c.proof_samples > SAMPLE_COUNT || in.hist_start.size() % 32 != 0 ||
        in.weights.size() != c.proof_samples * 32 || in.features.size() % c.proof_samples != 0 ||
        in.features.size() / c.proof_samples > 32 || in.n.size() != 32) {
        throw failure(failure_kind::malformed, path + ": the proof's inputs have widths that do not fit together");
    }
    const std::size_t address_width = in.features.size() / c.proof_samples;
    c.feature.assign(SAMPLE_COUNT, 0);
    c.weight.assign(SAMPLE_COUNT, 0);
    c.hist.assign(SAMPLE_COUNT, 0);
    for (std::size_t i = 0; i < c.proof_samples; ++i) {
        c.feature[i] = static_cast<std::int32_t>(field(in.features, i * address_width, address_width));
        c.weight[i] = static_cast<std::int32_t>(field(in.weights, i * 32, 32));
        c.hist[i] = static_cast<std::int32_t>(field(in.hist_start, i * 32, 32));
    }
    c.n = static_cast<std::int32_t>(field(in.n, 0, 32));
    c.output_hist = c.hist;
    const kernel_result result = histogram_compute(const_samples(c.feature.data(), SAMPLE_COUNT),
                                                   const_samples(c.weight.data(), SAMPLE_COUNT),
                                                   samples(c.output_hist.data(), SAMPLE_COUNT), c.n);
    if (result.violation) {
        throw failure(failure_kind::limits, path + ": " + describe(*result.violation));
    }
    c.end = result.end;
    return c;
}

void make_directory(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) != 0) {
        throw system_failure("cannot create", path, errno);
    }
}

void write_port(const std::string& directory, const port& p, const std::vector<std::int32_t>& values) {
    const std::string path = port_file_in(directory, p);
    if (const int error = append_transaction(path.c_str(), 0, values); error != 0) {
        throw system_failure("cannot write", path, error);
    }
}

std::string list(const std::vector<std::int32_t>& values, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += (i ? " " : "") + std::to_string(values[i]);
    }
    return text;
}

// Parses the command line and writes the vector set; returns the exit status.
int turn_into_vectors(int argc, char** argv) {
    CLI::App app(
        "Turns the trace of a failed proof (TRACE, the VCD of formal/kernel_formal.sv) into a vector set\n"
        "that the harness runs: OUTPUT/INPUT_VECTORS with the call's inputs (samples and bins past the\n"
        "proof's 8 are 0) and OUTPUT/C_OUT with the C++ kernel's outputs for them. OUTPUT must not exist.",
        "kernel_counterexample");
    follow_conventions(app);
    app.footer("Exit status: 0 written, 1 the trace cannot be read or holds no proof's inputs, or a file\n"
               "cannot be written, 2 a bad command line.");
    std::string trace, output;
    app.add_option("TRACE", trace, "the counterexample's VCD")->required();
    app.add_option("OUTPUT", output, "the folder to create for the vector set")->required();
    try {
        if (parse_command_line(app, argc, argv) == command_line_request::answered) {
            return EXIT_SUCCESS;
        }
        const call c = to_call(read_trace(trace), trace);
        make_directory(output);
        const std::string inputs = output + "/" + std::string(INPUT_DIRECTORY_NAME);
        const std::string outputs = output + "/" + std::string(OUTPUT_DIRECTORY_NAME);
        make_directory(inputs);
        make_directory(outputs);
        write_port(inputs, ports::feature, c.feature);
        write_port(inputs, ports::weight, c.weight);
        write_port(inputs, ports::input_hist, c.hist);
        write_port(inputs, ports::n, {c.n});
        write_port(outputs, ports::output_hist, c.output_hist);
        write_port(outputs, ports::end, {c.end});
        std::printf("counterexample: n = %d\n  feature %s\n  weight  %s\n  hist    %s (as it starts)\n"
                    "  the kernel leaves hist %s, end %d\nvector set in %s (%s, %s)\n",
                    c.n, list(c.feature, c.proof_samples).c_str(), list(c.weight, c.proof_samples).c_str(),
                    list(c.hist, c.proof_samples).c_str(), list(c.output_hist, c.proof_samples).c_str(), c.end,
                    output.c_str(), inputs.c_str(), outputs.c_str());
    } catch (const failure& f) {
        std::fprintf(stderr, "kernel_counterexample: %s\n", f.what());
        return f.kind() == failure_kind::usage ? EXIT_TROUBLE : EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
    const int status = turn_into_vectors(argc, argv);
    if (const int error = finish_stdout()) {
        std::fprintf(stderr, "kernel_counterexample: write error on standard output: %s\n", std::strerror(error));
        return EXIT_FAILURE;
    }
    return status;
}
