#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>

#include "calls/output_file.h"
#include "calls/recorded_calls.h"
#include "calls/recording_lock.h"
#include "recording/in_order.h"
#include "recording/vector_chunks.h"
#include "vectors/commands.h"
#include "calls/junit.h"
#include "vectors/read_ahead.h"

namespace {

// The last two digits are looked at first because 11 to 13 break the rule of the last digit: 21
// gives "21st", but 11 and 111 give "11th" and "111th".
std::string ordinal(std::uint64_t n) {
    const std::uint64_t tens = n % 100;
    const char* suffix = (tens >= 11 && tens <= 13) ? "th"
                         : n % 10 == 1              ? "st"
                         : n % 10 == 2              ? "nd"
                         : n % 10 == 3              ? "rd"
                                                    : "th";
    return std::to_string(n) + suffix;
}

// "transaction 4", with its place in the file when the number alone does not give it.
std::string label(std::int32_t number, std::uint64_t position) {
    std::string text = "transaction " + std::to_string(number);
    if (number < 0 || static_cast<std::uint64_t>(number) != position) {
        text += " (" + ordinal(position + 1) + " in the file)";
    }
    return text;
}

// ", value 12" of a transaction; ", prod(3, 17)" for a port of more than one dimension.
std::string value_name(const value_rule& rule, std::size_t index) {
    if (dimension_count(rule.dimensions) > 1) {
        return ", " + std::string(rule.port) + indices_text(rule.dimensions, index);
    }
    return ", value " + std::to_string(index);
}

std::string nothing_to_compare(const std::string& expected, const std::string& actual) {
    return "nothing to compare: neither " + expected + " nor " + actual + " holds a transaction";
}

bool next_of(vector_reader& r, vector_transaction& t) {
    return r.next(t);
}
bool next_of(read_ahead& r, vector_transaction& t) {
    return r.next(t);
}
bool next_of(vector_reader& r, word_transaction& t) {
    return r.next_words(t);
}
const std::vector<std::int32_t>& values_of(const vector_transaction& t) {
    return t.values;
}
const std::vector<std::uint64_t>& values_of(const word_transaction& t) {
    return t.words;
}

template <typename reader, typename transaction>
std::uint64_t count_rest(reader& r, transaction& scratch) {
    std::uint64_t count = 0;
    while (next_of(r, scratch)) {
        ++count;
    }
    return count;
}

// The differences between two transactions at one place of their files, each handed to differ
// as a function that makes its text (made only for the differences that are shown): int32 values
// as they are (vector_transaction), or words of any type under a rule (word_transaction).
template <typename transaction, typename differ_t>
void compare_pair(const transaction& te, const transaction& ta, std::uint64_t position, const value_rule& rule,
                  const differ_t& differ) {
    if (te.number != ta.number) {
        differ([&] {
            return label(te.number, position) + ": expected number " + std::to_string(te.number) +
                   ", actual number " + std::to_string(ta.number);
        });
    }
    const auto& ve = values_of(te);
    const auto& va = values_of(ta);
    if (ve.size() != va.size()) {
        differ([&] {
            return label(te.number, position) + ": expected " + std::to_string(ve.size()) + " values, actual " +
                   std::to_string(va.size());
        });
    }
    const std::size_t common = std::min(ve.size(), va.size());
    if constexpr (std::is_same_v<transaction, vector_transaction>) {
        if (std::memcmp(ve.data(), va.data(), common * sizeof(std::int32_t)) != 0) {
            for (std::size_t i = 0; i < common; ++i) {
                if (ve[i] != va[i]) {
                    differ([&] {
                        return label(te.number, position) + value_name(rule, i) + ": expected " + show_value(ve[i]) +
                               ", actual " + show_value(va[i]);
                    });
                }
            }
        }
    } else {
        for (std::size_t i = 0; i < common; ++i) {
            if (ve[i] != va[i] && !values_match(rule.type, rule.compare, ve[i], va[i])) {
                differ([&] {
                    return label(te.number, position) + value_name(rule, i) + ": " +
                           difference_text(rule.type, rule.compare, ve[i], va[i]);
                });
            }
        }
    }
}

// The comparison of two files' transactions, one of each at a time, from the place
// outcome.transactions on.
template <typename transaction, typename reader_e, typename reader_a, typename differ_t, typename trouble_t>
bool compare_transactions(reader_e& e, reader_a& a, const value_rule& rule, diff_outcome& outcome,
                          const differ_t& differ, const trouble_t& trouble) {
    transaction te, ta;
    for (;;) {
        const bool got_e = next_of(e, te);
        const bool got_a = next_of(a, ta);
        if (e.problem()) return trouble(e);
        if (a.problem()) return trouble(a);
        if (!got_e || !got_a) {
            if (got_e != got_a) {
                const std::uint64_t rest = 1 + (got_e ? count_rest(e, te) : count_rest(a, ta));
                if (e.problem()) return trouble(e);
                if (a.problem()) return trouble(a);
                const std::uint64_t n = outcome.transactions;
                differ([&] {
                    return "expected " + plural(got_e ? n + rest : n, "transaction") + ", actual " +
                           std::to_string(got_a ? n + rest : n);
                });
            }
            return true;
        }
        compare_pair(te, ta, outcome.transactions++, rule, differ);
    }
}

// Most values of a transaction that a piece's reading holds: a larger one is compared on the
// calling thread, so that the threads' memory stays small whatever the files hold.
constexpr std::size_t MOST_PIECE_VALUES = 16384;

// What comparing one paired piece found.
struct piece_comparison {
    bool empty = false;
    bool usable = false;  // read to its end without a problem, a transaction of each file at every place
    std::uint64_t first_begin = 0, second_begin = 0, place = 0;  // as the piece said
    std::uint64_t first_end = 0, first_lines = 0, second_end = 0, second_lines = 0;
    std::uint64_t transactions = 0, differences = 0;
    std::vector<std::string> shown;  // the texts of the first differences, at most as many as are shown
};

// Compares the transactions of a paired piece: those of the expected file's range with as many
// of the actual file's from the piece's start there.
template <typename transaction>
piece_comparison compare_piece(const paired_piece& piece, int fe, const std::string& expected, int fa,
                               const std::string& actual, const value_rule& rule, std::uint64_t show_limit) {
    piece_comparison c;
    c.empty = piece.empty;
    c.first_begin = piece.first.begin;
    c.second_begin = piece.second_begin;
    c.place = piece.place;
    if (piece.empty) {
        return c;
    }
    vector_reader e(fe, expected, piece.first);
    vector_reader a(fa, actual, read_range{piece.second_begin, 0, UINT64_MAX});
    for (vector_reader* r : {&e, &a}) {
        r->limit_values(std::min(MOST_TRANSACTION_VALUES, MOST_PIECE_VALUES));
        r->expect(rule.type);
    }
    const auto differ = [&](const auto& text) {
        ++c.differences;
        if (c.shown.size() < show_limit) {
            c.shown.push_back(text());
        }
    };
    transaction te, ta;
    for (;;) {
        if (!next_of(e, te)) {
            c.usable = !e.problem();
            break;
        }
        if (!next_of(a, ta)) {
            break;
        }
        compare_pair(te, ta, piece.place + c.transactions++, rule, differ);
    }
    c.first_end = e.offset();
    c.first_lines = e.lines();
    c.second_end = a.offset();
    c.second_lines = a.lines();
    return c;
}

// The comparison of two files in paired pieces on several threads, each piece's differences taken
// in file order, for files large enough and a limit on what is shown (every difference shown is
// the stream's to print as it comes). Empty when the files are not to be read so; otherwise
// whether the comparison went through (false on trouble). Whatever the pieces could not settle
// (a problem, a count of header lines that led astray, a transaction too large for a piece) is
// compared on this thread from there, as if the whole comparison had been.
template <typename transaction, typename differ_t, typename trouble_t>
std::optional<bool> compare_in_pieces(const std::string& expected, const std::string& actual,
                                      std::uint64_t show_limit, const value_rule& rule, const chunk_options& options,
                                      diff_outcome& outcome, const differ_t& differ, const trouble_t& trouble) {
    if (show_limit == 0) {
        return std::nullopt;
    }
    struct descriptor {
        int fd;
        ~descriptor() {
            if (fd >= 0) close(fd);
        }
    } fe{open(expected.c_str(), O_RDONLY | O_CLOEXEC)}, fa{open(actual.c_str(), O_RDONLY | O_CLOEXEC)};
    if (fe.fd < 0 || fa.fd < 0) {
        return std::nullopt;
    }
    const std::optional<std::vector<paired_piece>> pieces = pair_pieces(fe.fd, fa.fd, options);
    if (!pieces) {
        return std::nullopt;
    }
    std::uint64_t at_e = 0, lines_e = 0, at_a = 0, lines_a = 0;
    const auto work = [&](std::uint64_t i) {
        return compare_piece<transaction>((*pieces)[i], fe.fd, expected, fa.fd, actual, rule, show_limit);
    };
    const auto take = [&](std::uint64_t, piece_comparison c) {
        if (c.empty) {
            return true;
        }
        if (!c.usable || c.first_begin != at_e || c.second_begin != at_a || c.place != outcome.transactions) {
            return false;
        }
        for (std::uint64_t k = 0; k < c.differences; ++k) {
            // Only the first show_limit of the whole comparison are shown: a piece keeps that many.
            differ([&] { return k < c.shown.size() ? c.shown[k] : std::string(); });
        }
        outcome.transactions += c.transactions;
        at_e = c.first_end;
        lines_e += c.first_lines;
        at_a = c.second_end;
        lines_a += c.second_lines;
        return true;
    };
    run_in_order<piece_comparison>(pieces->size(), options.jobs != 0 ? options.jobs : default_jobs(), work, take);
    vector_reader e(fe.fd, expected, read_range{at_e, lines_e, UINT64_MAX});
    vector_reader a(fa.fd, actual, read_range{at_a, lines_a, UINT64_MAX});
    for (vector_reader* r : {&e, &a}) {
        r->limit_values(MOST_TRANSACTION_VALUES);
        r->expect(rule.type);
    }
    return compare_transactions<transaction>(e, a, rule, outcome, differ, trouble);
}

}  // namespace

