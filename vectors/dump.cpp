#include <cstdint>
#include <cstdio>
#include <optional>

#include "calls/recorded_calls.h"
#include "vectors/commands.h"

namespace {

constexpr const char* DUMP_USAGE = R"(usage: vectors dump FILE [--transaction K]

Prints the transactions of a vector file for a person to read: a line per transaction with its
number, line and count of values, then each value's index and decimal value.

  --transaction K   only the transactions numbered K

Exit status: 0 printed, 1 malformed file or no transaction numbered K, 2 trouble.
)";

}  // namespace

int run_dump(const arguments& args) {
    if (help_requested(args, DUMP_USAGE)) return SAME;
    std::optional<std::string> file;
    std::optional<std::int32_t> only;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--transaction") {
            if (++i == args.size()) return usage_error("dump: --transaction needs a number", DUMP_USAGE);
            long long k = 0;
            if (!parse_integer(args[i], INT32_MIN, INT32_MAX, k)) {
                return usage_error("dump: --transaction takes a signed 32-bit number, not '" + args[i] + "'",
                                   DUMP_USAGE);
            }
            only = static_cast<std::int32_t>(k);
        } else if (args[i].rfind("--", 0) == 0 || file) {
            return usage_error("dump: unexpected argument " + args[i], DUMP_USAGE);
        } else {
            file = args[i];
        }
    }
    if (!file) {
        return usage_error("dump needs a file", DUMP_USAGE);
    }
    vector_reader reader(*file);
    reader.limit_values(MOST_TRANSACTION_VALUES);
    vector_transaction t;
    std::uint64_t shown = 0;
    while (reader.next(t)) {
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
    if (const auto& problem = reader.problem()) {
        std::fprintf(stderr, "vectors: %s\n", problem->what());
        return problem->kind() == failure_kind::system ? TROUBLE : DIFFERENT;
    }
    if (only && shown == 0) {
        std::fprintf(stderr, "vectors: %s holds no transaction numbered %d\n", file->c_str(), *only);
        return DIFFERENT;
    }
    return SAME;
}
