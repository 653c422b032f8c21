#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <set>

#include "calls/junit.h"
#include "calls/kernel_help.h"
#include "calls/recorded_calls.h"
#include "calls/recording_lock.h"
#include "command_line/command_line.h"
#include "kernels/kernel_support.h"
#include "recording/ports.h"
#include "recording/vector_chunks.h"
#include "vectors/commands.h"

namespace {

// The help, with every kernel's files.
std::string check_help() {
    return R"(validate files, or every .dat file of a directory

Validates vector files: each PATH is a file, or a directory whose .dat files are all checked.
Prints one line per valid file: its transactions, values per transaction and the range of
transaction numbers. Each value must be one of its port's type (a file that is no port's holds
int32 values, or those of --type: int8 to int64, uint8 to uint64, float or double).

Files named after a kernel's ports (listed below) are also checked as one recording: each must
hold its port's count of values in every transaction, and all must hold the same sequence of
transaction numbers. Each kernel's files are a recording of their own: a directory may hold
several kernels'. A directory that holds one of a kernel's input (or output) port files must
hold all of them, and given an INPUT_VECTORS and the C_OUT beside it, one that holds a kernel's
inputs (or outputs) must have the other hold that kernel's outputs (or inputs). The calls that a
directory's input files hold must be within the kernel's limits. Each kernel's files, with the
values of one transaction:
)" + kernel_files_help(all_kernels()) +
           R"(
A transaction of more than 500000 values is refused, as the other commands refuse it.

A large file that is not a port's, or that is the only one of its kernel's files given, is read in
chunks on several threads, as many as the machine has cores (at most 16) unless --jobs N says
how many; the result is the same.)";
}

struct file_check {
    file_check(std::string p, std::optional<kernel_file> of)
        : path(std::move(p)),
          port_count(of ? std::optional(of->file.value_count) : std::nullopt),
          kernel(of ? of->kernel : nullptr),
          type(of ? of->file.type : element_type::int32) {}
    std::string path;
    std::optional<std::size_t> port_count;  // values per transaction, for a port's file
    const kernel_support* kernel;           // whose port's file it is, or nullptr
    element_type type;                      // of a port's values
    std::unique_ptr<vector_reader> reader;
    transaction_outline current;
    bool done = false;
    bool valid = true;
    std::uint64_t transactions = 0;
    std::uint64_t fewest = std::numeric_limits<std::uint64_t>::max(), most = 0;
    std::int32_t lowest = std::numeric_limits<std::int32_t>::max(),
                 highest = std::numeric_limits<std::int32_t>::min();
    // Each run numbers its calls from 0, so a number no larger than the one before starts the
    // transactions of another run appended to the file: information, not a fault.
    std::uint64_t runs = 0;             // counted for a port's file only, 0 when not counted
    std::uint64_t second_run_line = 0;  // where the numbering first starts again
    std::int32_t previous_number = 0;   // the number of the transaction read last
};

std::string base_name(const std::string& path) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is kept:
    // "a/n.dat" gives "n.dat", and "n.dat" stays as it is.
    return path.substr(path.rfind('/') + 1);
}

// Reports at once, so problems appear before the summaries, and clears the flag that
// print_summary(), the count comparison and the exit status depend on.
void invalid(file_check& f, const std::string& message) {
    report_problem(message);
    f.valid = false;
}

// Reads one more transaction of f; false when f has ended (at its end or on a problem).
bool advance(file_check& f) {
    if (f.done) {
        return false;
    }
    if (!f.reader->next_outline(f.current)) {
        f.done = true;
        // The reader returns false both at a plain end and on a failure; only a problem makes the
        // file invalid.
        if (const auto& problem = f.reader->problem()) {
            invalid(f, problem->what());
        }
        return false;
    }
    const std::uint64_t count = f.current.values;
    // Testing f.valid limits this to the first wrong count, since later transactions would often
    // repeat it. Reading goes on regardless, so the file stays in step with the other ports.
    if (f.port_count && count != *f.port_count && f.valid) {
        invalid(f, f.path + ":" + std::to_string(f.current.line) + ": transaction " +
                       std::to_string(f.current.number) + " holds " + std::to_string(count) + " values; " +
                       base_name(f.path) + " takes " + std::to_string(*f.port_count) + " per transaction");
    }
    // The first transaction is tested for separately because previous_number is then only its
    // initial 0: a file that begins at 5 would otherwise not have its first run counted. Numbers
    // 0, 1, 2, 0, 1 give two runs, with second_run_line at the second 0. A repeated number also
    // starts a run.
    if (f.transactions == 0 || f.current.number <= f.previous_number) {
        if (++f.runs == 2) {
            f.second_run_line = f.current.line;
        }
    }
    f.previous_number = f.current.number;
    ++f.transactions;
    f.fewest = std::min(f.fewest, count);
    f.most = std::max(f.most, count);
    f.lowest = std::min(f.lowest, f.current.number);
    f.highest = std::max(f.highest, f.current.number);
    return true;
}

