// The command-line conventions, the same for every tool and subcommand: help on stdout with
// exit 0, --version, --opt=value, -- ending the options, and one line on stderr naming an
// unknown option, a missing value or a bad number, with the tool's usage status. One table of
// rows, one row per case; a tool added later adds its rows. Each kernel's test bench and harness
// get theirs from the list of kernels (every_case()).

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/kernel_programs.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Where a row's expected first words appear.
enum class stream {
    out,     // stdout; stderr empty
    err,     // stderr, one line; stdout empty
    silent,  // neither
};

// The marks stand in for paths that do not exist yet when the table is built, as each test makes
// its own temporary directory. The test replaces them just before it runs the tool, while the test
// names and printed rows keep the marks, so these stay the same from run to run.
struct convention_case {
    const char* tool;               // the program's path
    std::vector<std::string> args;  // "{file}" is a vector file of one transaction numbered 0,
                                    // "{dash}" the same named "-v.dat", "{dir}" a directory of both
    stream where;
    // Compared as a prefix of the stream, after the marks in it are replaced. A text that ends in
    // "\n" therefore pins the first line whole, and for stream::err, where one line is allowed,
    // the whole of stderr. Rows with stream::silent leave it empty, and nothing reads it there.
    std::string first_words;
    int exit_code;
};

constexpr int VECTORS_USAGE = 2;          // trouble, as diff and cmp have it
constexpr int RECORD_STIMULI_USAGE = 64;  // apart from the test bench's 1 and 2
constexpr int COSIM_USAGE = 2;            // trouble, as for vectors
constexpr int KERNEL_COUNTEREXAMPLE_USAGE = 2;
constexpr int KERNEL_INTERFACE_USAGE = 2;  // trouble, as for vectors
// A std::string rather than a literal, so that the rows can join it with +. It has to stay above
// CASES: both are initialized at run time, in the order they are written here, and the rows read
// it while they are built.
const std::string VERSION = PROJECT_VERSION;

