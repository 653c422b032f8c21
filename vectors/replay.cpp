/*
 * Runs the C++ kernel again over recorded inputs and writes its results as a fresh set of output
 * files. For each call, replay reads the inputs, checks the limits, computes and appends; one
 * kernel_call carries both, as compute works on the same values that append then writes. The
 * outputs are started once, at the first good call, and committed once, after the reader has ended
 * without a problem.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>

#include "calls/output_file.h"
#include "calls/recorded_calls.h"
#include "calls/recording_lock.h"
#include "calls/kernel_choice.h"
#include "calls/kernel_help.h"
#include "vectors/commands.h"

namespace {

// The help, with every kernel's files.
std::string replay_help() {
    // The list of files is built from all_kernels(), so it follows the kernels there are and needs
    // no upkeep here.
    std::string help = R"(run the C++ kernel on recorded inputs, write its outputs

Runs the C++ kernel on every transaction recorded in INPUT_DIR (its input files, which must agree
on their numbering) and writes its results as its output files into OUTPUT_DIR, with the same
transaction numbers, replacing them there only once every transaction has been replayed: a
failing run leaves them as they were. 'vectors compare C_OUT OUTPUT_DIR' then shows whether a
recording and its replay agree. The kernel is the one whose input files INPUT_DIR holds, unless
--kernel names it; a directory that holds input files of two kernels needs --kernel. The summary
names the kernel. Each kernel's input files, then its output files, with the values of one
transaction:
)" + kernel_files_help(all_kernels());
    help.pop_back();  // CLI11 ends a description with a line feed of its own
    return help;
}

struct replay_options {
    std::string input;
    std::string output;
    std::string kernel;
};

int replay(const replay_options& options) {
    const std::string& input = options.input;
    const std::string& output = options.output;
    const recording_read_lock reading({input});
    // Nothing of the output directory is touched before the inputs have been read whole: the
    // outputs are staged beside it and put in place at the end.
    refuse_writing_on(output, {input, recorded_outputs_beside(input)});
    std::uint64_t replayed = 0;
    const kernel_declaration& kernel = kernel_of_inputs(options.kernel, input).declaration;
    recorded_inputs inputs(kernel, input);
    call_outputs outputs(kernel, output);
    kernel_call call(kernel);
    while (inputs.next(call)) {
        // Precedes compute, so the kernel never runs on values outside its limits.
        if (const auto problem = limits_problem(call, inputs.directory())) {
            throw *problem;
        }
        kernel.compute(call.values);
        // True for the first call alone: an empty recording, or one whose first call is refused,
        // throws before the outputs are started.
        if (replayed++ == 0) {
            outputs.start();
        }
        outputs.append(call.number, call.values);
    }
    // A problem also ends the loop, so it has to be ruled out before the commit; otherwise the
    // outputs of a recording read in part would replace whole ones.
    if (inputs.problem()) {
        throw *inputs.problem();
    }
    if (replayed == 0) {
        throw failure(failure_kind::system, "nothing to replay: " + input + " holds no transaction");
    }
    outputs.commit();
    std::printf("replay: %s of %s from %s into %s\n", plural(replayed, "transaction").c_str(),
                std::string(kernel.name).c_str(), input.c_str(), output.c_str());
    return SAME;
}

command setup(CLI::App& vectors) {
    CLI::App* sub = vectors.add_subcommand("replay", replay_help());
    sub->footer(
        "Exit status: 0 replayed, 2 trouble (a file that cannot be read or written, inputs that are\n"
        "malformed, disagree or hold a call outside the kernel's limits, OUTPUT_DIR the same as\n"
        "INPUT_DIR).");
    // Held by the returned function too, since parsing fills it and replay reads it after setup
    // has returned.
    auto options = std::make_shared<replay_options>();
    sub->add_option("INPUT_DIR", options->input, "the recorded inputs, e.g. INPUT_VECTORS")->required();
    sub->add_option("OUTPUT_DIR", options->output, "where the output files go")->required();
    add_kernel_option(*sub, options->kernel, "from INPUT_DIR's file names");
    return {sub, [options] { return replay(*options); }};
}

const command_registration registration(5, setup);

}  // namespace