// Reads the whole of a file that is no port's, on several threads if it is large.
void outline(file_check& f, const chunk_options& options) {
    const file_outline o = outline_file(f.path, options);
    if (o.problem) {
        invalid(f, o.problem->what());
        return;
    }
    f.transactions = o.transactions;
    f.fewest = o.fewest;
    f.most = o.most;
    f.lowest = o.lowest;
    f.highest = o.highest;
}

// Reads the whole of a port's file that is its kernel's only one here, on several threads if it
// is large, with what check_recording finds of one file: its values per transaction against the
// port's, and its runs.
void outline_port_file(file_check& f, chunk_options options) {
    options.type = f.type;
    options.values_each = *f.port_count;
    const file_outline o = outline_file(f.path, options);
    if (o.miscounted) {
        invalid(f, f.path + ":" + std::to_string(o.miscounted->line) + ": transaction " +
                       std::to_string(o.miscounted->number) + " holds " + std::to_string(o.miscounted->values) +
                       " values; " + base_name(f.path) + " takes " + std::to_string(*f.port_count) +
                       " per transaction");
    }
    if (o.problem) {
        invalid(f, o.problem->what());
    }
    f.transactions = o.transactions;
    f.fewest = o.fewest;
    f.most = o.most;
    f.lowest = o.lowest;
    f.highest = o.highest;
    f.runs = o.transactions == 0 ? 0 : o.restarts + 1;
    f.second_run_line = o.first_restart_line;
}

void print_summary(const file_check& f) {
    if (!f.valid) {
        return;
    }
    // Returning here keeps the initial extremes of lowest and highest out of the output.
    if (f.transactions == 0) {
        std::printf("%s: no transactions\n", terminal_text(f.path).c_str());
        return;
    }
    const std::string values = f.fewest == f.most
                                   ? std::to_string(f.most)
                                   : std::to_string(f.fewest) + " to " + std::to_string(f.most);
    std::string runs;
    // For numbers 0, 1, 2, 0, 1 the line reads 5 transactions, numbers 0 to 2, in 2 runs. With
    // three or more runs "first" is added, as only the second run's line is kept.
    if (f.runs > 1) {
        runs = " in " + std::to_string(f.runs) + " runs (the numbering starts again" +
               (f.runs > 2 ? " first" : "") + " at line " + std::to_string(f.second_run_line) + ")";
    }
    std::printf("%s: %llu transaction%s of %s value%s, numbers %d to %d%s\n", terminal_text(f.path).c_str(),
                static_cast<unsigned long long>(f.transactions), f.transactions == 1 ? "" : "s",
                values.c_str(), f.most == 1 ? "" : "s", f.lowest, f.highest, runs.c_str());
}