diff_outcome diff_files(const std::string& expected, const std::string& actual, std::uint64_t show_limit,
                        const std::function<void(const std::string&)>& show, const value_rule& rule,
                        const chunk_options& chunks) {
    diff_outcome outcome;
    const auto differ = [&](const auto& text) {
        ++outcome.differences;
        if (show_limit == 0 || outcome.differences <= show_limit) {
            show(text());
        }
    };
    const auto trouble = [&](const auto& reader) {
        outcome.status = TROUBLE;
        outcome.trouble = reader.problem()->what();
        return false;
    };
    // Files with the same bytes differ nowhere: one strict reading of one of them, in chunks on
    // several threads and compared byte for byte with the other as it goes, is the whole
    // comparison, with the outcome that reading both would give. A problem in equal files is
    // reported once the rest of their bytes are known to be equal too.
    chunk_options options = chunks;
    options.most_values = MOST_TRANSACTION_VALUES;  // refused as the reading of both refuses it
    options.type = rule.type;
    const twin_outline twin = outline_if_same(expected, actual, options);
    if (twin.bytes == twin_outline::same) {
        if (twin.outline.transactions == 0) {
            outcome.status = TROUBLE;
            outcome.trouble = nothing_to_compare(expected, actual);
        } else {
            outcome.transactions = twin.outline.transactions;
        }
        return outcome;
    }
    if (twin.bytes == twin_outline::unknown && twin.outline.problem && same_bytes(expected, actual, options) == true) {
        outcome.status = TROUBLE;
        outcome.trouble = twin.outline.problem->what();
        return outcome;
    }
    std::optional<bool> compared;
    if (rule.type == element_type::int32) {
        compared = compare_in_pieces<vector_transaction>(expected, actual, show_limit, rule, options, outcome, differ,
                                                          trouble);
    } else {
        compared = compare_in_pieces<word_transaction>(expected, actual, show_limit, rule, options, outcome, differ,
                                                        trouble);
    }
    if (!compared) {
        vector_reader e(expected);
        e.limit_values(MOST_TRANSACTION_VALUES);
        e.expect(rule.type);
        if (rule.type == element_type::int32) {
            // The actual file is parsed on a thread of its own, beside the expected one; int32
            // values compare exactly whatever the tolerance.
            read_ahead a(actual, MOST_TRANSACTION_VALUES);
            compared = compare_transactions<vector_transaction>(e, a, rule, outcome, differ, trouble);
        } else {
            vector_reader a(actual);
            a.limit_values(MOST_TRANSACTION_VALUES);
            a.expect(rule.type);
            compared = compare_transactions<word_transaction>(e, a, rule, outcome, differ, trouble);
        }
    }
    if (!*compared) {
        return outcome;
    }
    if (outcome.transactions == 0 && outcome.differences == 0) {
        outcome.status = TROUBLE;
        outcome.trouble = nothing_to_compare(expected, actual);
        return outcome;
    }
    outcome.status = outcome.differences == 0 ? SAME : DIFFERENT;
    return outcome;
}

