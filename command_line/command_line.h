#pragma once
// The command-line conventions that every tool of the project follows, on CLI11: -h and --help
// print the help on stdout (exit 0), --version prints the project's version, --opt value and
// --opt=value are the same, -- ends the options, and anything wrong with a command line becomes
// one usage failure that names it. And a write past the file size limit (ulimit -f) is a write
// error that the program reports, naming the file, never an end of the process with nothing said.

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

// Gives app, before any option or subcommand is added to it, the conventions: the help flags,
// --version ("NAME VERSION"), the help laid out usage first, and unknown arguments collected so
// that parse_command_line can name them. Subcommands added afterwards inherit them; a
// subcommand's description starts with a one-line summary, which its parent's help lists. Sets
// SIGXFSZ to be ignored, so that a write past the file size limit fails with EFBIG.
void follow_conventions(CLI::App& app);

// A check for an option or positional that takes a whole decimal number from low to high; a bad
// value is reported as "NAME: expected a whole number from LOW to HIGH, not 'TEXT'".
CLI::Validator whole_number(long long low, long long high);

// As whole_number, for a decimal number such as 2.5: "NAME: expected a number from LOW to HIGH,
// not 'TEXT'".
CLI::Validator decimal_number(double low, double high);

// ", did you mean 'NAME'?" for the one of names nearest to given by edit distance, when it is
// near enough to be what was meant (one starts the other, or at most a third of the longer one's
// letters differ; options compared without their dashes); "" otherwise.
std::string did_you_mean(const std::string& given, const std::vector<std::string>& names);

// What parse_command_line found the command line to ask for.
enum class command_line_request {
    run,       // the program's work, with the options set
    answered,  // the help or the version, already printed on stdout
};

// Parses the command line into app. Prints the help or the version on stdout when they are asked
// for. Throws a usage failure, one line that names the unknown option or command (and the nearest
// known one, did_you_mean), the missing or bad value
// (an empty "--opt=" is a missing one) or the missing argument and says which --help to read, for
// any other problem.
command_line_request parse_command_line(CLI::App& app, int argc, const char* const* argv);
