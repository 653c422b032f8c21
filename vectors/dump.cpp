/*
 * Prints a vector file's transactions to standard output as they are read, so nothing but the
 * current one is held in memory. The setup function binds the options to the parser and returns
 * the action that later runs the dump. A read lock on the file is taken before the reader is made
 * and held until the dump ends.
 */
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

#include "calls/recorded_calls.h"
#include "calls/recording_lock.h"
#include "command_line/command_line.h"
#include "vectors/commands.h"

namespace {

constexpr const char* DUMP_HELP = R"(print the values of a file in decimal

Prints the transactions of a vector file for a person to read: a line per transaction with its
number, line and count of values, then each value's index and decimal value.)";

struct dump_options {
    std::string file;
    // Empty selects every transaction. No number could stand for that, since the option accepts
    // the full 32-bit range, zero and negatives included.
    std::optional<std::int32_t> only;
};

int dump(const dump_options& options) {
    const std::optional<std::int32_t>& only = options.only;
    const std::string* file = &options.file;
    const recording_read_lock reading({*file});
    vector_reader reader(*file);
    reader.limit_values(MOST_TRANSACTION_VALUES);
    vector_transaction t;
    std::uint64_t shown = 0;
    while (reader.next(t)) {
        // Reading goes on after a match, so repeated numbers are all printed and a malformed
        // transaction further on still fails the command.
        if (only && t.number != *only) {
            continue;
        }
        ++shown;
        std::printf("transaction %d (line %llu): %zu value%s\n", t.number,
                    static_cast<unsigned long long>(t.line), t.values.size(),
                    t.values.size() == 1 ? "" : "s");
        for (std::size_t i = 0; i < t.values.size(); ++i) {
            std::printf("%6zu  %d\n", i, t.values[i]);
        }
        if (std::ferror(stdout) != 0) {
            return TROUBLE;  // main reports the write error; reading on would be wasted
        }
    }
    // The loop ends alike at the end of the file and on a problem. This test comes before the one
    // for K, which would otherwise blame a missing number on a file that was not read whole.
    if (const auto& problem = reader.problem()) {
        throw *problem;
    }
    if (only && shown == 0) {
        throw failure(failure_kind::malformed,
                      *file + " holds no transaction numbered " + std::to_string(*only));
    }
    return SAME;
}

command setup(CLI::App& vectors) {
    CLI::App* sub = vectors.add_subcommand("dump", DUMP_HELP);
    sub->footer("Exit status: 0 printed, 2 trouble (a file that cannot be read or is malformed, no transaction\n"
                "numbered K).");
    // The parser writes here after setup has returned; the copy of the pointer in the lambda keeps
    // the options alive until the command runs.
    auto options = std::make_shared<dump_options>();
    sub->add_option("FILE", options->file, "the vector file")->required();
    sub->add_option("--transaction", options->only, "only the transactions numbered K")
        ->type_name("K")
        ->check(whole_number(INT32_MIN, INT32_MAX));
    return {sub, [options] { return dump(*options); }};
}

const command_registration registration(2, setup);

}  // namespace
