// record_stimuli [--kernel K] [--seed S] CLASS COUNT: a test bench that makes COUNT calls of a
// kernel (histogram unless --kernel names another) of one of its stimulus classes in one process,
// so that each vector file gains COUNT transactions numbered 0 to COUNT - 1. Writes where the test bench does (../INPUT_VECTORS and ../C_OUT) and exits as it does
// (0 recorded, 1 recording failed, 2 limits broken); a bad command line exits EXIT_USAGE, a status
// of its own, and a help that cannot be written exits 1.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "calls/kernel_help.h"
#include "calls/output_file.h"
#include "command_line/command_line.h"
#include "recording/failure.h"
#include "recording/port_recording.h"

namespace {

// A bad command line (sysexits.h's EX_USAGE): apart from the test bench's statuses, so that a
// script can tell a mistyped class from a recording that failed or a test case that broke limits.
constexpr int EXIT_USAGE = 64;
constexpr long long MOST_CALLS = 1000000;

// The kernel that --kernel names, histogram without it.
const kernel_support& chosen_kernel(const std::string& name) {
    return name.empty() ? *all_kernels().front() : *find_kernel(name);
}

// Parses the command line and records; returns the exit status.
int record(int argc, char** argv) {
    const std::string first(all_kernels().front()->declaration.name);
    std::string about = wrapped("Records COUNT calls of a kernel (" + first +
                                    ", or the one --kernel names) of one of its stimulus classes where the "
                                    "test bench records (../INPUT_VECTORS and ../C_OUT), numbered 0 to COUNT - "
                                    "1 in each of the kernel's vector files.",
                                HELP_COLUMNS);
    about.pop_back();
    CLI::App app(about, "record_stimuli");
    follow_conventions(app);
    app.footer(kernel_classes_help(all_kernels()) +
               "\nExit status: 0 recorded, 1 recording failed, 2 a call broke the kernel's limits (as the\n"
               "test bench), 64 a bad command line.");
    std::string name;
    std::string kernel_name;
    long long count = 0;
    add_kernel_option(app, kernel_name, first);
    app.add_option("CLASS", name, "the stimulus class (listed below)")->required();
    // The class is the chosen kernel's, so it is checked once every option is known.
    app.parse_complete_callback([&] {
        std::vector<std::string> names;
        for (const stimulus_class& c : chosen_kernel(kernel_name).classes) {
            names.emplace_back(c.name);
        }
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            throw CLI::ValidationError("CLASS", "'" + name + "' is not a stimulus class" +
                                                    (kernel_name.empty() ? "" : " of " + kernel_name) +
                                                    did_you_mean(name, names));
        }
    });
    app.add_option("COUNT", count, "the number of calls, 1 to " + std::to_string(MOST_CALLS))
        ->required()
        ->check(whole_number(1, MOST_CALLS));
    std::uint32_t seed = DEFAULT_STIMULUS_SEED;
    app.add_option("--seed", seed,
                   "the pseudo-random data, 0 to " + std::to_string(UINT32_MAX) + " (default " +
                       std::to_string(DEFAULT_STIMULUS_SEED) + ")")
        ->type_name("S")
        ->check(whole_number(0, UINT32_MAX));
    // The recording's notices read as the kernel's test bench's, as its failures do below.
    static std::string kernel_prefix(all_kernels().front()->declaration.name);
    set_recording_notice(
        [](const std::string& line) { std::fprintf(stderr, "%s: %s\n", kernel_prefix.c_str(), line.c_str()); });
    try {
        if (parse_command_line(app, argc, argv) == command_line_request::answered) {
            return EXIT_SUCCESS;
        }
        const kernel_support& kernel = chosen_kernel(kernel_name);
        kernel_prefix = std::string(kernel.declaration.name);
        kernel_values values(kernel.declaration);
        for (std::int32_t call = 0; call < count; ++call) {
            kernel.fill_stimulus(name, call, values, seed);
            record_call(values);
        }
    } catch (const failure& f) {
        // What goes wrong while recording reads as the test bench's own messages do ("histogram: "),
        // since a script may run either; only the command line is this program's.
        std::fprintf(stderr, "%s: %s\n", f.kind() == failure_kind::usage ? "record_stimuli" : kernel_prefix.c_str(),
                     f.what());
        switch (f.kind()) {
            case failure_kind::usage:
                return EXIT_USAGE;
            case failure_kind::limits:
                return EXIT_LIMIT_VIOLATION;
            case failure_kind::system:
            case failure_kind::malformed:
                break;
        }
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
    const int status = record(argc, argv);
    // The help and the version are its only output there: one that could not all be written is
    // no success.
    if (const int error = finish_stdout()) {
        std::fprintf(stderr, "record_stimuli: write error on standard output: %s\n", std::strerror(error));
        return EXIT_FAILURE;
    }
    return status;
}
