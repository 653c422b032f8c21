/*
 * Adds the subcommand that reports which of a kernel's coverage points a directory of recorded
 * inputs reaches. The setup binds the command line to shared options, and the run it returns hands
 * them to coverage_command. That function picks the kernel and measures under a read lock, then
 * prints either JSON or a table. The points below their goal decide the exit status in both
 * formats, and a failure while measuring ends the command before it writes to stdout.
 */
#include "calls/coverage.h"
#include "calls/kernel_choice.h"
#include "calls/kernel_help.h"
#include "calls/recording_lock.h"

#include <cstdio>
#include <memory>

#include "vectors/commands.h"

namespace {

// The help, with every kernel's input files.
std::string coverage_help() {
    std::string help = R"(the kernel's coverage points that recorded inputs reach

Counts, over every call recorded in INPUT_DIR (its input files, read as replay reads them), the
coverage points of the kernel whose input files INPUT_DIR holds, unless --kernel names it (a
directory that holds input files of two kernels needs it): the kernel's own points, then, for
each array that it writes, whether its first and its last element ever came out of a call
changed. Prints a table of the points (hits, goal, covered), or with --json an object
{"calls": N, "points": [{"name", "hits", "goal", "covered"}, ...]}. Each kernel's input files,
with the values of one transaction:
)" + kernel_files_help(all_kernels(), listed_files::inputs);
    help.pop_back();  // CLI11 ends a description with a line feed of its own
    return help;
}

int coverage_command(const std::string& input_dir, const std::string& kernel, bool json) {
    // The results are declared outside the try block because the lock is released at its end: what
    // follows works on them alone and does not read the recording again.
    measured_coverage counter;
    std::string_view chosen;
    try {
        const recording_read_lock reading({input_dir});
        const kernel_support& support = kernel_of_inputs(kernel, input_dir);
        chosen = support.declaration.name;
        counter = measure_coverage(support, input_dir);
    } catch (const failure& f) {
        report_problem(f.what());
        return TROUBLE;
    }
    const std::vector<coverage_point>& points = counter.points;
    const std::vector<coverage_point> missing = missing_points(points);
    if (json) {
        std::fputs(coverage_json(counter.calls, points).c_str(), stdout);
        return missing.empty() ? SAME : DIFFERENT;
    }
    // The name is a string_view, which need not end in a null character, so it is copied into a
    // string for printf.
    std::printf("coverage of %s in %s: %s\n", std::string(chosen).c_str(), input_dir.c_str(),
                plural(counter.calls, "call").c_str());
    std::fputs(coverage_table(points).c_str(), stdout);
    if (missing.empty()) {
        std::printf("coverage: every goal met\n");
        return SAME;
    }
    std::string names;
    for (const coverage_point& p : missing) {
        // The separator goes before each name but the first, so two points read as "a, b".
        names += (names.empty() ? "" : ", ") + std::string(p.name);
    }
    std::printf("coverage: %s below the goal: %s\n", plural(missing.size(), "point").c_str(), names.c_str());
    return DIFFERENT;
}

struct coverage_options {
    std::string input;
    std::string kernel;
    bool json = false;
};

command setup(CLI::App& vectors) {
    CLI::App* sub = vectors.add_subcommand("coverage", coverage_help());
    sub->footer(
        "Exit status: 0 every goal met, 1 some goal not met (they are listed), 2 trouble (files that\n"
        "cannot be read, are malformed or disagree, a call outside the kernel's limits).");
    // Parsing fills the options after setup has returned, so they are held by a shared_ptr that
    // the returned run keeps alive.
    auto options = std::make_shared<coverage_options>();
    sub->add_option("INPUT_DIR", options->input, "the recorded inputs, e.g. INPUT_VECTORS")->required();
    sub->add_flag("--json", options->json, "an object for tools instead of the table");
    add_kernel_option(*sub, options->kernel, "from INPUT_DIR's file names");
    return {sub, [options] { return coverage_command(options->input, options->kernel, options->json); }};
}

// Place 6 lists the command after check (1), diff (3) and compare (4). The setup is passed and not
// called, as it needs the app that main hands it later.
const command_registration registration(6, setup);

}  // namespace