namespace {

constexpr const char* DIFF_HELP = R"(compare two vector files transaction by transaction

Compares two vector files transaction by transaction: the count of transactions, then for each
transaction its number, its count of values and every value. Prints each difference, the first
10 unless --all is given, then the total.

EXPECTED's name tells its kernel port, whose element type and rule the values are compared by:
exact unless the kernel declares a tolerance for a float or double output. --ulp, --abs or --rel
gives float and double values another; under each, +0 equals -0, a NaN equals any NaN and an
infinity only itself. Integers always compare exactly. A file that is no port's holds int32
values, or those of --type: int8, int16, int32, int64, uint8, uint16, uint32, uint64, float or
double.)";

constexpr const char* COMPARE_HELP = R"(diff every .dat file of a directory against its twin

Runs 'vectors diff' on every .dat file of EXPECTED_DIR against the file of the same name in
ACTUAL_DIR (a missing file is a difference), for instance C_OUT against the outputs of another
implementation of the kernel. Shows the first 10 differences of each file unless --all is given.
Each file's values are compared as 'vectors diff' compares them.)";

// The note appears only when something was held back: with limit 10, a total of 12 gets it and a
// total of 10 does not. Limit 0 means everything was shown, or that the note is not wanted.
std::string summary(std::uint64_t differences, std::uint64_t limit) {
    std::string text = plural(differences, "difference");
    if (limit != 0 && differences > limit) {
        text += " (the first " + std::to_string(limit) + " shown; --all shows every one)";
    }
    return text;
}