// The port files are read side by side, one transaction of each at a time, so that their
// numbering is compared in fixed memory whatever their size.
void check_recording(std::vector<file_check*>& ports) {
    // Only the first numbering mismatch across all the files is reported, because one skipped
    // transaction would shift every later comparison. The loop still reads to the end for the
    // counts and the other checks.
    bool numbering_reported = false;
    for (;;) {
        bool any = false;
        const file_check* reference = nullptr;
        for (file_check* f : ports) {
            // Taken before advance(), which may set done: a file that ended in an earlier round
            // must not become the reference, as its current transaction is stale.
            const bool had = !f->done;
            const bool got = advance(*f);
            any |= got;
            if (numbering_reported || !had) {
                continue;
            }
            // The first file still open at the start of the round is the reference. If it ends in
            // this very round it has no number to compare, hence the test of reference->done
            // below.
            if (reference == nullptr) {
                reference = f;
                continue;
            }
            if (got && !reference->done && f->current.number != reference->current.number) {
                invalid(*f, f->path + ":" + std::to_string(f->current.line) + ": transaction " +
                                std::to_string(f->transactions) + " of the file is numbered " +
                                std::to_string(f->current.number) + ", but in " + reference->path +
                                " it is " + std::to_string(reference->current.number));
                numbering_reported = true;
            }
        }
        if (!any) {
            break;
        }
    }
    // Files of one recording hold as many transactions each.
    const auto most = std::max_element(
        ports.begin(), ports.end(),
        [](const file_check* a, const file_check* b) { return a->transactions < b->transactions; });
    // With no port files max_element returns end(), which must not be dereferenced.
    if (most == ports.end()) {
        return;
    }
    for (file_check* f : ports) {
        // An invalid file may have stopped early, so its count proves nothing and it is left out
        // on either side. With counts 10, 10 and 9 only the third file is reported, against the
        // first.
        if (f->valid && (*most)->valid && f->transactions != (*most)->transactions) {
            invalid(*f, f->path + ": holds " + plural(f->transactions, "transaction") + ", but " +
                            (*most)->path + " holds " + std::to_string((*most)->transactions));
        }
    }
}

struct check_options {
    std::vector<std::string> paths;
    unsigned jobs = 0;  // 0: as many as the machine has cores
    value_options values;
};

