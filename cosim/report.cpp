#include "cosim/report.h"

#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "calls/text.h"
#include "kernels/histogram/ports.h"

namespace {

std::string explain_bin(const histogram_call& call, int bin, std::int32_t expected, std::int32_t actual,
                        std::uint64_t last_write) {
    std::string text = "transaction " + std::to_string(call.number) + ", bin " + std::to_string(bin) +
                       ": expected " + show_value(expected) + ", actual " + show_value(actual) +
                       "; the bin started at " + std::to_string(call.hist[static_cast<std::size_t>(bin)]);
    std::vector<std::string> samples;
    for (std::int32_t i = 0; i < call.n; ++i) {
        if (call.feature[static_cast<std::size_t>(i)] == bin) {
            samples.push_back(std::to_string(i) + " (weight " +
                              std::to_string(call.weight[static_cast<std::size_t>(i)]) + ")");
        }
    }
    if (samples.empty()) {
        text += "; no sample named it";
    } else {
        text += "; samples that named it: ";
        constexpr std::size_t SHOWN = 8;
        for (std::size_t k = 0; k < samples.size() && k < SHOWN; ++k) {
            text += (k ? ", " : "") + samples[k];
        }
        if (samples.size() > SHOWN) {
            text += " and " + std::to_string(samples.size() - SHOWN) + " more";
        }
    }
    return text + (last_write == UINT64_MAX ? "; never written"
                                            : "; last written in cycle " + std::to_string(last_write));
}

}  // namespace

std::vector<std::string> differences_of(const histogram_call& call, const call_result& result,
                                        const std::vector<std::uint64_t>& write_cycles,
                                        const vector_transaction& hist, const vector_transaction& end) {
    std::vector<std::string> lines;
    for (int b = 0; b < SAMPLE_COUNT; ++b) {
        const auto bin = static_cast<std::size_t>(b);
        if (result.hist[bin] != hist.values[bin]) {
            lines.push_back(explain_bin(call, b, hist.values[bin], result.hist[bin], write_cycles[bin]));
        }
    }
    if (result.end != end.values[0]) {
        lines.push_back("transaction " + std::to_string(call.number) + ", end: expected " +
                        std::to_string(end.values[0]) + ", actual " + std::to_string(result.end) + " (n is " +
                        std::to_string(call.n) + ")");
    }
    return lines;
}

std::string describe_failure(const histogram_call& call, const call_failure& f, std::uint32_t seed) {
    std::string text =
        "transaction " + std::to_string(call.number) + ", " +
        (f.sample ? "sample " + std::to_string(*f.sample) : std::string("before its first sample")) +
        ", cycle " + std::to_string(f.cycle) + " (seed " + std::to_string(seed) + "): ";
    switch (f.what) {
        case call_failure::kind::protocol:
            return text + f.port + ": " + f.message;
        case call_failure::kind::assertion:
            return text + "assertion failed: " + f.message;
        case call_failure::kind::hang:
            return text + "hung: " + f.message;
    }
    return text;
}

void write_repro(const std::string& dir, const std::vector<histogram_call>& calls, const std::string& about) {
    for (const port& p : {ports::feature, ports::output_hist}) {
        const std::string sub = dir + "/" + std::string(directory_name(p));
        if (mkdir(sub.c_str(), 0777) != 0) {
            throw system_failure("cannot create", sub, errno);
        }
    }
    for (const port& p : ports::all) {
        const std::string path = port_file_under(dir, p);
        int error = create_vector_file(path.c_str());
        for (std::size_t k = 0; k < calls.size() && error == 0; ++k) {
            histogram_call inputs = calls[k];
            const kernel_outputs expected = expected_outputs(inputs);
            std::span<const std::int32_t> values = expected.hist;
            if (p.side == file_side::input) {
                values = inputs.values_of(p);
            } else if (p.file_name == ports::end.file_name) {
                values = std::span<const std::int32_t>(&expected.end, 1);
            }
            error = append_transaction(path.c_str(), inputs.number, values);
        }
        if (error != 0) {
            throw system_failure("cannot write", path, error);
        }
    }
    const std::string note = dir + "/" + REPRO_NOTE;
    std::FILE* f = std::fopen(note.c_str(), "w");
    const bool written = f != nullptr && std::fputs((about + "\n").c_str(), f) >= 0;
    const int error = errno;
    if (f == nullptr || std::fclose(f) != 0 || !written) {
        throw system_failure("cannot write", note, f == nullptr || !written ? error : errno);
    }
}

std::string repro_base(const std::string& output) {
    std::filesystem::path out = std::filesystem::path(output).lexically_normal();
    if (out.filename().empty()) out = out.parent_path();  // a trailing slash
    const std::filesystem::path set = out.parent_path();
    const bool named = !set.empty() && set.filename() != "." && set.filename() != "..";
    if (access(((named ? set.string() : output + "/..") + "/" + REPRO_NOTE).c_str(), F_OK) != 0) {
        return output + "/repro";
    }
    return named ? (set.parent_path() / "repro").string() : output + "/../../repro";
}
