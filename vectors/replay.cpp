#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "calls/recorded_calls.h"
#include "kernel/compute.h"
#include "vectors/commands.h"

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
    call_outputs outputs(output);
    recorded_inputs inputs(args[0]);
    kernel_call call;
    std::uint64_t replayed = 0;
    try {
        outputs.start();
        while (inputs.next(call)) {
            const kernel_result result = histogram_compute(call.feature, call.weight, call.hist, call.n);
            if (result.violation) {
                std::fprintf(stderr, "vectors: %s: transaction %d: %s\n", inputs.directory().c_str(),
                             call.number, describe(*result.violation).c_str());
                return DIFFERENT;
            }
            outputs.append(call.number, call.hist, result.end);
            ++replayed;
        }
    } catch (const failure& f) {
        std::fprintf(stderr, "vectors: %s\n", f.what());
        return TROUBLE;
    }
    if (inputs.problem()) {
        std::fprintf(stderr, "vectors: %s\n", inputs.problem()->what());
        return inputs.problem()->kind() == failure_kind::system ? TROUBLE : DIFFERENT;
    }
    if (replayed == 0) {
        std::fprintf(stderr, "vectors: nothing to replay: %s holds no transaction\n", args[0].c_str());
        return TROUBLE;
    }
    std::printf("replay: %s from %s into %s\n", plural(replayed, "transaction").c_str(), args[0].c_str(),
                output.c_str());
    return SAME;
}
