// vectors: reads, checks and compares the test bench's vector files.

#include <cstdio>
#include <cstring>
#include <string>

#include "calls/output_file.h"
#include "vectors/commands.h"

namespace {

constexpr const char* USAGE = R"(usage: vectors COMMAND [ARGUMENT...]

Reads, checks and compares vector files (transactions of values, as the test bench records them).

commands:
  check PATH...                      validate files, or every .dat file of a directory
  dump FILE [--transaction K]        print the values of a file in decimal
  diff EXPECTED ACTUAL [--all]       compare two vector files transaction by transaction
  compare EXPECTED_DIR ACTUAL_DIR    diff every .dat file of a directory against its twin
          [--all] [--junit FILE]
  replay INPUT_DIR OUTPUT_DIR        run the C++ kernel on recorded inputs, write its outputs
  coverage INPUT_DIR [--json]        the kernel's coverage points that recorded inputs reach

'vectors COMMAND --help' describes one command.
Exit status: 0 equal or valid, 1 different or invalid, 2 trouble.
)";

int run_command(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(USAGE, stderr);
        return TROUBLE;
    }
    const std::string command = argv[1];
    const arguments args(argv + 2, argv + argc);
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(USAGE, stdout);
        return SAME;
    }
    if (command == "check") return run_check(args);
    if (command == "dump") return run_dump(args);
    if (command == "diff") return run_diff(args);
    if (command == "compare") return run_compare(args);
    if (command == "replay") return run_replay(args);
    if (command == "coverage") return run_coverage(args);
    std::fprintf(stderr, "vectors: unknown command '%s'\n%s", command.c_str(), USAGE);
    return TROUBLE;
}

}  // namespace

int main(int argc, char** argv) {
    const int status = run_command(argc, argv);
    // As GNU tools do: results that could not all be written are no success.
    if (const int error = finish_stdout()) {
        std::fprintf(stderr, "vectors: write error on standard output: %s\n", std::strerror(error));
        return TROUBLE;
    }
    return status;
}