const convention_case CASES[] = {
    // vectors, and each of its commands.
    {VECTORS, {"--help"}, stream::out, "Usage: vectors [OPTIONS]", 0},
    {VECTORS, {"-h"}, stream::out, "Usage: vectors [OPTIONS]", 0},
    {VECTORS, {"help"}, stream::out, "Usage: vectors [OPTIONS]", 0},
    {VECTORS, {"--version"}, stream::out, "vectors " + VERSION + "\n", 0},
    {VECTORS, {}, stream::err, "vectors: a command is needed", VECTORS_USAGE},
    {VECTORS, {"frobnicate"}, stream::err, "vectors: unknown command 'frobnicate'", VECTORS_USAGE},
    {VECTORS, {"--bogus"}, stream::err, "vectors: unknown option --bogus", VECTORS_USAGE},
    {VECTORS,
     {"help", "frobnicate"},
     stream::err,
     "vectors: help: unknown command 'frobnicate'",
     VECTORS_USAGE},
    {VECTORS, {"check", "--help"}, stream::out, "Usage: vectors check [OPTIONS] PATH...", 0},
    {VECTORS, {"help", "check"}, stream::out, "Usage: vectors check [OPTIONS] PATH...", 0},
    {VECTORS, {"check", "-h"}, stream::out, "Usage: vectors check", 0},
    {VECTORS,
     {"check", "--bogus", "{file}"},
     stream::err,
     "vectors: check: unknown option --bogus",
     VECTORS_USAGE},
    {VECTORS, {"check", "--bogus"}, stream::err, "vectors: check: unknown option --bogus", VECTORS_USAGE},
    {VECTORS, {"check", "--version"}, stream::err, "vectors: check: unknown option --version", VECTORS_USAGE},
    {VECTORS, {"check"}, stream::err, "vectors: check: PATH is required", VECTORS_USAGE},
    {VECTORS,
     {"check", "--", "{dash}"},
     stream::out,
     "-v.dat: 1 transaction of 1 value, numbers 0 to 0\n",
     0},
    {VECTORS, {"check", "--jobs=2", "{file}"}, stream::out, "/", 0},
    {VECTORS,
     {"check", "{file}", "--jobs"},
     stream::err,
     "vectors: check: --jobs needs a value",
     VECTORS_USAGE},
    // An empty value is missing, never the next argument taken in its place.
    {VECTORS,
     {"check", "--jobs=", "{file}"},
     stream::err,
     "vectors: check: --jobs needs a value (see 'vectors check --help')\n",
     VECTORS_USAGE},
    {VECTORS, {"check", "--bogus=", "{file}"}, stream::err, "vectors: check: unknown option --bogus", VECTORS_USAGE},
    {VECTORS,
     {"check", "--jobs", "17", "{file}"},
     stream::err,
     "vectors: check: --jobs: expected a whole number from 1 to 16, not '17'",
     VECTORS_USAGE},
    {VECTORS, {"dump", "--help"}, stream::out, "Usage: vectors dump [OPTIONS] FILE", 0},
    {VECTORS, {"help", "dump"}, stream::out, "Usage: vectors dump [OPTIONS] FILE", 0},
    {VECTORS, {"dump", "{file}", "--transaction=0"}, stream::out, "transaction 0 (line 1): 1 value", 0},
    {VECTORS, {"dump", "{file}", "--transaction", "0"}, stream::out, "transaction 0 (line 1): 1 value", 0},
    {VECTORS, {"dump", "--transaction", "0", "--", "{dash}"}, stream::out, "transaction 0 (line 1)", 0},
    {VECTORS,
     {"dump", "{file}", "--transaction"},
     stream::err,
     "vectors: dump: --transaction needs a value",
     VECTORS_USAGE},
    {VECTORS,
     {"dump", "--transaction=", "{file}"},
     stream::err,
     "vectors: dump: --transaction needs a value",
     VECTORS_USAGE},
    {VECTORS,
     {"dump", "{file}", "--transaction", "2147483648"},
     stream::err,
     "vectors: dump: --transaction: expected a whole number from -2147483648 to 2147483647, not '2147483648'",
     VECTORS_USAGE},
    {VECTORS,
     {"dump", "{file}", "--transaction=x"},
     stream::err,
     "vectors: dump: --transaction: expected a whole number from -2147483648 to 2147483647, not 'x'",
     VECTORS_USAGE},
    {VECTORS,
     {"dump", "{file}", "--fast"},
     stream::err,
     "vectors: dump: unknown option --fast",
     VECTORS_USAGE},
    {VECTORS, {"dump", "{file}", "{file}"}, stream::err, "vectors: dump: unexpected argument", VECTORS_USAGE},
    {VECTORS, {"diff", "--help"}, stream::out, "Usage: vectors diff [OPTIONS] EXPECTED ACTUAL", 0},
    {VECTORS, {"help", "diff"}, stream::out, "Usage: vectors diff [OPTIONS] EXPECTED ACTUAL", 0},
    {VECTORS,
     {"diff", "--fast", "{file}", "{file}"},
     stream::err,
     "vectors: diff: unknown option --fast",
     VECTORS_USAGE},
    {VECTORS, {"diff", "{file}"}, stream::err, "vectors: diff: ACTUAL is required", VECTORS_USAGE},
    {VECTORS, {"diff", "--all", "--", "{dash}", "{file}"}, stream::out, "equal: 1 transaction\n", 0},
    {VECTORS,
     {"compare", "--help"},
     stream::out,
     "Usage: vectors compare [OPTIONS] EXPECTED_DIR ACTUAL_DIR",
     0},
    {VECTORS, {"help", "compare"}, stream::out, "Usage: vectors compare [OPTIONS] EXPECTED_DIR", 0},
    {VECTORS,
     {"compare", "{dir}", "{dir}", "--junit"},
     stream::err,
     "vectors: compare: --junit needs a value",
     VECTORS_USAGE},
    {VECTORS,
     {"compare", "--junit=", "{dir}", "{dir}"},
     stream::err,
     "vectors: compare: --junit needs a value",
     VECTORS_USAGE},
    {VECTORS, {"compare", "{dir}", "{dir}", "--junit={dir}/report.xml"}, stream::out, "-v.dat: equal", 0},
    {VECTORS, {"compare", "--", "{dir}", "{dir}"}, stream::out, "-v.dat: equal", 0},
    {VECTORS,
     {"compare", "{dir}", "--bogus=1", "{dir}"},
     stream::err,
     "vectors: compare: unknown option --bogus",
     VECTORS_USAGE},
    {VECTORS, {"replay", "--help"}, stream::out, "Usage: vectors replay [OPTIONS] INPUT_DIR OUTPUT_DIR", 0},
    {VECTORS, {"help", "replay"}, stream::out, "Usage: vectors replay [OPTIONS] INPUT_DIR OUTPUT_DIR", 0},
    {VECTORS, {"replay", "{dir}"}, stream::err, "vectors: replay: OUTPUT_DIR is required", VECTORS_USAGE},
    {VECTORS,
     {"replay", "--bogus", "{dir}", "{dir}"},
     stream::err,
     "vectors: replay: unknown option --bogus",
     VECTORS_USAGE},

    {VECTORS, {"coverage", "--help"}, stream::out, "Usage: vectors coverage [OPTIONS] INPUT_DIR", 0},
    {VECTORS, {"help", "coverage"}, stream::out, "Usage: vectors coverage [OPTIONS] INPUT_DIR", 0},
    {VECTORS, {"coverage"}, stream::err, "vectors: coverage: INPUT_DIR is required", VECTORS_USAGE},
    {VECTORS,
     {"coverage", "--bogus", "{dir}"},
     stream::err,
     "vectors: coverage: unknown option --bogus",
     VECTORS_USAGE},
    {VECTORS, {"minimize", "--help"}, stream::out, "Usage: vectors minimize [OPTIONS] INPUT_DIR OUTPUT_DIR", 0},
    {VECTORS, {"help", "minimize"}, stream::out, "Usage: vectors minimize [OPTIONS] INPUT_DIR OUTPUT_DIR", 0},
    {VECTORS, {"minimize", "{dir}"}, stream::err, "vectors: minimize: OUTPUT_DIR is required", VECTORS_USAGE},
    {VECTORS,
     {"minimize", "--jobs", "0", "{dir}", "{dir}/suite"},
     stream::err,
     "vectors: minimize: --jobs: expected a whole number from 1 to 16, not '0'",
     VECTORS_USAGE},

    // The nearest known name of an unknown one, and the command that takes what was given.
    {VECTORS,
     {"chek", "{file}"},
     stream::err,
     "vectors: unknown command 'chek', did you mean 'check'? (see 'vectors --help')\n",
     VECTORS_USAGE},
    {VECTORS, {"help", "chek"}, stream::err, "vectors: help: unknown command 'chek', did you mean 'check'?", VECTORS_USAGE},
    {VECTORS,
     {"check", "--job=2", "{file}"},
     stream::err,
     "vectors: check: unknown option --job, did you mean '--jobs'? (see 'vectors check --help')\n",
     VECTORS_USAGE},
    {VECTORS, {"compar", "{dir}", "{dir}"}, stream::err, "vectors: unknown command 'compar', did you mean 'compare'?", VECTORS_USAGE},
    {VECTORS,
     {"diff", "{dir}", "{dir}"},
     stream::err,
     "vectors: {dir}: Is a directory; 'vectors compare EXPECTED_DIR ACTUAL_DIR' compares directories\n",
     VECTORS_USAGE},
    {VECTORS,
     {"compare", "{file}", "{dir}"},
     stream::err,
     "vectors: {file}: Not a directory; 'vectors diff EXPECTED ACTUAL' compares two files\n",
     VECTORS_USAGE},
    {VECTORS, {"help", "--help"}, stream::out, "Usage: vectors help [OPTIONS] [COMMAND]", 0},
    {VECTORS, {"help", "check", "extra"}, stream::err, "vectors: help: unexpected argument 'extra'", VECTORS_USAGE},
    // A missing path, whichever command is given it.
    {VECTORS, {"check", "missing"}, stream::err, "vectors: missing: No such file or directory\n", VECTORS_USAGE},
    {VECTORS, {"dump", "missing"}, stream::err, "vectors: missing: No such file or directory\n", VECTORS_USAGE},
    {VECTORS, {"diff", "missing", "{file}"}, stream::err, "vectors: missing: No such file or directory\n", VECTORS_USAGE},
    {VECTORS, {"compare", "{dir}", "missing"}, stream::err, "vectors: missing: No such file or directory\n", VECTORS_USAGE},
    {VECTORS,
     {"replay", "missing", "out"},
     stream::err,
     "vectors: missing/input_feature.dat: No such file or directory\n",
     VECTORS_USAGE},
    {VECTORS,
     {"coverage", "missing"},
     stream::err,
     "vectors: missing/input_feature.dat: No such file or directory\n",
     VECTORS_USAGE},

    // record_stimuli: its usage status stays clear of the test bench's statuses, which it shares.
    {RECORD_STIMULI, {"--help"}, stream::out, "Usage: record_stimuli [OPTIONS] CLASS COUNT", 0},
    {RECORD_STIMULI, {"-h"}, stream::out, "Usage: record_stimuli [OPTIONS] CLASS COUNT", 0},
    {RECORD_STIMULI, {"--version"}, stream::out, "record_stimuli " + VERSION + "\n", 0},
    {RECORD_STIMULI, {"--", "empty", "2"}, stream::silent, "", 0},
    {RECORD_STIMULI, {}, stream::err, "record_stimuli: CLASS is required", RECORD_STIMULI_USAGE},
    {RECORD_STIMULI,
     {"--bogus", "empty", "1"},
     stream::err,
     "record_stimuli: unknown option --bogus",
     RECORD_STIMULI_USAGE},
    {RECORD_STIMULI,
     {"--seed=", "empty", "1"},
     stream::err,
     "record_stimuli: --seed needs a value (see 'record_stimuli --help')\n",
     RECORD_STIMULI_USAGE},
    {RECORD_STIMULI,
     {"frobnicate", "1"},
     stream::err,
     "record_stimuli: CLASS: 'frobnicate' is not a stimulus class",
     RECORD_STIMULI_USAGE},
    {RECORD_STIMULI,
     {"wrapped", "3"},
     stream::err,
     "record_stimuli: CLASS: 'wrapped' is not a stimulus class, did you mean 'wrap'? (see 'record_stimuli --help')\n",
     RECORD_STIMULI_USAGE},
    {RECORD_STIMULI, {"empty"}, stream::err, "record_stimuli: COUNT is required", RECORD_STIMULI_USAGE},
    {RECORD_STIMULI,
     {"empty", "0"},
     stream::err,
     "record_stimuli: COUNT: expected a whole number from 1 to 1000000, not '0'",
     RECORD_STIMULI_USAGE},
    {RECORD_STIMULI,
     {"empty", "1000001"},
     stream::err,
     "record_stimuli: COUNT: expected a whole number from 1 to 1000000, not '1000001'",
     RECORD_STIMULI_USAGE},
    {RECORD_STIMULI,
     {"empty", "1", "2"},
     stream::err,
     "record_stimuli: unexpected argument '2'",
     RECORD_STIMULI_USAGE},

    // kernel_counterexample, which turns a failed proof's trace into a vector set.
    {KERNEL_COUNTEREXAMPLE, {"--help"}, stream::out, "Usage: kernel_counterexample [OPTIONS] TRACE OUTPUT", 0},
    {KERNEL_COUNTEREXAMPLE, {"--version"}, stream::out, "kernel_counterexample " + VERSION + "\n", 0},
    {KERNEL_COUNTEREXAMPLE,
     {"--bogus"},
     stream::err,
     "kernel_counterexample: unknown option --bogus",
     KERNEL_COUNTEREXAMPLE_USAGE},
    {KERNEL_COUNTEREXAMPLE,
     {"{file}"},
     stream::err,
     "kernel_counterexample: OUTPUT is required",
     KERNEL_COUNTEREXAMPLE_USAGE},

    // kernel_interface, which prints a kernel's interface or checks a circuit against it.
    {KERNEL_INTERFACE, {"--help"}, stream::out, "Usage: kernel_interface [OPTIONS] NAME", 0},
    {KERNEL_INTERFACE, {"--version"}, stream::out, "kernel_interface " + VERSION + "\n", 0},
    {KERNEL_INTERFACE, {"spmv", "--version"}, stream::out, "kernel_interface " + VERSION + "\n", 0},
    {KERNEL_INTERFACE,
     {"--bogus"},
     stream::err,
     "kernel_interface: unknown option --bogus (see 'kernel_interface --help')\n",
     KERNEL_INTERFACE_USAGE},
    {KERNEL_INTERFACE, {}, stream::err, "kernel_interface: NAME is required", KERNEL_INTERFACE_USAGE},
    {KERNEL_INTERFACE,
     {"histogrm"},
     stream::err,
     "kernel_interface: NAME: 'histogrm' is not a kernel, did you mean 'histogram'? (see 'kernel_interface --help')\n",
     KERNEL_INTERFACE_USAGE},
    {KERNEL_INTERFACE,
     {"stencil", "--check", "{file}"},
     stream::err,
     "kernel_interface: NAME: 'stencil' is not a kernel",
     KERNEL_INTERFACE_USAGE},
    {KERNEL_INTERFACE, {"spmv", "--check="}, stream::err, "kernel_interface: --check needs a value", KERNEL_INTERFACE_USAGE},
    {KERNEL_INTERFACE,
     {"spmv", "--read-latency", "9"},
     stream::err,
     "kernel_interface: --read-latency: expected a whole number from 1 to 8, not '9'",
     KERNEL_INTERFACE_USAGE},
    {KERNEL_INTERFACE,
     {"histogram", "extra"},
     stream::err,
     "kernel_interface: unexpected argument 'extra'",
     KERNEL_INTERFACE_USAGE},

#ifdef COSIM
    // The co-simulation harness (built with Verilator): every build of it names itself.
    {COSIM, {"-h"}, stream::out, "Usage: cosim [OPTIONS]", 0},
    {COSIM, {"--bogus"}, stream::err, "cosim: unknown option --bogus (see 'cosim --help')", COSIM_USAGE},
    {COSIM, {"--bogus=1"}, stream::err, "cosim: unknown option --bogus (see 'cosim --help')", COSIM_USAGE},
    {COSIM, {"--seed"}, stream::err, "cosim: --seed needs a value (see 'cosim --help')", COSIM_USAGE},
    {COSIM, {"--report=", "--all"}, stream::err, "cosim: --report needs a value (see 'cosim --help')\n", COSIM_USAGE},
    {COSIM,
     {"--seed", "0"},
     stream::err,
     "cosim: --seed: expected a whole number from 1 to 2147483647, not '0' (see 'cosim --help')",
     COSIM_USAGE},
    {COSIM,
     {"--cycle-limit=0"},
     stream::err,
     "cosim: --cycle-limit: expected a whole number from 1 to 1099511627776, not '0'",
     COSIM_USAGE},
    {COSIM,
     {"--shrink-time", "4000"},
     stream::err,
     "cosim: --shrink-time: expected a number from 0 to 3600, not '4000' (see 'cosim --help')",
     COSIM_USAGE},
    {COSIM,
     {"--inputs=../nowhere"},
     stream::err,
     "cosim: ../nowhere/input_feature.dat: No such file or directory (start cosim from a directory whose "
     "parent holds INPUT_VECTORS and C_OUT, or name them with --inputs and --expected)\n",
     COSIM_USAGE},
    {COSIM, {"--wave", "w.txt"}, stream::err, "cosim: --wave: expected FILE.fst or FILE.vcd, not 'w.txt'", COSIM_USAGE},
    {COSIM, {"--wave", "w.fst.gz"}, stream::err, "cosim: --wave: expected FILE.fst or FILE.vcd, not 'w.fst.gz'", COSIM_USAGE},
    {COSIM, {"--wave", "fst"}, stream::err, "cosim: --wave: expected FILE.fst or FILE.vcd, not 'fst'", COSIM_USAGE},
    // Upper case is the same format: what is wrong here is what comes after the waveform.
    {COSIM, {"--wave", "w.VCD", "--bogus"}, stream::err, "cosim: unknown option --bogus", COSIM_USAGE},
    {COSIM,
     {"--help"},
     stream::out,
     "Usage: cosim [OPTIONS]\n\nThe circuit of this build: histogram_core (HAZARD=2) from histogram_core.sv, "
     "memory read latency 1.\n",
     0},
    {COSIM,
     {"--", "--all"},
     stream::err,
     "cosim: unexpected argument '--all' (see 'cosim --help')",
     COSIM_USAGE},
    {COSIM_BROKEN, {"--version"}, stream::out, "cosim_broken " + VERSION + "\n", 0},
    {COSIM_BROKEN,
     {"--help"},
     stream::out,
     "Usage: cosim_broken [OPTIONS]\n\nThe circuit of this build: histogram_core (HAZARD=0) from "
     "histogram_core.sv, memory read latency 1.\n",
     0},
    {COSIM_BROKEN,
     {"--bogus"},
     stream::err,
     "cosim_broken: unknown option --bogus (see 'cosim_broken --help')",
     COSIM_USAGE},
    {COSIM_BROKEN,
     {"--junit=", "--all"},
     stream::err,
     "cosim_broken: --junit needs a value (see 'cosim_broken --help')\n",
     COSIM_USAGE},
#endif
};

