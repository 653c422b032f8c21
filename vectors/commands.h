#pragma once
// The subcommands of the vectors tool. Each takes its own arguments (without the subcommand's
// name), writes results on stdout and problems on stderr, and returns the exit status.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "calls/text.h"
#include "recording/vector_file.h"

// Exit statuses, as diff and cmp have them.
inline constexpr int SAME = 0;       // equal, or valid
inline constexpr int DIFFERENT = 1;  // different, or invalid
inline constexpr int TROUBLE = 2;    // a file could not be read, a bad command line

// A subcommand's command-line arguments, after its name.
using arguments = std::vector<std::string>;

int run_check(const arguments& args);
int run_dump(const arguments& args);
int run_diff(const arguments& args);
int run_compare(const arguments& args);
int run_replay(const arguments& args);
int run_coverage(const arguments& args);

// The coverage of the calls recorded in input_dir: a table, or JSON when json, on stdout. Returns
// SAME when every goal is met, DIFFERENT when some is not, TROUBLE when the inputs are refused.
int coverage_command(const std::string& input_dir, bool json);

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

// The .dat files directly inside a directory, sorted by name; false and a message on stderr when
// it cannot be listed.
bool list_vector_files(const std::string& directory, std::vector<std::string>& files);

// True, after printing usage on stdout, when args ask for help (-h or --help).
bool help_requested(const arguments& args, const char* usage);

// Prints "PROGRAM: " + message and usage on stderr; returns TROUBLE.
int usage_error(const std::string& message, const char* usage, const char* program = "vectors");

// Parses text as a whole decimal integer from low to high into out; false if it is not one.
bool parse_integer(const std::string& text, long long low, long long high, long long& out);