constexpr std::uint64_t DEFAULT_SHOWN = 10;

using scratch = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Empties a scratch file for writing.
void reset(std::FILE* file) {
    // Rewinding comes first because it also writes out buffered data, which would otherwise land
    // in the file after it was emptied. It also puts the position at the start and allows writing
    // again after the file has been read.
    std::rewind(file);
    if (ftruncate(fileno(file), 0) != 0) {
        throw failure(failure_kind::system,
                      std::string("cannot empty a scratch file: ") + std::strerror(errno));
    }
}

// Calls each with every line (without its line feed) written to file since it was reset.
template <typename function>
void for_each_line(std::FILE* file, const function& each) {
    // Earlier writes are not checked one by one; a failed one leaves the stream's error flag set.
    // The flag has to be read here, before rewind clears it. EIO stands in when errno holds no
    // reason.
    if (std::fflush(file) != 0 || std::ferror(file) != 0) {
        throw failure(failure_kind::system,
                      std::string("cannot write a scratch file: ") + std::strerror(errno != 0 ? errno : EIO));
    }
    std::rewind(file);
    char* line = nullptr;
    std::size_t capacity = 0;
    // getline may move the buffer as it grows, so the owner holds the address of the pointer and
    // frees what it points to at the end, even when each throws.
    const std::unique_ptr<char*, void (*)(char**)> owner(&line, [](char** l) { std::free(*l); });
    for (ssize_t got; (got = getline(&line, &capacity, file)) > 0;) {
        // The last character is dropped without a look, so every line written to the file must end
        // in a line feed. The view is valid only until the next getline.
        each(std::string_view(line, static_cast<std::size_t>(got) - 1));
    }
}