// CASES, and the rows of each kernel's programs (kernel_programs.h, from the list of kernels).
std::vector<convention_case> every_case() {
    std::vector<convention_case> cases(std::begin(CASES), std::end(CASES));
    for (const kernel_programs& k : KERNEL_PROGRAMS) {
        // The test bench takes no option and ignores any: it records, silently.
        if (k.testbench != nullptr) {
            for (const std::vector<std::string>& args :
                 std::vector<std::vector<std::string>>{{"--help"}, {"--version"}, {"--bogus=1", "--", "x"}}) {
                cases.push_back({k.testbench, args, stream::silent, "", 0});
            }
        }
        // Each kernel's harness is the same program, built for its circuit.
        if (k.harness != nullptr) {
            const std::string name = fs::path(k.harness).filename().string();
            cases.push_back({k.harness, {"--help"}, stream::out, "Usage: " + name + " [OPTIONS]", 0});
            cases.push_back({k.harness, {"--version"}, stream::out, name + " " + VERSION + "\n", 0});
            cases.push_back({k.harness, {"--sed", "3"}, stream::err,
                             name + ": unknown option --sed, did you mean '--seed'? (see '" + name + " --help')\n",
                             COSIM_USAGE});
        }
    }
    return cases;
}

// The program's file name and its arguments, parted by spaces and with the marks left as they are.
// A program file called vectors with the arguments check and {file} gives "vectors check {file}".
// Both the printed form of a row and its test name are made from this.
std::string name_of(const convention_case& c) {
    std::string name = fs::path(c.tool).filename().string();
    for (const auto& arg : c.args) {
        name += " " + arg;
    }
    return name;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// convention_case. Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const convention_case& c, std::ostream* out) {
    *out << name_of(c);
}

