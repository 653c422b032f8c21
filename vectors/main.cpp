// vectors: reads, checks and compares the test bench's vector files. The one place that prints a
// failure with the tool's prefix and turns it into the exit status.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "calls/junit.h"
#include "calls/output_file.h"
#include "command_line/command_line.h"
#include "vectors/commands.h"

void report_problem(const std::string& message) {
    std::fprintf(stderr, "vectors: %s\n", terminal_text(message).c_str());
}

namespace {

int run_command(int argc, char** argv) {
    CLI::App app(
        "Reads, checks and compares vector files (transactions of values, as the test bench "
        "records them).",
        "vectors");
    follow_conventions(app);
    app.footer(
        "'vectors COMMAND --help' or 'vectors help COMMAND' describes one command.\n"
        "Exit status: 0 equal, valid or done, 1 different, a coverage goal missed or a suite short of its\n"
        "recording, 2 trouble (a file that cannot be read or written, is malformed or disagrees with its\n"
        "recording, a call outside the kernel's limits, a bad command line).");
    std::vector<command> commands;
    for (const command_setup setup : registered_commands()) {
        commands.push_back(setup(app));
    }
    // 'vectors help COMMAND' is 'vectors COMMAND --help'; the subcommand is there to be listed.
    std::string topic;
    CLI::App* help = app.add_subcommand("help", "describe a command, or the tool");
    help->add_option("COMMAND", topic, "the command to describe");
    std::vector<const char*> args(argv, argv + argc);
    try {
        // 'vectors help --help' is help's own help, and anything more is a bad command line.
        if (args.size() >= 3 && std::string(args[1]) == "help" && args[2][0] != '-') {
            if (args.size() > 3) {
                throw failure(failure_kind::usage, "help: unexpected argument '" + std::string(args[3]) +
                                                       "' (see 'vectors help --help')");
            }
            const auto named = [&](const command& c) { return c.subcommand->get_name() == args[2]; };
            if (std::none_of(commands.begin(), commands.end(), named)) {
                std::vector<std::string> names;
                for (const command& c : commands) {
                    names.push_back(c.subcommand->get_name());
                }
                throw failure(failure_kind::usage, "help: unknown command '" + std::string(args[2]) + "'" +
                                                       did_you_mean(args[2], names) + " (see 'vectors --help')");
            }
            args = {args[0], args[2], "--help"};
        }
        if (parse_command_line(app, static_cast<int>(args.size()), args.data()) ==
            command_line_request::answered) {
            return SAME;
        }
        if (help->parsed()) {
            // app.help() would describe the chosen subcommand, help itself.
            std::cout << app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal);
            return SAME;
        }
        for (const command& c : commands) {
            if (c.subcommand->parsed()) {
                return c.run();
            }
        }
        throw failure(failure_kind::usage, "a command is needed (see 'vectors --help')");
    } catch (const failure& f) {
        // Whatever its kind, a failure that stops a command is trouble: 1 answers a question that
        // could be asked ("different", "a goal missed"), as for the harness, never an input that
        // could not be taken (malformed, outside the kernel's limits, disagreeing).
        report_problem(f.what());
        return TROUBLE;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int status = run_command(argc, argv);
    // As GNU tools do: results that could not all be written are no success.
    if (const int error = finish_stdout()) {
        report_problem(std::string("write error on standard output: ") + std::strerror(error));
        return TROUBLE;
    }
    return status;
}