// Why a file of the actual directory cannot be compared, or empty when it simply does not exist.
std::optional<std::string> stat_trouble(const std::string& path) {
    struct stat info {};
    // Three results are possible: an empty string when the path exists, nullopt when nothing is
    // there, and otherwise the reason. The caller must tell the first two apart, because only
    // nullopt counts as missing.
    if (stat(path.c_str(), &info) == 0) {
        return std::string();
    }
    const int error = errno;
    if (error == ENOENT) {
        // stat follows links, so ENOENT can also mean a link whose target is gone. lstat looks at
        // the link itself and succeeds in that case, which is reported as trouble rather than as a
        // missing file.
        if (lstat(path.c_str(), &info) != 0) {
            return std::nullopt;
        }
        return path + ": a symbolic link to a file that does not exist";
    }
    return system_failure(path, error).what();
}

struct diff_options {
    std::string expected;
    std::string actual;
    bool all = false;
    value_options values;
};

int diff(const diff_options& options) {
    const recording_read_lock reading({options.expected, options.actual});
    for (const std::string* path : {&options.expected, &options.actual}) {
        struct stat info {};
        if (stat(path->c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            throw failure(failure_kind::usage, *path + ": Is a directory; 'vectors compare EXPECTED_DIR "
                                                       "ACTUAL_DIR' compares directories");
        }
    }
    const std::uint64_t limit = options.all ? 0 : DEFAULT_SHOWN;
    const diff_outcome outcome =
        diff_files(options.expected, options.actual, limit,
                   [](const std::string& line) { std::printf("%s\n", line.c_str()); },
                   rule_for(options.expected, options.values));
    if (outcome.status == TROUBLE) {
        report_problem(outcome.trouble);
    } else if (outcome.status == SAME) {
        std::printf("equal: %s\n", plural(outcome.transactions, "transaction").c_str());
    } else {
        std::printf("%s\n", summary(outcome.differences, limit).c_str());
    }
    return outcome.status;
}

struct compare_options {
    std::string expected;
    std::string actual;
    bool all = false;
    std::string junit;
    value_options values;
};

int compare(const compare_options& options) {
    const std::uint64_t limit = options.all ? 0 : DEFAULT_SHOWN;
    const std::string& junit = options.junit;
    const std::string dirs[] = {options.expected, options.actual};
    const recording_read_lock reading({dirs[0], dirs[1]});
    for (const std::string& dir : dirs) {
        struct stat info {};
        if (stat(dir.c_str(), &info) != 0) {
            throw system_failure(dir, errno);
        }
        if (!S_ISDIR(info.st_mode)) {
            throw failure(failure_kind::usage,
                          dir + ": Not a directory; 'vectors diff EXPECTED ACTUAL' compares two files");
        }
    }
    const std::vector<std::string> names = list_vector_files(dirs[0]);
    if (names.empty()) {
        throw failure(failure_kind::system, "nothing to compare: " + dirs[0] + " holds no .dat file");
    }
    // What is shown of each file waits in a scratch file until its summary line has been printed,
    // so that memory stays flat however many differences there are; the JUnit report is streamed
    // the same way.
    std::size_t equal = 0, different = 0, troubled = 0;
    try {
        std::optional<junit_report> report;
        if (!junit.empty()) {
            refuse_writing_on(junit, {dirs[0], dirs[1], rest_of_recording(dirs[0]), rest_of_recording(dirs[1])});
            report.emplace(junit);
        }
        const scratch shown(scratch_file(), &std::fclose);
        const auto trouble = [&](const std::string& name, const std::string& why) {
            report_problem(why);
            std::printf("%s: trouble\n", terminal_text(name).c_str());
            ++troubled;
            if (report) {
                report->open_case(name, true, why);
                report->add_details(why + "\n");
                report->close_case();
            }
        };
        for (const auto& name : names) {
            const std::string actual = dirs[1] + "/" + name;
            const std::optional<std::string> unusable = stat_trouble(actual);
            if (!unusable) {
                std::printf("%s: missing in %s\n", terminal_text(name).c_str(), terminal_text(dirs[1]).c_str());
                ++different;
                if (report) {
                    report->open_case(name, false, summary(1, 0));
                    report->add_details("missing: " + actual + " does not exist\n");
                    report->close_case();
                }
                continue;
            }
            if (!unusable->empty()) {
                trouble(name, *unusable);
                continue;
            }
            reset(shown.get());
            const diff_outcome outcome =
                diff_files(dirs[0] + "/" + name, actual, limit, [&](const std::string& line) {
                    std::fputs(line.c_str(), shown.get());
                    std::fputc('\n', shown.get());
                }, rule_for(name, options.values));
            if (outcome.status == TROUBLE) {
                trouble(name, outcome.trouble);
            } else if (outcome.status == SAME) {
                std::printf("%s: equal (%s)\n", terminal_text(name).c_str(),
                            plural(outcome.transactions, "transaction").c_str());
                ++equal;
                if (report) {
                    report->add_passed(name);
                }
            } else {
                std::printf("%s: %s\n", terminal_text(name).c_str(), summary(outcome.differences, limit).c_str());
                ++different;
                if (report) {
                    report->open_case(name, false, summary(outcome.differences, 0));
                }
                std::string details;
                for_each_line(shown.get(), [&](std::string_view line) {
                    std::printf("  %.*s\n", static_cast<int>(line.size()), line.data());
                    if (report) {
                        details.assign(line);
                        details += '\n';
                        report->add_details(details);
                    }
                });
                if (report) {
                    report->close_case();
                }
            }
        }
        std::printf("compare: %s, %zu equal, %zu different, %zu in trouble\n", plural(names.size(), "file").c_str(),
                    equal, different, troubled);
        if (report) {
            report->finish();
        }
    } catch (const failure& f) {
        report_problem(f.what());  // whatever its kind, a compare that cannot finish is trouble
        return TROUBLE;
    }
    return troubled != 0 ? TROUBLE : different != 0 ? DIFFERENT : SAME;
}

command setup_diff(CLI::App& vectors) {
    CLI::App* sub = vectors.add_subcommand("diff", DIFF_HELP);
    sub->footer(
        "Exit status: 0 equal, 1 different, 2 trouble (a file that cannot be read or is malformed, or two\n"
        "files without any transaction).");
    auto options = std::make_shared<diff_options>();
    sub->add_option("EXPECTED", options->expected, "the expected vector file")->required();
    sub->add_option("ACTUAL", options->actual, "the vector file to check against it")->required();
    sub->add_flag("--all", options->all, "show every difference, not the first 10");
    add_value_options(sub, options->values, true);
    return {sub, [options] { return diff(*options); }};
}

command setup_compare(CLI::App& vectors) {
    CLI::App* sub = vectors.add_subcommand("compare", COMPARE_HELP);
    sub->footer(
        "Exit status: 0 all equal, 1 any different, 2 trouble (an unreadable or malformed file, an\n"
        "expected directory without any .dat file).");
    auto options = std::make_shared<compare_options>();
    sub->add_option("EXPECTED_DIR", options->expected, "the expected files, e.g. C_OUT")->required();
    sub->add_option("ACTUAL_DIR", options->actual, "the files to check against them")->required();
    sub->add_flag("--all", options->all, "show every difference, not the first 10 of each file");
    sub->add_option("--junit", options->junit, "also write a JUnit XML report there, one test case per file")
        ->type_name("FILE");
    add_value_options(sub, options->values, true);
    return {sub, [options] { return compare(*options); }};
}

// Places 3 and 4 list diff directly before compare in the help.
const command_registration diff_registration(3, setup_diff);
const command_registration compare_registration(4, setup_compare);

}  // namespace
