#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kernel/histogram.h"
#include "recording/port_recording.h"
#include "vectors/commands.h"
#include "vectors/recorded_inputs.h"

namespace {

constexpr const char* REPLAY_USAGE = R"(usage: vectors replay INPUT_DIR OUTPUT_DIR

Runs the C++ kernel on every transaction recorded in INPUT_DIR (input_feature.dat,
input_weight.dat, input_hist.dat and input_n.dat, which must agree on their numbering) and writes
its results as output_hist.dat and output_end.dat into OUTPUT_DIR, replacing them there, with the
same transaction numbers. 'vectors compare C_OUT OUTPUT_DIR' then shows whether a recording and
its replay agree.

Exit status: 0 replayed, 1 invalid inputs (malformed, disagreeing, or outside the kernel's
limits), 2 trouble (a file that cannot be read or written).
)";

// Replaces path with an empty vector file.
bool start_empty(const std::string& path) {
    if (const int error = create_vector_file(path.c_str())) {
        std::fprintf(stderr, "vectors: cannot create %s: %s\n", path.c_str(), std::strerror(error));
        return false;
    }
    return true;
}

}  // namespace

int run_replay(const arguments& args) {
    if (help_requested(args, REPLAY_USAGE)) return SAME;
    if (args.size() != 2 || args[0].rfind("--", 0) == 0 || args[1].rfind("--", 0) == 0) {
        return usage_error("replay takes an input and an output directory", REPLAY_USAGE);
    }
    const std::string& output = args[1];
    if (mkdir(output.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "vectors: cannot create %s: %s\n", output.c_str(), std::strerror(errno));
        return TROUBLE;
    }
    const std::string hist_path = output + "/" + std::string(file_name(PORTS[4]));
    const std::string end_path = output + "/" + std::string(file_name(PORTS[5]));
    if (!start_empty(hist_path) || !start_empty(end_path)) {
        return TROUBLE;
    }
    recorded_inputs inputs(args[0]);
    kernel_call call;
    std::uint64_t replayed = 0;
    while (inputs.next(call)) {
        if (const auto violation = find_limit_violation(call.feature, call.n)) {
            std::fprintf(stderr, "vectors: %s: transaction %d: %s\n", inputs.directory().c_str(), call.number,
                         describe(*violation).c_str());
            return DIFFERENT;
        }
        const std::int32_t end = histogram_compute(call.feature, call.weight, call.hist, call.n);
        for (const auto& [path, values] : {std::pair{&hist_path, std::span<const std::int32_t>(call.hist)},
                                           std::pair{&end_path, std::span<const std::int32_t>(&end, 1)}}) {
            if (const int error = append_transaction(path->c_str(), call.number, values)) {
                std::fprintf(stderr, "vectors: cannot append to %s: %s\n", path->c_str(),
                             std::strerror(error));
                return TROUBLE;
            }
        }
        ++replayed;
    }
    if (inputs.problem()) {
        std::fprintf(stderr, "vectors: %s\n", inputs.problem()->message.c_str());
        return inputs.problem()->what == read_problem::kind::unreadable ? TROUBLE : DIFFERENT;
    }
    if (replayed == 0) {
        std::fprintf(stderr, "vectors: nothing to replay: %s holds no transaction\n", args[0].c_str());
        return TROUBLE;
    }
    std::printf("replay: %s from %s into %s\n", plural(replayed, "transaction").c_str(), args[0].c_str(),
                output.c_str());
    return SAME;
}
