#pragma once
// The commands of the vectors tool. Each lives in a file of its own that registers it (a static
// command_registration); main adds the registered commands to the tool and runs the one chosen.
// A command writes results on stdout, reports problems through report_problem and returns the
// exit status; a failure that stops it is thrown to main, which prints it and picks the status.

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "calls/text.h"
#include "recording/failure.h"
#include "recording/vector_file.h"

// Exit statuses, as diff and cmp have them, and as the harness has them.
inline constexpr int SAME = 0;       // equal, valid, or done
inline constexpr int DIFFERENT = 1;  // different, a coverage goal missed, a suite short of its recording
inline constexpr int TROUBLE = 2;    // a file that cannot be read or is invalid, a bad command line

// A command added to the tool: its subcommand and what runs when it is chosen (the exit status).
struct command {
    CLI::App* subcommand = nullptr;
    std::function<int()> run;
};

// Adds one command to the vectors app: the subcommand, its help, its options bound to state that
// the returned run captures.
using command_setup = command (*)(CLI::App& vectors);

// Registers a command at static initialisation, listed in the help by place (lowest first):
//   const command_registration registration(place, setup);
struct command_registration {
    command_registration(int place, command_setup setup);
};

// The registered commands' setups, by place.
std::vector<command_setup> registered_commands();

// Prints a problem that does not stop the command on stderr, one line with the program's prefix,
// a file name in it escaped as terminal_text escapes it.
void report_problem(const std::string& message);

// Outcome of comparing two vector files transaction by transaction.
struct diff_outcome {
    int status = SAME;               // SAME, DIFFERENT or TROUBLE
    std::uint64_t differences = 0;   // every difference found, shown or not
    std::uint64_t transactions = 0;  // transactions compared
    std::string trouble;             // why the comparison could not be made, when TROUBLE
};

// Compares expected with actual: transaction count, then per transaction its number, its count
// of values and each value. Calls show with each of the first show_limit differences, a line for
// a person; show_limit 0 shows every one. Two files without any transaction are TROUBLE.
diff_outcome diff_files(const std::string& expected, const std::string& actual, std::uint64_t show_limit,
                        const std::function<void(const std::string&)>& show);

// The .dat files directly inside a directory, sorted by name. Throws a system failure ("cannot
// list DIR: reason") when it cannot be listed.
std::vector<std::string> list_vector_files(const std::string& directory);
