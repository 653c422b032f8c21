/*
 * Picks a small subset of a recording's calls that keeps its coverage and writes it as a new
 * recording. Control runs through minimize: it reads every call into memory, finds the recorded
 * outputs and the optional file of lines, builds one measure over the kernel's points and the
 * lines, lets choose_suite pick, prints the ranking, then writes and publishes. A call is
 * identified throughout by its place, its index from 0 in held_calls; the transaction numbers
 * serve to check that the other files describe the same calls. Checks of the input come before the
 * output directory is set up, and publication comes after every file is finished.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>

#include "calls/coverage.h"
#include "calls/kernel_choice.h"
#include "calls/kernel_help.h"
#include "calls/output_file.h"
#include "calls/recorded_calls.h"
#include "calls/recording_lock.h"
#include "command_line/command_line.h"
#include "recording/ports.h"
#include "recording/vector_chunks.h"
#include "vectors/commands.h"

namespace {

// Shown as the subcommand's description. The selection rules it states (ties, re-measuring, when
// to stop) are carried out by choose_suite, so the two have to be kept in agreement.
constexpr const char* MINIMIZE_HELP = R"(a few recorded calls that keep every coverage point, as a recording

Reads every call recorded in INPUT_DIR (its input files, as replay and coverage read them) and
adds to the suite, one at a time, the call that takes it furthest toward the goals of the
kernel's coverage points: a point's hits count up to its goal, each weighing 1 / goal (a point met
adds 1), the earlier call on a tie; it stops when no call adds any. Each call is measured as the
suite would hold it, in recording order, so a point that the kernel counts over calls in order (a
call after a larger one, say) is counted as a run of the suite counts it; past the first 32
picks, a call is measured again only when it could be the best. Prints the ranking
(rank, the call's place in the recording from 0, what it adds) and writes the chosen calls, in
recording order and numbered from 0, as a new recording: OUTPUT_DIR/INPUT_VECTORS, and
OUTPUT_DIR/C_OUT with the same calls' transactions of the C_OUT beside INPUT_DIR when that holds
the kernel's output files. OUTPUT_DIR must not exist; it appears whole or not at all. The goals
that the recording misses are named, and so are the points where the suite falls short of it.
With --lines FILE (the harness's --call-lines of a circuit built with coverage, run on the same
recording), the circuit's lines that each call reached are points too, each with a goal of 1.
The calls are held in memory.)";

// Filled by the option parser in setup and read by minimize once parsing is over. An empty lines
// and a zero jobs both mean that the option was not given.
struct minimize_options {
    std::string input;
    std::string output;
    std::string kernel;
    std::string lines;  // the circuit's lines of each call; none when empty
    unsigned jobs = 0;  // 0: as many as the machine has cores
};

// The circuit's lines that each held call reached: their names, and each call's, by its place.
struct call_lines {
    std::vector<std::string> names;               // "histogram_core.sv:61", sorted
    // One entry per held call, even for a call that reached no line, so lines[place] is valid for
    // each place in held_calls. All entries are empty lists when the file names no line at all.
    std::vector<std::vector<std::size_t>> lines;  // indices into names
};

// A recording's calls, held whole: the input values and transaction number of each, in order.
struct held_calls {
    // The two vectors grow together in read_calls: values[i] and numbers[i] belong to the same
    // call.
    std::vector<kernel_values> values;
    // As recorded, so they need not equal the places: calls numbered 5, 6, 9 have places 0, 1, 2.
    std::vector<std::int32_t> numbers;
};

// Loads the whole recording or throws; what it returns holds at least one call, which with_lines
// and the closing summary count on.
held_calls read_calls(const kernel_declaration& kernel, const std::string& directory) {
    held_calls held;
    recorded_inputs inputs(kernel, directory);
    kernel_call call(kernel);
    while (inputs.next(call)) {
        // Checked before the call is stored, so the measuring later runs the kernel's coverage on
        // calls within its limits alone.
        if (const auto problem = limits_problem(call, directory)) {
            throw *problem;
        }
        // Stored as copies, because the one call object is filled again by the next turn of the
        // loop.
        held.values.push_back(call.values);
        held.numbers.push_back(call.number);
    }
    // next returns false both at the end and on a problem, so the two are told apart here. This
    // has to precede the test for emptiness, or a file that fails at its first transaction would
    // be reported as an empty recording.
    if (inputs.problem()) {
        throw *inputs.problem();
    }
    if (held.values.empty()) {
        throw failure(failure_kind::malformed, "nothing to minimize: " + directory + " holds no transaction");
    }
    return held;
}

// Reads a file of the harness's --call-lines: a line per call in recording order, its transaction
// number and then each line it reached, tabs apart. Throws a malformed failure for a line that is
// not so, and for a file whose calls are not the recording's.
call_lines read_call_lines(const std::string& path, const held_calls& held, const std::string& inputs) {
    std::ifstream in(path);
    if (!in) throw system_failure("cannot read", path, errno);
    std::vector<std::vector<std::string>> reached;
    // Gathers each distinct name once, in string order. That order becomes the indices of names
    // and is what the binary searches here and in minimize rely on; it is not numeric, so
    // "a.sv:10" comes before "a.sv:9".
    std::set<std::string> every;
    std::string text;
    for (std::size_t place = 0; std::getline(in, text); ++place) {
        const std::string where = path + ":" + std::to_string(place + 1) + ": ";
        std::vector<std::string> fields;
        // Splits at tabs and keeps empty fields: "7", tab, "a.sv:3" gives {"7", "a.sv:3"}, and "7"
        // alone gives one field, a call that reached no line. An empty text still gives one empty
        // field, so fields.front() below is valid; a trailing tab gives an empty last field, which
        // is refused for want of a colon.
        for (std::size_t from = 0;;) {
            const std::size_t tab = text.find('\t', from);
            fields.push_back(text.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
            if (tab == std::string::npos) break;
            from = tab + 1;
        }
        // Has to come before held.numbers[place] is read, which would otherwise run past the end
        // for a file with too many lines.
        if (place >= held.numbers.size()) {
            throw failure(failure_kind::malformed, where + "a line past the " + plural(held.numbers.size(), "call") +
                                                       " of " + inputs + ": not the lines of its calls");
        }
        // Compared as text, so the number must be spelled as std::to_string spells it: "07" or "
        // 7" does not match 7.
        const std::string expected = std::to_string(held.numbers[place]);
        if (fields.front() != expected) {
            throw failure(failure_kind::malformed, where + "transaction '" + fields.front() + "' where call " +
                                                       std::to_string(place) + " of " + inputs + " is numbered " +
                                                       expected + ": not the lines of its calls");
        }
        // Added before the fields are looked at, so that a call without lines still has its entry
        // and later calls keep their places.
        reached.emplace_back();
        for (std::size_t k = 1; k < fields.size(); ++k) {
            if (fields[k].find(':') == std::string::npos) {
                throw failure(failure_kind::malformed, where + "'" + fields[k] + "' is no FILE:LINE");
            }
            reached.back().push_back(fields[k]);
            every.insert(fields[k]);
        }
    }
    // getline stops the loop at the end of the file and on a read error alike; an error is told
    // first, so that it is not taken for a file with too few lines.
    if (in.bad()) throw system_failure("cannot read", path, errno);
    // Only too few lines can get here, since a surplus line was refused in the loop.
    if (reached.size() != held.numbers.size()) {
        throw failure(failure_kind::malformed, path + " holds " + plural(reached.size(), "line") + " where " +
                                                   inputs + " holds " + plural(held.numbers.size(), "call"));
    }
    call_lines out;
    out.names.assign(every.begin(), every.end());
    for (const std::vector<std::string>& names : reached) {
        std::vector<std::size_t> indices;
        for (const std::string& name : names) {
            // The search always lands on the name itself, because each name in reached was also
            // put in every, from which names was filled.
            indices.push_back(static_cast<std::size_t>(
                std::lower_bound(out.names.begin(), out.names.end(), name) - out.names.begin()));
        }
        out.lines.push_back(std::move(indices));
    }
    return out;
}

// The kernel's points over the calls, then each line with the calls that reached it (the
// kernel's alone without a file of lines).
suite_measure with_lines(suite_measure kernel, const call_lines& lines) {
    // Empty means that no file was given: a file that was read yields one entry per held call, and
    // there is at least one call.
    if (lines.lines.empty()) return kernel;
    return [kernel = std::move(kernel), &lines](std::span<const std::size_t> calls) {
        std::vector<coverage_point> points = kernel(calls);
        // Counted afresh for each set of calls, with nothing kept between measurements, so this
        // part can be run by several threads at once: it writes to locals and only reads lines.
        std::vector<std::uint64_t> hits(lines.names.size(), 0);
        for (const std::size_t call : calls) {
            for (const std::size_t line : lines.lines[call]) ++hits[line];
        }
        // The lines follow the kernel's points, in the order of names and including those with no
        // hits. minimize depends on this layout to cut the kernel's points off the front again.
        for (std::size_t k = 0; k < hits.size(); ++k) points.push_back({lines.names[k], hits[k], 1});
        return points;
    };
}

bool exists(const std::string& path) {
    struct stat info {};
    // lstat does not follow a symbolic link, so a link whose target is gone still counts as
    // existing. Of the errors, ENOENT alone means absent; another, such as a directory that may
    // not be searched, throws instead of passing for a free name.
    if (lstat(path.c_str(), &info) == 0) return true;
    if (errno != ENOENT) throw system_failure(path, errno);
    return false;
}

// The kernel's output files in the recorded outputs beside the inputs: all of them, or none (an
// empty list) when that directory holds none; some without the others is a malformed recording.
std::vector<port> recorded_output_files(const kernel_declaration& kernel, const std::string& outputs) {
    std::vector<port> found, missing;
    for (const port& p : recorded_outputs_of(kernel)) {
        (!outputs.empty() && exists(port_file_in(outputs, p)) ? found : missing).push_back(p);
    }
    // With an empty outputs path every port lands in missing and found stays empty, which is the
    // accepted case of no recorded outputs. With two ports, one present and one absent throws,
    // naming one of each.
    if (!found.empty() && !missing.empty()) {
        throw failure(failure_kind::malformed,
                      port_file_in(outputs, missing.front()) + " is missing beside " +
                          port_file_in(outputs, found.front()) + ": the recorded outputs are not whole");
    }
    return found;
}

// One file of the suite, written as its transactions are appended, numbered from 0.
class suite_file {
public:
    explicit suite_file(std::string path) : path_(std::move(path)) {
        // O_EXCL makes an existing file an error, so a suite_file starts empty and its numbering
        // from 0 matches the file's content.
        fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0) throw system_failure("cannot create", path_, errno);
    }
    ~suite_file() {
        // Closes the descriptor when an exception ends the writing before finish; after finish fd_
        // is -1 and nothing is left to do.
        if (fd_ >= 0) close(fd_);
    }
    suite_file(const suite_file&) = delete;
    suite_file& operator=(const suite_file&) = delete;

    // One transaction of values, each by the writer rule of its type.
    void append(port_view values) {
        int error = 0;
        // The int32 branch writes the values as they are; other types are first turned into 64-bit
        // words. Both draw on the same next_number_, so the numbers run on without a gap whichever
        // is used.
        if (values.type == element_type::int32) {
            error = write_transaction(fd_, next_number_++, values.int32s());
        } else {
            std::vector<std::uint64_t> words(values.size);
            for (std::size_t i = 0; i < words.size(); ++i) words[i] = values.word(i);
            error = write_word_transaction(fd_, next_number_++, words);
        }
        if (error != 0) throw system_failure("cannot write", path_, error);
    }
    // One transaction of values of any type given as their words.
    void append(std::span<const std::uint64_t> words) {
        if (const int error = write_word_transaction(fd_, next_number_++, words)) {
            throw system_failure("cannot write", path_, error);
        }
    }
    // Ends the writing and reports its last errors, which the destructor would drop. No append may
    // follow, as the descriptor is given up.
    void finish() {
        const int fd = fd_;
        // Cleared before the calls that can fail, so that the destructor does not close the same
        // descriptor a second time when this throws.
        fd_ = -1;
        // fsync comes first so that an error in getting the data to storage stops the run before
        // the directory is published.
        if (fsync(fd) != 0 || close(fd) != 0) throw system_failure("cannot write", path_, errno);
    }

private:
    std::string path_;
    int fd_ = -1;
    std::int32_t next_number_ = 0;
};

// Copies the chosen calls' transactions of a recorded output file, after checking that the file
// holds one transaction per recorded call, numbered as the inputs are.
void copy_outputs(const std::string& from, const port& p, const held_calls& held,
                  const std::vector<std::size_t>& chosen, const std::string& inputs, std::string_view kernel,
                  suite_file& to) {
    // The file is streamed, with one transaction held at a time. chosen must be ascending, since
    // the places are passed once and never revisited.
    vector_reader reader(from);
    reader.limit_values(MOST_TRANSACTION_VALUES);
    reader.expect(p.type);
    const bool int32 = p.type == element_type::int32;
    vector_transaction transaction;
    word_transaction words;  // of a file of another type than int32
    std::size_t place = 0, next = 0;
    // Takes transaction by reference, so the line it names is that of the transaction last read
    // when the message is made.
    const auto not_of_the_inputs = [&](const std::string& what) {
        return failure(failure_kind::malformed, from + ":" + std::to_string(transaction.line) + ": " + what +
                                                    ": not the outputs of " + inputs +
                                                    " (vectors check shows both)");
    };
    while (int32 ? reader.next(transaction) : reader.next_words(words)) {
        // Number and line are carried over so that the checks and messages below serve both kinds
        // of file; the values stay in words.
        if (!int32) {
            transaction.number = words.number;
            transaction.line = words.line;
        }
        const std::size_t count = int32 ? transaction.values.size() : words.words.size();
        // Comes before the lookup in held.numbers, which holds nothing at this place.
        if (place == held.numbers.size()) {
            throw not_of_the_inputs("a transaction past the " + plural(held.numbers.size(), "call") +
                                    " of the inputs");
        }
        if (transaction.number != held.numbers[place]) {
            throw not_of_the_inputs("transaction numbered " + std::to_string(transaction.number) +
                                    " where call " + std::to_string(place) + " of the inputs is numbered " +
                                    std::to_string(held.numbers[place]));
        }
        if (count != p.value_count) {
            throw not_of_the_inputs(plural(count, "value") + " where " +
                                    std::string(p.name) + " has " + std::to_string(p.value_count));
        }
        // next points at the chosen place still awaited. For chosen {1, 4}, place 1 is copied as
        // transaction 0 and next becomes 1, then place 4 is copied as transaction 1. The loop
        // still reads on after the last chosen call, so the whole file is checked against the
        // inputs.
        if (next < chosen.size() && chosen[next] == place) {
            if (int32) {
                to.append(port_view(std::span<const std::int32_t>(transaction.values)));
            } else {
                to.append(std::span<const std::uint64_t>(words.words));
            }
            ++next;
        }
        ++place;
    }
    // Asked before the count is compared, since a reader that stopped on a problem also leaves
    // place short and the real cause would be hidden.
    if (reader.problem()) {
        throw with_cut_call_note(*reader.problem(), inputs, kernel);
    }
    if (place != held.numbers.size()) {
        throw failure(failure_kind::malformed, from + " holds " + plural(place, "transaction") + " where " +
                                                   inputs + " holds " + plural(held.numbers.size(), "call"));
    }
}

// Writes the suite into dir: INPUT_VECTORS from the held calls, C_OUT from the recorded outputs.
void write_suite(const std::string& dir, const kernel_declaration& kernel, const held_calls& held,
                 const std::vector<std::size_t>& chosen, const std::string& inputs,
                 const std::string& outputs, const std::vector<port>& output_files) {
    // dir itself must exist already; the two directories made here lie inside it.
    const std::string input_dir = dir + "/" + std::string(INPUT_DIRECTORY_NAME);
    if (mkdir(input_dir.c_str(), 0777) != 0) throw system_failure("cannot create", input_dir, errno);
    for (const port& p : recorded_inputs_of(kernel)) {
        suite_file file(port_file_under(dir, p));
        // Each file is written from the same chosen list in the same order, so transaction k of
        // every input and output file is the call at place chosen[k].
        for (const std::size_t place : chosen) {
            file.append(recorded_view(held.values[place], p));
        }
        file.finish();
    }
    // Without recorded outputs no output directory is made, rather than an empty one.
    if (output_files.empty()) return;
    const std::string output_dir = dir + "/" + std::string(OUTPUT_DIRECTORY_NAME);
    if (mkdir(output_dir.c_str(), 0777) != 0) throw system_failure("cannot create", output_dir, errno);
    for (const port& p : output_files) {
        suite_file file(port_file_under(dir, p));
        copy_outputs(port_file_in(outputs, p), p, held, chosen, inputs, kernel.name, file);
        file.finish();
    }
}

std::string joined_names(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// A point as a call changed it: its name, or for a goal above 1 the hits it added toward it.
std::string shown_gain(const point_gain& g) {
    // Hits past the goal count for nothing, so both ends are capped: from 990 to 1200 with a goal
    // of 1000 shows "(+10, 1000 of 1000)". A fall is possible too, as a call added in the middle
    // of the order can change what the kernel counts: from 632 to 600 shows "(-32, 600 of 1000)".
    const std::uint64_t before = std::min(g.before, g.goal), after = std::min(g.after, g.goal);
    if (g.goal == 1) return after > before ? g.name : g.name + " lost";
    return g.name + " (" +
           (after > before ? "+" + std::to_string(after - before) : "-" + std::to_string(before - after)) +
           ", " + std::to_string(after) + " of " + std::to_string(g.goal) + ")";
}

// A point with its hits when short of its goal: "bins_hit (632 of 1000)", or its name.
std::string shown_point(const coverage_point& p) {
    return p.goal == 1 ? p.name
                       : p.name + " (" + std::to_string(std::min(p.hits, p.goal)) + " of " +
                             std::to_string(p.goal) + ")";
}

// Throws a usage failure when output would lie in one of the directories of the recording read.
void refuse_writing_in(const std::string& output, std::initializer_list<std::string> read) {
    // Directories are compared by device and inode, not by path text, so another spelling or a
    // symbolic link to the same directory is recognized.
    struct stat parent {};
    if (stat(directory_of(output).c_str(), &parent) != 0) return;  // said when it is created
    for (const std::string& directory : read) {
        struct stat info {};
        // A directory that cannot be looked up, such as the empty path of absent outputs, is
        // passed over.
        if (stat(directory.c_str(), &info) == 0 && info.st_dev == parent.st_dev &&
            info.st_ino == parent.st_ino) {
            throw failure(failure_kind::usage, output + " lies in " + directory +
                                                   ": the new recording goes beside the one it is made of");
        }
    }
}

int minimize(const minimize_options& options) {
    const std::string& input = options.input;
    const std::string& output = options.output;
    // Taken before the recording is looked at and held until minimize returns, so it spans the
    // copying of the outputs as well as the reading of the inputs.
    const recording_read_lock reading({input});
    // Asked early, so that a name already in use is refused before a long recording is read and
    // measured.
    if (exists(output)) {
        throw failure(failure_kind::usage,
                      output +
                          " exists: minimize writes a new recording and replaces nothing "
                          "(name another OUTPUT_DIR)");
    }
    const std::string outputs = recorded_outputs_beside(input);
    refuse_writing_in(output, {input, outputs});
    const kernel_support& support = kernel_of_inputs(options.kernel, input);
    const kernel_declaration& kernel = support.declaration;
    const held_calls held = read_calls(kernel, input);
    const std::vector<port> output_files = recorded_output_files(kernel, outputs);
    const call_lines lines = options.lines.empty() ? call_lines{} : read_call_lines(options.lines, held, input);
    // Comes after the inputs, the list of output files and the lines have been accepted, so a
    // recording refused by those checks leaves no new directory behind.
    fresh_directory set(output);
    const suite_measure kernel_measure = kernel_suite_measure(support, held.values);
    // Measuring no calls still lists the kernel's points, which gives their number without running
    // one. With 40 points and 300 lines, the combined measure returns 340 entries and the first 40
    // are the kernel's.
    const std::size_t kernel_points = kernel_measure({}).size();
    const chosen_suite suite = choose_suite(held.values.size(), with_lines(kernel_measure, lines),
                                            options.jobs == 0 ? default_jobs() : options.jobs);

    std::printf("minimize %s in %s: %s\n", std::string(kernel.name).c_str(), input.c_str(),
                plural(held.values.size(), "call").c_str());
    std::printf("rank    call  adds\n");
    // The ranking is in the order of picking, while suite.calls, which is written, is in recording
    // order; the call column is a place, not a transaction number.
    for (std::size_t k = 0; k < suite.ranking.size(); ++k) {
        std::vector<std::string> gains;
        std::size_t lines_added = 0;
        for (const point_gain& g : suite.ranking[k].changed) {
            // Names found among the circuit's lines are only counted, as one call can reach very
            // many; a row then reads like "bins_hit (+32, 632 of 1000), 14 lines".
            if (std::binary_search(lines.names.begin(), lines.names.end(), g.name)) {
                ++lines_added;
            } else {
                gains.push_back(shown_gain(g));
            }
        }
        if (lines_added != 0) gains.push_back(plural(lines_added, "line"));
        std::printf("%4zu %7zu  %s\n", k + 1, suite.ranking[k].call, joined_names(gains).c_str());
    }

    try {
        write_suite(set.path(), kernel, held, suite.calls, input, outputs, output_files);
    } catch (const failure& f) {
        throw set.named_as_free(f);
    }
    // Reached only when each file was written and finished. The messages that say what was written
    // come after it, so they are not printed for a suite that failed to appear.
    set.publish_as_base();

    // Cuts off the lines that with_lines put at the end, so that the goals counted below are the
    // kernel's own: 40 goals with 3 unmet give "37 of 40".
    const std::vector<coverage_point> kernel_recorded(suite.recorded.begin(),
                                                      suite.recorded.begin() + static_cast<std::ptrdiff_t>(kernel_points));
    const std::vector<coverage_point> unmet = missing_points(kernel_recorded);
    const std::size_t goals = kernel_recorded.size(), met = goals - unmet.size();
    const std::string kept = std::to_string(suite.calls.size()) + " of " + plural(held.values.size(), "call");
    // Compares all the points, lines included, between the whole recording and the suite. This
    // differs from unmet: a goal that the recording itself misses is unmet, but lost only if the
    // suite does worse.
    const std::vector<coverage_point> lost = points_lost(suite.recorded, suite.reached);
    // Every line listed was reached by some call, so the suite keeps them all.
    const std::string and_lines = options.lines.empty() ? "" : " and " + plural(lines.names.size(), "line");
    if (unmet.empty()) {
        std::printf("minimize: %s keep%s all %zu goals%s\n", kept.c_str(), suite.calls.size() == 1 ? "s" : "",
                    goals, and_lines.c_str());
    } else {
        std::vector<std::string> names;
        for (const coverage_point& p : unmet) names.push_back(shown_point(p));
        // The text made for the plural case is a temporary that lives until the printf call ends,
        // so its c_str() must stay inside the call and not be kept in a variable.
        std::printf(
            "minimize: %s keep%s the %zu of %zu goals that the recording meets%s; %s: %s\n", kept.c_str(),
            suite.calls.size() == 1 ? "s" : "", met, goals, and_lines.c_str(),
            unmet.size() == 1 ? "1 stays unmet" : (std::to_string(unmet.size()) + " stay unmet").c_str(),
            joined_names(names).c_str());
    }
    const std::string written =
        output + "/" + std::string(INPUT_DIRECTORY_NAME) +
        (output_files.empty() ? "" : " and " + output + "/" + std::string(OUTPUT_DIRECTORY_NAME));
    std::printf(
        "minimize: wrote %s, transactions 0 to %zu%s\n", written.c_str(), suite.calls.size() - 1,
        output_files.empty() ? " (no recorded outputs beside the inputs: 'vectors replay' makes them)" : "");
    // The new recording is already in place here; the status tells a caller that it covers less,
    // not that the writing failed.
    if (!lost.empty()) {
        std::vector<std::string> names;
        for (const coverage_point& p : lost) names.push_back(shown_point(p));
        std::printf(
            "minimize: the suite falls short of the recording on %s: %s (the kernel counts them over calls "
            "in order, and no call added alone reaches more)\n",
            plural(lost.size(), "point").c_str(), joined_names(names).c_str());
        return DIFFERENT;
    }
    return SAME;
}

command setup(CLI::App& vectors) {
    CLI::App* sub = vectors.add_subcommand("minimize", MINIMIZE_HELP);
    sub->footer(
        "Exit status: 0 written, keeping every point of the recording, 1 written, falling short of\n"
        "the recording on some point (they are listed), 2 trouble (files that cannot be read, are\n"
        "malformed or disagree, a call outside the kernel's limits, OUTPUT_DIR there already or not\n"
        "written).");
    // Shared with the returned function: the parser writes through references into this object
    // after setup has returned, so it must not be a local of setup.
    auto options = std::make_shared<minimize_options>();
    sub->add_option("INPUT_DIR", options->input, "the recorded inputs, e.g. INPUT_VECTORS")->required();
    sub->add_option("OUTPUT_DIR", options->output, "the new recording, which must not exist")->required();
    add_kernel_option(*sub, options->kernel, "from INPUT_DIR's file names");
    sub->add_option("--lines", options->lines,
                    "the circuit's lines that each call of INPUT_DIR reached\n(the harness's --call-lines), "
                    "kept with the goals")
        ->type_name("FILE");
    // The check refuses 0, so a zero in jobs can only be the default and minimize can read it as
    // "not given".
    sub->add_option(
           "--jobs", options->jobs,
           "threads that measure the calls, 1 to " + std::to_string(MAX_JOBS) + " (default: one per core)")
        ->type_name("N")
        ->check(whole_number(1, MAX_JOBS));
    return {sub, [options] { return minimize(*options); }};
}

// Its constructor runs during static initialization, which is how the command gets registered
// without a call from elsewhere in this code.
const command_registration registration(7, setup);

}  // namespace
