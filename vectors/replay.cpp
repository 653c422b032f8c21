#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "calls/output_file.h"
#include "calls/recorded_calls.h"
#include "kernel/compute.h"
#include "vectors/commands.h"

namespace {

constexpr const char* REPLAY_HELP = R"(run the C++ kernel on recorded inputs, write its outputs

Runs the C++ kernel on every transaction recorded in INPUT_DIR (input_feature.dat,
input_weight.dat, input_hist.dat and input_n.dat, which must agree on their numbering) and writes
its results as output_hist.dat and output_end.dat into OUTPUT_DIR, with the same transaction
numbers, replacing them there only once every transaction has been replayed: a failing run
leaves them as they were. 'vectors compare C_OUT OUTPUT_DIR' then shows whether a recording and
its replay agree.)";

struct replay_options {
    std::string input;
    std::string output;
};

int replay(const replay_options& options) {
    const std::string& input = options.input;
    const std::string& output = options.output;
    bool created = false;
    // Nothing of the output directory is touched before the inputs have been read whole: the
    // outputs are written under temporary names and put in place at the end.
    std::uint64_t replayed = 0;
    try {
        refuse_same_directory(output, {input});
        recorded_inputs inputs(input);
        call_outputs outputs(output);
        kernel_call call;
        while (inputs.next(call)) {
            const kernel_result result = histogram_compute(call.feature, call.weight, call.hist, call.n);
            if (result.violation) {
                throw failure(failure_kind::limits, inputs.directory() + ": transaction " +
                                                        std::to_string(call.number) + ": " +
                                                        describe(*result.violation));
            }
            if (replayed++ == 0) {
                if (mkdir(output.c_str(), 0777) == 0) {
                    created = true;
                } else if (errno != EEXIST) {
                    throw system_failure("cannot create", output, errno);
                }
                outputs.start();
            }
            outputs.append(call.number, call.hist, result.end);
        }
        if (inputs.problem()) {
            throw *inputs.problem();
        }
        if (replayed == 0) {
            throw failure(failure_kind::system, "nothing to replay: " + input + " holds no transaction");
        }
        outputs.commit();
    } catch (const failure&) {
        if (created) {
            (void)rmdir(output.c_str());  // only if still empty, as the run found it
        }
        throw;
    }
    std::printf("replay: %s from %s into %s\n", plural(replayed, "transaction").c_str(), input.c_str(),
                output.c_str());
    return SAME;
}

command setup(CLI::App& vectors) {
    CLI::App* sub = vectors.add_subcommand("replay", REPLAY_HELP);
    sub->footer(
        "Exit status: 0 replayed, 1 invalid inputs (malformed, disagreeing, or outside the kernel's\n"
        "limits), 2 trouble (a file that cannot be read or written, OUTPUT_DIR the same as INPUT_DIR).");
    auto options = std::make_shared<replay_options>();
    sub->add_option("INPUT_DIR", options->input, "the recorded inputs, e.g. INPUT_VECTORS")->required();
    sub->add_option("OUTPUT_DIR", options->output, "where output_hist.dat and output_end.dat go")->required();
    return {sub, [options] { return replay(*options); }};
}

const command_registration registration(5, setup);

}  // namespace