int check(const check_options& options) {
    const recording_read_lock reading(options.paths);
    chunk_options chunks;
    chunks.jobs = options.jobs;
    chunks.most_values = MOST_TRANSACTION_VALUES;  // as every other command refuses more
    if (!options.values.type.empty()) {
        chunks.type = *element_type_named(options.values.type);
    }
    const std::vector<std::string>& paths = options.paths;
    bool valid = true;
    std::vector<file_check> files;
    std::vector<std::pair<std::string, const kernel_support*>> recordings;  // a recording's inputs
    struct given_directory {
        std::string path;
        struct stat info;
        std::set<std::string> names;
    };
    std::vector<given_directory> directories;
    for (const auto& path : paths) {
        struct stat info {};
        if (stat(path.c_str(), &info) != 0) {
            report_problem(path + ": " + std::strerror(errno));
            valid = false;
            continue;
        }
        if (!S_ISDIR(info.st_mode)) {
            files.emplace_back(path, kernel_file_named(base_name(path)));
            continue;
        }
        std::vector<std::string> names;
        try {
            names = list_vector_files(path);
        } catch (const failure& f) {
            report_problem(f.what());
            valid = false;
            continue;
        }
        if (names.empty()) {
            report_problem(path + " holds no .dat file");
            valid = false;
        }
        const std::set<std::string> present(names.begin(), names.end());
        directories.push_back({path, info, present});
        const auto is_present = [&](const port& p) { return present.count(p.file_name) != 0; };
        for (const kernel_support* kernel : all_kernels()) {
            const std::vector<port> inputs = recorded_inputs_of(kernel->declaration);
            for (const std::vector<port>& group : {inputs, recorded_outputs_of(kernel->declaration)}) {
                const auto held = std::find_if(group.begin(), group.end(), is_present);
                if (held == group.end()) {
                    continue;
                }
                // Named with the kernel and the file that make it that kernel's recording (no
                // other kernel names a port alike), so that the reader sees why it is expected.
                for (const port& p : group) {
                    if (!is_present(p)) {
                        report_problem(path + ": " + p.file_name + " is missing from " +
                                       std::string(kernel->declaration.name) + "'s recording beside its " +
                                       held->file_name);
                        valid = false;
                    }
                }
            }
            if (std::all_of(inputs.begin(), inputs.end(), is_present)) {
                recordings.emplace_back(path, kernel);
            }
        }
        for (const auto& name : names) {
            files.emplace_back(path + "/" + name, kernel_file_named(name));
        }
    }

    // A kernel's side given as a directory that holds none of its files, while the other side of
    // that recording (INPUT_VECTORS and the C_OUT beside it) holds them, is missing whole: the
    // recorder refuses such a recording.
    const auto given_beside = [&](const std::string& path, const char* name) -> const given_directory* {
        struct stat beside {};
        if (stat((path + "/../" + name).c_str(), &beside) != 0) return nullptr;
        for (const given_directory& d : directories) {
            if (d.info.st_dev == beside.st_dev && d.info.st_ino == beside.st_ino) return &d;
        }
        return nullptr;
    };
    const auto holds_any = [](const given_directory& in, const std::vector<port>& group) {
        return std::any_of(group.begin(), group.end(),
                           [&](const port& p) { return in.names.count(p.file_name) != 0; });
    };
    for (const given_directory& d : directories) {
        if (given_beside(d.path, INPUT_DIRECTORY_NAME.data()) != &d) continue;  // not an INPUT_VECTORS
        const given_directory* out = given_beside(d.path, OUTPUT_DIRECTORY_NAME.data());
        if (out == nullptr) continue;
        for (const kernel_support* kernel : all_kernels()) {
            const std::vector<port> inputs = recorded_inputs_of(kernel->declaration);
            const std::vector<port> outputs = recorded_outputs_of(kernel->declaration);
            const bool has_inputs = holds_any(d, inputs);
            if (has_inputs == holds_any(*out, outputs)) continue;
            const given_directory& lacking = has_inputs ? *out : d;
            for (const port& p : has_inputs ? outputs : inputs) {
                report_problem(lacking.path + ": " + p.file_name + " is missing from " +
                               std::string(kernel->declaration.name) + "'s recording");
                valid = false;
            }
        }
    }

    // Each kernel's port files are one recording of their own, checked apart from the other's.
    std::vector<std::vector<file_check*>> port_files(all_kernels().size());
    for (auto& f : files) {
        if (f.port_count) {
            const auto kernel = std::find(all_kernels().begin(), all_kernels().end(), f.kernel);
            port_files[static_cast<std::size_t>(kernel - all_kernels().begin())].push_back(&f);
        } else {
            outline(f, chunks);
        }
    }
    for (std::vector<file_check*>& recording : port_files) {
        // A kernel's one file has no other to be numbered alike: read on several threads.
        if (recording.size() == 1) {
            outline_port_file(*recording[0], chunks);
            continue;
        }
        for (file_check* f : recording) {
            f->reader = std::make_unique<vector_reader>(f->path);
            f->reader->limit_values(MOST_TRANSACTION_VALUES);
            f->reader->expect(f->type);
        }
        check_recording(recording);
    }
    // Files that end unevenly or torn after a recorder was killed: its journal tells why.
    for (std::size_t k = 0; k < port_files.size(); ++k) {
        if (std::all_of(port_files[k].begin(), port_files[k].end(),
                        [](const file_check* f) { return f->valid; })) {
            continue;
        }
        const std::string_view kernel = all_kernels()[k]->declaration.name;
        for (const given_directory& d : directories) {
            const std::string note = cut_call_note(d.path, kernel);
            if (!note.empty()) report_problem(d.path + ": " + note);
        }
    }
    // Well-formed inputs hold calls that every other command refuses when outside the kernel's
    // limits, so they are invalid here too.
    const bool well_formed = std::all_of(files.begin(), files.end(), [](const file_check& f) { return f.valid; });
    for (const auto& [directory, kernel] : recordings) {
        if (!well_formed) {
            break;
        }
        recorded_inputs inputs(kernel->declaration, directory);
        kernel_call call(kernel->declaration);
        while (inputs.next(call)) {
            if (const auto problem = limits_problem(call, directory)) {
                report_problem(problem->what());
                valid = false;
                break;
            }
        }
    }

    std::size_t invalid_files = 0;
    for (const auto& f : files) {
        print_summary(f);
        invalid_files += !f.valid;
    }
    // An invalid file is trouble as for every other command, which refuses it.
    return valid && invalid_files == 0 ? SAME : TROUBLE;
}

command setup(CLI::App& vectors) {
    CLI::App* sub = vectors.add_subcommand("check", check_help());
    sub->footer("Exit status: 0 all valid, 2 any invalid or a path that cannot be read.");
    auto options = std::make_shared<check_options>();
    sub->add_option("PATH", options->paths, "a vector file, or a directory of them")->required();
    sub->add_option(
           "--jobs", options->jobs,
           "threads that read a large file, 1 to " + std::to_string(MAX_JOBS) + " (default: one per core)")
        ->type_name("N")
        ->check(whole_number(1, MAX_JOBS));
    add_value_options(sub, options->values, false);
    return {sub, [options] { return check(*options); }};
}

// Everything above has internal linkage, so handing setup to this object while the program
// initialises is what makes the command reachable.
const command_registration registration(1, setup);

}  // namespace