// The fixture holds nothing: each test builds its own directory and files, so rows do not depend
// on one another or on the order in which they run.
class Conventions : public testing::TestWithParam<convention_case> {};

// Lays out fresh files, puts their paths in place of the marks in both the arguments and the
// expected text, runs the tool once, and then checks the status and both output streams. Checking
// the stream that should be empty matters as much as checking the other: it catches help sent to
// stderr or an error mixed into results.
TEST_P(Conventions, StreamFirstWordsAndStatus) {
    const convention_case& c = GetParam();
    temp_dir dir;
    const fs::path work = make_run_layout(dir.path());
    const fs::path vectors = dir / "vectors";
    // This directory, which stands for {dir}, receives -v.dat, while v.dat goes beside it.
    // Comparing {dir} with itself therefore starts with "-v.dat: equal", which is what the compare
    // rows expect.
    fs::create_directories(vectors);
    // The leading dash is the point of this name: given bare it would look like an option, so the
    // rows that use it put -- before it. One transaction numbered 0 with the one value 7 is what
    // the expected "1 transaction of 1 value, numbers 0 to 0" counts.
    write_file(vectors / "-v.dat", reference_transaction(0, {7}));
    write_file(dir / "v.dat", reference_transaction(0, {7}));
    // Replaces a mark anywhere in the text, not just when it is the whole argument:
    // "--junit={dir}/report.xml" becomes an option with a real path. Each mark is replaced at its
    // first occurrence, so a text that names the same mark twice would keep the second one. Text
    // without a mark comes back unchanged.
    const auto marked = [&](std::string text) {
        // The first entry spells out its pair type because the bare braces after it give the
        // compiler nothing to deduce from; the whole list takes its element type from that entry.
        for (const auto& [mark, path] : {std::pair<std::string, fs::path>{"{file}", dir / "v.dat"},
                                         {"{dash}", "-v.dat"},
                                         {"{dir}", vectors}}) {
            if (const auto at = text.find(mark); at != std::string::npos) {
                text.replace(at, mark.size(), path.string());
            }
        }
        return text;
    };
    std::vector<std::string> argv{c.tool};
    for (const std::string& arg : c.args) {
        argv.push_back(marked(arg));
    }
    // Error messages quote the path they were given, as in "vectors: {dir}: Is a directory", so
    // the expected text goes through the same replacement as the arguments.
    const std::string first_words = marked(c.first_words);
    // {dash} is a relative name, so the tools run in the vectors directory; the recorders need a
    // working directory whose parent holds the recording.
    run_options options;
    // The std::string makes this a comparison of text; between two const char* it would compare
    // addresses. The rows' relative paths, such as "missing", are looked up in the directory
    // chosen here, so no file of that name may be created in it.
    options.working_directory = c.tool == std::string(VECTORS) ? vectors : work;
    const run_result r = run(argv, options);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    switch (c.where) {
        case stream::out:
            // Searching backwards from position 0 can match at the start and nowhere else, so the
            // result is 0 for a prefix and npos for anything else. Unlike find, it does not go on
            // to look through the rest of the output.
            EXPECT_EQ(r.out.rfind(first_words, 0), 0u) << r.out;
            EXPECT_EQ(r.err, "");
            break;
        case stream::err:
            EXPECT_EQ(r.err.rfind(first_words, 0), 0u) << r.err;
            // The first newline must be the last character. "a\n" gives 1 and 1 and passes;
            // "a\nb\n" gives 1 and 3 and fails, and so does text with no newline at all. Empty
            // text would pass, since npos equals 0 - 1 in size_t, but the prefix check above has
            // already failed by then, as the stream::err rows expect some words.
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
            EXPECT_EQ(r.out, "");
            break;
        // For runs whose result is files or nothing: with the expected status, silence on both
        // streams is the whole check.
        case stream::silent:
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "");
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryTool, Conventions, testing::ValuesIn(every_case()), [](const auto& info) {
    std::string name = std::to_string(info.index) + "_" + name_of(info.param);
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
});

