/*
 * Prints the transactions of one vector file as text, all of them or those with a chosen number.
 * At parse time the command line fills a shared dump_options, and the run callback then hands it
 * to dump. There the element type is settled before the first read and decides which of two
 * transaction buffers the loop fills and prints. Write errors end the loop early with TROUBLE,
 * while reading problems and a number that matches nothing are thrown for the caller to report.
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
number, line and count of values, then each value's index and value in its port's type: an
integer in decimal, a float or double as the shortest decimal that reads back exactly, with its
bit pattern; a value of a port of several dimensions by its indices, (3, 17), row-major. A file
that is no port's holds int32 values, or those of --type (int8, int16, int32, int64, uint8, uint16,
uint32, uint64, float or double).)";

struct dump_options {
    std::string file;
    // Empty means no filter; a plain integer could not say that, since the option accepts the
    // whole int32 range.
    std::optional<std::int32_t> only;
    value_options values;
};

// Prints one transaction's header line and values; false on a failed write.
template <typename transaction, typename show>
bool print(const transaction& t, std::size_t count, const show& value) {
    std::printf("transaction %d (line %llu): %zu value%s\n", t.number, static_cast<unsigned long long>(t.line),
                count, count == 1 ? "" : "s");
    for (std::size_t i = 0; i < count; ++i) {
        value(i);
    }
    // The stream's error flag stays set once raised, so this one test covers the header and all
    // the values printed before it.
    return std::ferror(stdout) == 0;
}

int dump(const dump_options& options) {
    const std::optional<std::int32_t>& only = options.only;
    const std::string* file = &options.file;
    // Declared before the reader so that it is destroyed after it and spans the whole read.
    const recording_read_lock reading({*file});
    vector_reader reader(*file);
    reader.limit_values(MOST_TRANSACTION_VALUES);
    const value_rule rule = rule_for(*file, options.values);
    const element_type type = rule.type;
    reader.expect(type);
    // Value i's index as shown: its indices where the port has several dimensions and the
    // transaction holds all of its values, else its position.
    std::size_t shaped = 0;
    // For dimensions 4 and 32, shaped becomes 128: a transaction of 128 values shows value 113 as
    // (3, 17), since 3 * 32 + 17 = 113, while one of 100 values shows plain positions. With one
    // dimension shaped stays 0, which no transaction with a value to print can match.
    if (dimension_count(rule.dimensions) > 1) {
        shaped = 1;
        for (std::size_t d = 0; d < dimension_count(rule.dimensions); ++d) shaped *= rule.dimensions[d];
    }
    const auto print_index = [&](std::size_t i, std::size_t count) {
        if (count == shaped) {
            std::printf("%6s  ", indices_text(rule.dimensions, i).c_str());
        } else {
            std::printf("%6zu  ", i);
        }
    };
    // The type is fixed for the run, so just one of these two is filled; number and values must
    // come from that same one.
    vector_transaction t;
    word_transaction w;
    std::uint64_t shown = 0;
    // int32 values as they always were; the others in their type, floats with their bit patterns.
    const auto next = [&] { return type == element_type::int32 ? reader.next(t) : reader.next_words(w); };
    while (next()) {
        const std::int32_t number = type == element_type::int32 ? t.number : w.number;
        // Skips rather than stops: repeated numbers are all printed, and reading continues past a
        // match to the end of the file.
        if (only && number != *only) {
            continue;
        }
        ++shown;
        const bool printed =
            type == element_type::int32
                ? print(t, t.values.size(),
                        [&](std::size_t i) {
                            print_index(i, t.values.size());
                            std::printf("%d\n", t.values[i]);
                        })
                : print(w, w.words.size(), [&](std::size_t i) {
                      const std::string value = is_floating(type) ? show_element_with_bits(type, w.words[i])
                                                                  : show_element(type, w.words[i]);
                      print_index(i, w.words.size());
                      std::printf("%s\n", value.c_str());
                  });
        if (!printed) {
            return TROUBLE;  // main reports the write error; reading on would be wasted
        }
    }
    // Comes before the no-match test, so a file that failed partway is reported for that problem
    // and not as lacking the number.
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
    // Shared because the parser writes into these fields after setup has returned; the callback's
    // copy of the pointer keeps them alive until it runs.
    auto options = std::make_shared<dump_options>();
    sub->add_option("FILE", options->file, "the vector file")->required();
    sub->add_option("--transaction", options->only, "only the transactions numbered K")
        ->type_name("K")
        ->check(whole_number(INT32_MIN, INT32_MAX));
    add_value_options(sub, options->values, false);
    return {sub, [options] { return dump(*options); }};
}

const command_registration registration(2, setup);

}  // namespace
