#pragma once
// The commands of the vectors tool. Each lives in a file of its own that registers it (a static
// command_registration); main adds the registered commands to the tool and runs the one chosen.
// A command writes results on stdout, reports problems through report_problem and returns the
// exit status; a failure that stops it is thrown to main, which prints it and picks the status.

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "calls/text.h"
#include "kernels/kernel_support.h"
#include "recording/failure.h"
#include "recording/ports.h"
#include "recording/vector_chunks.h"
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

// A registered kernel's port file: the kernel and the file.
struct kernel_file {
    const kernel_support* kernel = nullptr;
    port file;
};

// The port file of a registered kernel that has that name ("output_hist.dat"), or none (no two
// kernels record a file of one name).
std::optional<kernel_file> kernel_file_named(const std::string& name);

// What a file's values are and how two of them are compared.
struct value_rule {
    element_type type = element_type::int32;
    compare_rule compare{};
    std::string_view port{};        // the kernel port whose file it is, empty for none
    array_dimensions dimensions{};  // that port's, when of more than one dimension
};

// The rule of a file of that name among the ports of kernels: its port's type and rule, or
// other for a file that is no port's.
value_rule rule_of_file(std::span<const kernel_declaration* const> kernels, const std::string& name,
                        const value_rule& other);

// The options that say a file's type and tolerance: --type for a file that is no kernel port's,
// and, where tolerances are taken, one of --ulp, --abs and --rel for float and double files.
struct value_options {
    std::string type;  // empty for int32
    std::optional<double> ulp, abs, rel;
};

// Adds --type, and with tolerances --ulp, --abs and --rel, to sub, bound to options.
void add_value_options(CLI::App* sub, value_options& options, bool tolerances);

// The rule for the file at path: the registered kernel port's whose file has its base name, or
// --type's; a tolerance given replaces the port's for a float or double file.
value_rule rule_for(const std::string& path, const value_options& options);

// Outcome of comparing two vector files transaction by transaction.
struct diff_outcome {
    int status = SAME;               // SAME, DIFFERENT or TROUBLE
    std::uint64_t differences = 0;   // every difference found, shown or not
    std::uint64_t transactions = 0;  // transactions compared
    std::string trouble;             // why the comparison could not be made, when TROUBLE
};

// Compares expected with actual: transaction count, then per transaction its number, its count
// of values and each value, by rule (values of its type, within its tolerance). Calls show with each
// of the first show_limit differences, a line for a person; show_limit 0 shows every one. Two files
// without any transaction are TROUBLE. Large files are read in pieces on several threads, cut as
// chunks says (its jobs, chunk_size and parallel_from); the outcome is the same.
diff_outcome diff_files(const std::string& expected, const std::string& actual, std::uint64_t show_limit,
                        const std::function<void(const std::string&)>& show, const value_rule& rule = {},
                        const chunk_options& chunks = {});

// The .dat files directly inside a directory, sorted by name. Throws a system failure ("cannot
// list DIR: reason") when it cannot be listed.
std::vector<std::string> list_vector_files(const std::string& directory);