// A transient error on standard output: strace makes a program's first write to it fail (EIO)
// and lets the later ones through, so that only an error remembered from that write tells that
// the output is incomplete. Every program that writes results there ends in its failure status,
// with one line that says so.
struct output_error_case {
    const char* tool;
    std::vector<std::string> args;  // "{file}" is a vector file of 1000 values
    // When set, the test first makes a recording, so that ../INPUT_VECTORS exists for the program
    // under test to read.
    bool recorded;                  // run in a recording of record_stimuli consecutive_bins 1
    int exit_code;
    std::string err;  // the whole of stderr
};

void PrintTo(const output_error_case& c, std::ostream* out) {
    *out << fs::path(c.tool).filename().string();
    for (const auto& arg : c.args) *out << " " << arg;
}

const output_error_case OUTPUT_ERROR_CASES[] = {
    {VECTORS, {"dump", "{file}"}, false, VECTORS_USAGE,
     "vectors: write error on standard output: Input/output error\n"},
    {VECTORS, {"coverage", "../INPUT_VECTORS"}, true, VECTORS_USAGE,
     "vectors: write error on standard output: Input/output error\n"},
    {VECTORS, {"--help"}, false, VECTORS_USAGE, "vectors: write error on standard output: Input/output error\n"},
    // Its help is all it writes there; a failure to record is 1.
    {RECORD_STIMULI, {"--help"}, false, 1, "record_stimuli: write error on standard output: Input/output error\n"},
    {KERNEL_COUNTEREXAMPLE, {"--version"}, false, 1,
     "kernel_counterexample: write error on standard output: Input/output error\n"},
    {KERNEL_INTERFACE, {"histogram"}, false, KERNEL_INTERFACE_USAGE,
     "kernel_interface: write error on standard output: Input/output error\n"},
#ifdef COSIM
    {COSIM_BROKEN, {"--all", "--no-shrink"}, true, COSIM_USAGE,
     "cosim_broken: write error on standard output: Input/output error\n"},
#endif
};

// OUTPUT_ERROR_CASES, and each kernel's harness's help (kernel_programs.h).
std::vector<output_error_case> every_output_error_case() {
    std::vector<output_error_case> cases(std::begin(OUTPUT_ERROR_CASES), std::end(OUTPUT_ERROR_CASES));
    for (const kernel_programs& k : KERNEL_PROGRAMS) {
        if (k.harness != nullptr) {
            const std::string name = fs::path(k.harness).filename().string();
            cases.push_back({k.harness, {"--help"}, false, COSIM_USAGE,
                             name + ": write error on standard output: Input/output error\n"});
        }
    }
    return cases;
}

class OutputErrors : public testing::TestWithParam<output_error_case> {};

// Runs the program under a small shell script that sends its standard output to a file and has
// strace fail the first write to that file. The same script is tried on /bin/echo first, so that a
// machine where the injection cannot work skips the test instead of failing it.
TEST_P(OutputErrors, OneFailedWriteIsNoSuccess) {
    const output_error_case& c = GetParam();
    temp_dir dir;
    const fs::path work = make_run_layout(dir.path());
    const run_options in_work = in(work);
    if (c.recorded) {
        // Fatal, because without the recording the program would complain about missing inputs and
        // the result would say nothing about write errors.
        ASSERT_EQ(run({RECORD_STIMULI, "consecutive_bins", "1"}, in_work).exit_code, 0);
    }
    std::vector<std::int32_t> values(1000, 7);
    write_file(dir / "v.dat", reference_transaction(0, values));
    // The script uses this one path twice: as the target of the redirection and as the -P filter,
    // which limits strace to calls that touch this file. Writes to stderr are thus left alone, and
    // the message that reports the failure can get out. strace's own log goes to /dev/null to keep
    // it out of the stderr that is compared.
    const std::string out = (dir / "out.txt").string();
    // LeakSanitizer cannot run under ptrace: leaks are left to the other tests.
    const std::string faulty = "command -v strace >/dev/null || exit 77; out=$1; shift; "
                               "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"; "
                               "exec strace -f -qq -o /dev/null -P \"$out\" -e trace=write "
                               "-e inject=write:error=EIO:when=1 \"$@\" >\"$out\"";
    // First, that the injection works here (ptrace may be forbidden): echo reports its write error.
    const run_result probe = run({"/bin/sh", "-c", faulty, "sh", out, "/bin/echo", "probe"}, in_work);
    // The script ends with 77 if strace is not installed. Any other status than 1 means that echo
    // did not meet the error, or that strace could not run. The file must also be empty: echo's
    // output was to be refused, so text in it shows that a write got through.
    if (probe.exit_code == 77 || probe.exit_code != 1 || read_file(out) != "") {
        GTEST_SKIP() << "no strace that can inject a write error here: " << probe.err;
    }
    // After -c and the script, sh takes the next word as $0 and the rest as $1 onwards. So "sh" is
    // a mere name, out is $1, and once the script has shifted it away, "$@" is the program with
    // its arguments. The redirection truncates the file again, so nothing of the trial run is left
    // in it.
    std::vector<std::string> argv{"/bin/sh", "-c", faulty, "sh", out, c.tool};
    for (const std::string& arg : c.args) {
        // Here the mark has to be the whole argument, unlike in the conventions test, where it may
        // stand inside one.
        argv.push_back(arg == "{file}" ? (dir / "v.dat").string() : arg);
    }
    const run_result r = run(argv, in_work);
    // strace ends with the status of the program it ran, and the script replaces its shell with
    // strace by exec, so this is the program's own status.
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    // Compared in full, so a second message about the same failure, or one from a later write,
    // would fail the test too.
    EXPECT_EQ(r.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, OutputErrors, testing::ValuesIn(every_output_error_case()),
                         [](const auto& info) {
                             std::string name = std::to_string(info.index) + "_" +
                                                fs::path(info.param.tool).filename().string();
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

// A file size limit as `ulimit -f` sets it, with SIGXFSZ at its default action (which would end a
// program at the write that crosses it, with nothing said): every program reports the write error
// in one line that names the file (standard output as "write error on standard output"), with its
// status for an output that cannot be written, and leaves the previous output whole.
struct file_size_case {
    const char* name;
    const char* tool;
    std::vector<std::string> args;  // run in root/work of a recording of consecutive_bins
    int calls;                      // recorded
    rlim_t limit;                   // bytes: below the size of the output named, above the others'
    const char* limited_in;         // when set, the limit starts at the first write to a file in
                                    // root/limited_in: for an output smaller than the others
    const char* kept;               // the previous output under root ("." all of it), or none
    int exit_code;
    std::string err;  // the whole of stderr
};

void PrintTo(const file_size_case& c, std::ostream* out) {
    *out << c.name;
}

constexpr int RECORDING_FAILED = 1;  // record_stimuli's, as the test bench's
constexpr int OUTPUT_TROUBLE = 2;    // vectors' and the harness's

const file_size_case FILE_SIZE_CASES[] = {
    // The second call's append starts and cannot finish.
    {"RecordStimuli", RECORD_STIMULI, {"consecutive_bins", "1"}, 1, 18 + 1000 * 11 + 17 + 5000, nullptr, ".",
     RECORDING_FAILED, "histogram: cannot append to ../INPUT_VECTORS/input_feature.dat: File too large\n"},
    {"VectorsReplay", VECTORS, {"replay", "../INPUT_VECTORS", "../REPLAY"}, 1, 8000, nullptr, "REPLAY",
     OUTPUT_TROUBLE, "vectors: cannot write ../REPLAY/output_hist.dat: File too large\n"},
    {"VectorsDumpIntoAFile", "/bin/sh",
     {"-c", "exec \"$0\" dump ../INPUT_VECTORS/input_feature.dat >../dump.txt", VECTORS}, 1, 8000, nullptr,
     nullptr, OUTPUT_TROUBLE, "vectors: write error on standard output: File too large\n"},
    {"VectorsCompareJunit", VECTORS, {"compare", "../C_OUT", "../C_OUT", "--junit", "../j.xml"}, 1, 100,
     nullptr, "j.xml", OUTPUT_TROUBLE, "vectors: cannot write ../j.xml: File too large\n"},
#ifdef COSIM
    {"HarnessOutput", COSIM, {}, 1, 8000, nullptr, "RTL_OUT", OUTPUT_TROUBLE,
     "cosim: cannot write ../RTL_OUT/output_hist.dat: File too large\n"},
    // A call's VCD is about 370 KB, its FST about 50 KB; an output or repro file about 15 KB.
    {"HarnessVcd", COSIM, {"--wave", "../w.vcd"}, 1, 30000, nullptr, "w.vcd", OUTPUT_TROUBLE,
     "cosim: cannot write the waveform ../w.vcd: File too large\n"},
    {"HarnessFst", COSIM, {"--wave", "../w.fst"}, 1, 30000, nullptr, "w.fst", OUTPUT_TROUBLE,
     "cosim: cannot write the waveform ../w.fst: the FST writer lost part of it (a full disk, a file size "
     "limit)\n"},
    // The page is about 110 KB.
    {"HarnessReport", COSIM_BROKEN, {"--no-shrink", "--report", "../page.html"}, 1, 30000, nullptr, "page.html",
     OUTPUT_TROUBLE, "cosim_broken: cannot write ../page.html: File too large\n"},
    // The first call breaks a rule, so no output is written; the other 199 are listed as skipped,
    // about 40 KB.
    {"HarnessJunit", MUTANT_DONE_EARLY, {"--no-shrink", "--junit", "../j.xml"}, 200, 20000, nullptr, "j.xml",
     OUTPUT_TROUBLE, "mutant_done_early: cannot write ../j.xml: File too large\n"},
    // A row per call: always smaller than the outputs.
    {"HarnessProfile", COSIM, {"--profile", "../profiles/p.csv"}, 1, 10, "profiles", "profiles",
     OUTPUT_TROUBLE, "cosim: cannot write ../profiles/p.csv: File too large\n"},
#endif
};

// Every file under path (path itself when it is a file) with its bytes.
std::map<std::string, std::string> files_under(const fs::path& path) {
    std::map<std::string, std::string> files;
    if (fs::is_regular_file(path)) {
        files[path.string()] = read_file(path);
        return files;
    }
    for (const auto& entry : fs::recursive_directory_iterator(path)) {
        files[entry.path().string()] = entry.is_regular_file() ? read_file(entry.path()) : "(directory)";
    }
    return files;
}

// The hidden entries under root, where temporaries would be left.
std::set<std::string> hidden_under(const fs::path& root) {
    std::set<std::string> hidden;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().filename().string()[0] == '.') hidden.insert(entry.path().string());
    }
    return hidden;
}

class FileSizeLimit : public testing::TestWithParam<file_size_case> {};

TEST_P(FileSizeLimit, AWriteErrorThatNamesTheFileAndLeavesThePreviousOutputWhole) {
    const file_size_case& c = GetParam();
    temp_dir dir;
    const fs::path root = fs::canonical(dir.path());
    const fs::path work = record_calls(RECORD_STIMULI, root, "consecutive_bins", c.calls);
    // The previous outputs: a set of two vector files of another run, and files of other bytes.
    const std::string previous = reference_transaction(41, {7});
    for (const char* set : {"REPLAY", "RTL_OUT"}) {
        fs::create_directory(root / set);
        write_file(root / set / "output_hist.dat", previous);
        write_file(root / set / "output_end.dat", previous);
    }
    fs::create_directory(root / "profiles");
    for (const char* file : {"j.xml", "w.vcd", "w.fst", "page.html", "profiles/p.csv"}) {
        write_file(root / file, "previous\n");
    }
    const auto before = c.kept ? files_under(root / c.kept) : std::map<std::string, std::string>{};
    const std::set<std::string> hidden_before = hidden_under(root);  // the recording's own
    std::vector<std::string> argv{c.tool};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    run_options options = in(work);
    if (c.limited_in) {
        options.environment = {std::string("LD_PRELOAD=") + FAULT_SHIM,
                               "FAULT_LIMIT_IN=" + (root / c.limited_in).string(),
                               "FAULT_LIMIT=" + std::to_string(c.limit),
                               "ASAN_OPTIONS=verify_asan_link_order=0"};
    } else {
        options.file_size_limit = c.limit;
    }
    options.sigxfsz_default = true;
    const run_result r = run(argv, options);
    EXPECT_EQ(r.term_signal, 0) << "ended by signal " << r.term_signal;
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.err, c.err);
    if (c.kept) {
        EXPECT_EQ(files_under(root / c.kept), before);
    }
    EXPECT_EQ(hidden_under(root), hidden_before) << "a temporary left behind";
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, FileSizeLimit, testing::ValuesIn(FILE_SIZE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A file name is printed on a terminal as it is unless it holds what a terminal would act on or
// show as something else; then it is escaped as the JUnit report escapes it (without entities).
struct shown_name_case {
    std::string name;   // the file's name, bytes
    std::string shown;  // as results and messages show it
};

// Each escaped byte turns into four visible characters: a tab becomes \x09. A backslash is doubled
// just when something else in the name is escaped, so that a literal backslash cannot be mistaken
// for the start of an escape. When adding a row, mind that \x in a C++ literal takes in all the
// hex digits that follow it: \xff is followed by a dot here, but a letter from a to f would be
// read as part of the number.
const shown_name_case SHOWN_NAMES[] = {
    {"plain.dat", "plain.dat"},
    {"caf\xc3\xa9 & <co>.dat", "caf\xc3\xa9 & <co>.dat"},  // UTF-8 and markup need nothing
    {"back\\slash.dat", "back\\slash.dat"},             // nor a backslash alone
    {"red\x1b[31m.dat", "red\\x1b[31m.dat"},
    {"tab\there.dat", "tab\\x09here.dat"},
    {"line\nfeed.dat", "line\\x0afeed.dat"},
    {"stray\xff.dat", "stray\\xff.dat"},
    {"both\\\x01.dat", "both\\\\\\x01.dat"},          // escaped, so the backslash is too
};

// Tries each name where it can reach a terminal: in a result on stdout, in an error on stderr and,
// where cosim is built, inside a longer path. All names share one test, so the failure messages
// carry the name or the output to tell which one went wrong.
TEST(ShownNames, EscapedOnlyWhenTheyNeedIt) {
    for (const shown_name_case& c : SHOWN_NAMES) {
        temp_dir dir;
        write_file(dir / c.name, reference_transaction(0, {7}));
        run_options in_dir;
        // Running in the directory itself lets the file be given by its bare name, so the expected
        // text needs no temporary path.
        in_dir.working_directory = dir.path();
        const run_result checked = run({VECTORS, "check", c.name}, in_dir);
        EXPECT_EQ(checked.exit_code, 0) << c.shown;
        EXPECT_EQ(checked.out, c.shown + ": 1 transaction of 1 value, numbers 0 to 0\n");
        // The prefix makes a name that does not exist and needs no escaping itself, so the
        // expected text is the prefix followed by the shown form.
        const run_result missing = run({VECTORS, "dump", "no-" + c.name}, in_dir);
        EXPECT_EQ(missing.err, "vectors: no-" + c.shown + ": No such file or directory\n");
#ifdef COSIM
        // The suffix plays the same part for a directory that is not there. The check stops at the
        // reason because cosim goes on with a hint about its options, which a row of the
        // conventions table pins.
        const run_result harness = run({COSIM, "--inputs", c.name + "-dir"}, in_dir);
        EXPECT_EQ(harness.err.rfind("cosim: " + c.shown + "-dir/input_feature.dat: No such file", 0), 0u)
            << harness.err;
#endif
    }
}

// Every help fits a terminal of 100 columns.
TEST(Help, EveryLineWithin100Columns) {
    std::vector<std::vector<std::string>> helps = {{VECTORS, "--help"}, {RECORD_STIMULI, "--help"},
                                                   {KERNEL_COUNTEREXAMPLE, "--help"}, {KERNEL_INTERFACE, "--help"}};
    for (const char* command : {"check", "dump", "diff", "compare", "replay", "coverage", "minimize", "help"}) {
        helps.push_back({VECTORS, command, "--help"});
    }
#ifdef COSIM
    helps.push_back({COSIM_BROKEN, "--help"});
#endif
    for (const kernel_programs& k : KERNEL_PROGRAMS) {
        if (k.harness != nullptr) helps.push_back({k.harness, "--help"});
    }
    for (const auto& argv : helps) {
        const run_result r = run(argv);
        ASSERT_EQ(r.exit_code, 0) << argv[0] << " " << argv[1];
        std::size_t start = 0;
        for (std::size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1) {
            EXPECT_LE(end - start, 100u) << argv[0] << " " << argv[1] << ": " << r.out.substr(start, end - start);
        }
    }
}

// The same bad input gets the same status, 2, from every program that reads a recording's inputs,
// and the same words (check, which reads the files side by side, words a disagreement its way).
enum class bad_input { malformed, outside_the_limits, inconsistent };

// Unlike the tables above, the program is the first element of argv rather than a field of its
// own, so argv must not be empty: the test name is taken from argv[0].
struct bad_input_case {
    bad_input spoil;                // done to input_n.dat of the test bench's recording of one call
    std::vector<std::string> argv;  // run in the recording's work directory
    std::string first_line;         // of stderr, which may hold more
};

const bad_input_case BAD_INPUTS[] = {
    {bad_input::malformed, {VECTORS, "check", "../INPUT_VECTORS", "../C_OUT"},
     "vectors: ../INPUT_VECTORS/input_n.dat:4: not a header, value or footer line"},
    {bad_input::malformed, {VECTORS, "replay", "../INPUT_VECTORS", "../REPLAY"},
     "vectors: ../INPUT_VECTORS/input_n.dat:4: not a header, value or footer line"},
    {bad_input::malformed, {VECTORS, "coverage", "../INPUT_VECTORS"},
     "vectors: ../INPUT_VECTORS/input_n.dat:4: not a header, value or footer line"},
    {bad_input::malformed, {VECTORS, "minimize", "../INPUT_VECTORS", "../SUITE"},
     "vectors: ../INPUT_VECTORS/input_n.dat:4: not a header, value or footer line"},
    {bad_input::outside_the_limits, {VECTORS, "check", "../INPUT_VECTORS", "../C_OUT"},
     "vectors: ../INPUT_VECTORS: transaction 0: n is 1001, above SAMPLE_COUNT (1000)"},
    {bad_input::outside_the_limits, {VECTORS, "replay", "../INPUT_VECTORS", "../REPLAY"},
     "vectors: ../INPUT_VECTORS: transaction 0: n is 1001, above SAMPLE_COUNT (1000)"},
    {bad_input::outside_the_limits, {VECTORS, "coverage", "../INPUT_VECTORS"},
     "vectors: ../INPUT_VECTORS: transaction 0: n is 1001, above SAMPLE_COUNT (1000)"},
    {bad_input::outside_the_limits, {VECTORS, "minimize", "../INPUT_VECTORS", "../SUITE"},
     "vectors: ../INPUT_VECTORS: transaction 0: n is 1001, above SAMPLE_COUNT (1000)"},
    {bad_input::inconsistent, {VECTORS, "check", "../INPUT_VECTORS", "../C_OUT"},
     "vectors: ../INPUT_VECTORS/input_feature.dat: holds 1 transaction, but ../INPUT_VECTORS/input_n.dat holds 2"},
    {bad_input::inconsistent, {VECTORS, "replay", "../INPUT_VECTORS", "../REPLAY"},
     "vectors: ../INPUT_VECTORS/input_n.dat:4: transaction numbered 0 does not match "
     "../INPUT_VECTORS/input_feature.dat, which has ended"},
    {bad_input::inconsistent, {VECTORS, "coverage", "../INPUT_VECTORS"},
     "vectors: ../INPUT_VECTORS/input_n.dat:4: transaction numbered 0 does not match "
     "../INPUT_VECTORS/input_feature.dat, which has ended"},
    {bad_input::inconsistent, {VECTORS, "minimize", "../INPUT_VECTORS", "../SUITE"},
     "vectors: ../INPUT_VECTORS/input_n.dat:4: transaction numbered 0 does not match "
     "../INPUT_VECTORS/input_feature.dat, which has ended"},
#ifdef COSIM
    {bad_input::malformed, {COSIM}, "cosim: ../INPUT_VECTORS/input_n.dat:4: not a header, value or footer line"},
    {bad_input::outside_the_limits, {COSIM},
     "cosim: ../INPUT_VECTORS: transaction 0: n is 1001, above SAMPLE_COUNT (1000)"},
    {bad_input::inconsistent, {COSIM},
     "cosim: ../INPUT_VECTORS/input_n.dat:4: transaction numbered 0 does not match "
     "../INPUT_VECTORS/input_feature.dat, which has ended"},
#endif
};

void PrintTo(const bad_input_case& c, std::ostream* out) {
    *out << c.first_line;
}

class BadInputs : public testing::TestWithParam<bad_input_case> {};

// Starts from a good recording by the test bench and spoils one file of it, so the complaint can
// be traced to that one change.
TEST_P(BadInputs, TroubleWithTheSameWords) {
    const bad_input_case& c = GetParam();
    temp_dir dir;
    const fs::path work = make_run_layout(dir.path());
    const run_options in_work = in(work);
    ASSERT_EQ(run({TESTBENCH}, in_work).exit_code, 0);
    const fs::path n = dir / "INPUT_VECTORS/input_n.dat";
    // Read before the file is overwritten, because two of the three ways to spoil it build on the
    // recorded text.
    const std::string recorded = read_file(n);
    switch (c.spoil) {
        case bad_input::malformed:
            write_file(n, recorded + "oops\n");
            break;
        case bad_input::outside_the_limits:
            // The file is still well formed and holds one transaction numbered 0, like the one it
            // replaces. Its value is one above the limit of 1000, so it is the limit that gets
            // reported and not the format.
            write_file(n, reference_transaction(0, {1001}));
            break;
        case bad_input::inconsistent:
            // Each copy is well formed by itself; what is wrong is that this file now holds two
            // transactions while input_feature.dat still holds one.
            write_file(n, recorded + recorded);
            break;
    }
    const run_result r = run(c.argv, in_work);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    // If stderr has no newline, find gives npos and substr takes the whole text, so an empty or
    // unfinished message is still compared.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first_line);
}

// Builds names such as Malformed_vectors_check, or Malformed_cosim for a program run without
// arguments. There is no index in front and no character is replaced, so each row needs its own
// combination of damage, program and first argument, and that argument must be letters, digits or
// underscores: an option such as --all would make an invalid name.
std::string bad_input_name(const testing::TestParamInfo<bad_input_case>& info) {
    // Indexed by the value of bad_input, so the order must follow the enumerators, and a new
    // enumerator needs a name here or the lookup reads past the end.
    static constexpr const char* SPOILS[] = {"Malformed", "OutsideTheLimits", "Inconsistent"};
    const std::string program = fs::path(info.param.argv[0]).filename().string();
    return std::string(SPOILS[static_cast<int>(info.param.spoil)]) + "_" + program +
           (info.param.argv.size() > 1 ? "_" + info.param.argv[1] : "");
}

INSTANTIATE_TEST_SUITE_P(EveryReader, BadInputs, testing::ValuesIn(BAD_INPUTS), bad_input_name);

// The help's list of stimulus classes is the list that record_stimuli accepts: every class it
// names records one call.
TEST(RecordStimuliHelp, EveryListedClassRecords) {
    const run_result help = run({RECORD_STIMULI, "--help"});
    ASSERT_EQ(help.exit_code, 0);
    const auto start = help.out.find("stimulus classes of histogram (the default):\n");
    ASSERT_NE(start, std::string::npos) << help.out;
    std::vector<std::string> classes;
    std::size_t at = start + std::string("stimulus classes of histogram (the default):\n").size();
    for (std::size_t end; (end = help.out.find('\n', at)) != std::string::npos && end > at; at = end + 1) {
        const std::string line = help.out.substr(at, end - at);
        const auto name_start = line.find_first_not_of(' ');
        const auto name_end = line.find(' ', name_start);
        ASSERT_NE(name_end, std::string::npos) << "a class without a description: " << line;
        ASSERT_NE(line.find_first_not_of(' ', name_end), std::string::npos) << line;
        classes.push_back(line.substr(name_start, name_end - name_start));
    }
    EXPECT_GE(classes.size(), 10u) << help.out;
    EXPECT_NE(help.out.find("1 to 1000000"), std::string::npos) << "the count's range";
    for (const auto& name : classes) {
        temp_dir dir;
        const fs::path work = make_run_layout(dir.path());
        run_options options;
        options.working_directory = work;
        const run_result r = run({RECORD_STIMULI, name, "1"}, options);
        EXPECT_EQ(r.exit_code, 0) << name << ": " << r.err;
        EXPECT_EQ(read_file(dir / "INPUT_VECTORS/input_n.dat").rfind("[[transaction]] 0\n", 0), 0u) << name;
    }
}

}  // namespace
