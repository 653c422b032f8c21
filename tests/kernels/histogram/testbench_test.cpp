// The test bench as a user runs it: a child process in a directory whose parent holds the
// vector directories.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// The test bench under test: the one built beside the tests, or TESTBENCH in the environment.
std::string testbench() {
    const char* chosen = std::getenv("TESTBENCH");
    return chosen ? chosen : TESTBENCH;
}

// What one run appends to each file, computed from the driver's formulas and the closed form of
// its histogram: an even bin b holds (b + 4) mod 100 + 2 ((b/2 + 2) mod 100), an odd bin keeps
// (b + 4) mod 100.
std::map<std::string, std::string> one_run() {
    std::vector<std::int32_t> feature, weight, hist, out;
    for (int j = 0; j < 1000; ++j) {
        feature.push_back((2 * j) % 1000);
        weight.push_back((j + 2) % 100);
        hist.push_back((j + 4) % 100);
        out.push_back(j % 2 == 0 ? (j + 4) % 100 + 2 * ((j / 2 + 2) % 100) : (j + 4) % 100);
    }
    return {
        {RECORDING_FILES[0], reference_transaction(0, feature)},
        {RECORDING_FILES[1], reference_transaction(0, weight)},
        {RECORDING_FILES[2], reference_transaction(0, hist)},
        {RECORDING_FILES[3], reference_transaction(0, {1000})},
        {RECORDING_FILES[4], reference_transaction(0, out)},
        {RECORDING_FILES[5], reference_transaction(0, {998})},
    };
}

std::map<std::string, std::string> files_in(const fs::path& root) {
    std::map<std::string, std::string> content;
    for (const char* name : RECORDING_FILES) {
        if (fs::exists(root / name) || fs::is_symlink(root / name)) {
            content[name] = fs::is_regular_file(root / name) ? read_file(root / name) : "(not a file)";
        }
    }
    return content;
}

// The names of everything in the two directories, the journal of an unfinished call included.
std::set<std::string> entries(const fs::path& root) {
    std::set<std::string> names;
    for (const char* sub : {"INPUT_VECTORS", "C_OUT"}) {
        if (fs::is_directory(root / sub)) {
            for (const auto& entry : fs::directory_iterator(root / sub)) {
                names.insert(std::string(sub) + "/" + entry.path().filename().string());
            }
        }
    }
    return names;
}

TEST(TestbenchRun, SixFilesByteForByteAndSilent) {
    temp_dir dir;
    const fs::path work = make_run_layout(dir.path());
    // Arguments and input are ignored.
    run_options options = in(work);
    options.standard_input = "ignored\n";
    const run_result r = run({TESTBENCH, "--ignored", "argument"}, options);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(files_in(dir.path()), one_run());
    auto names = std::set<std::string>(std::begin(RECORDING_FILES), std::end(RECORDING_FILES));
    names.insert(RECORDING_COUNTS);
    EXPECT_EQ(entries(dir.path()), names);
    EXPECT_EQ(read_file(dir / RECORDING_FILES[0]).size(), 18u + 1000u * 11u + 17u);
    EXPECT_EQ(read_file(dir / RECORDING_FILES[3]).size(), 46u);
}

TEST(TestbenchRun, SecondRunAppendsAnIdenticalTransaction) {
    temp_dir dir;
    const fs::path work = make_run_layout(dir.path());
    ASSERT_EQ(run({TESTBENCH}, in(work)).exit_code, 0);
    ASSERT_EQ(run({TESTBENCH}, in(work)).exit_code, 0);
    auto expected = one_run();
    for (auto& [name, content] : expected) {
        content += content;
    }
    EXPECT_EQ(files_in(dir.path()), expected);
}

// A layout that cannot be recorded into: the run says so, names the culprit and writes nothing.
struct layout_case {
    const char* name;
    void (*prepare)(const fs::path& root);
    const char* message;
};

const layout_case BAD_LAYOUTS[] = {
    {"InputDirectoryMissing", [](const fs::path& root) { fs::remove(root / "INPUT_VECTORS"); },
     "histogram: cannot record: directory ../INPUT_VECTORS is missing: No such file or directory "
     "(start the test bench from a directory whose parent holds INPUT_VECTORS and C_OUT)\n"},
    {"OutputDirectoryMissing", [](const fs::path& root) { fs::remove(root / "C_OUT"); },
     "histogram: cannot record: directory ../C_OUT is missing: No such file or directory "
     "(start the test bench from a directory whose parent holds INPUT_VECTORS and C_OUT)\n"},
    {"OutputIsAFile",
     [](const fs::path& root) {
         fs::remove(root / "C_OUT");
         write_file(root / "C_OUT", "");
     },
     "histogram: cannot record: ../C_OUT is not a directory "
     "(start the test bench from a directory whose parent holds INPUT_VECTORS and C_OUT)\n"},
    {"InputDirectoryReadOnly",
     [](const fs::path& root) { fs::permissions(root / "INPUT_VECTORS", fs::perms(0555)); },
     "histogram: cannot record: directory ../INPUT_VECTORS is not writable: Permission denied\n"},
    {"OutputFileReadOnly",
     [](const fs::path& root) {
         write_file(root / "C_OUT/output_end.dat", "");
         fs::permissions(root / "C_OUT/output_end.dat", fs::perms(0444));
     },
     "histogram: cannot record: ../C_OUT/output_end.dat is not writable: Permission denied\n"},
    {"VectorFileIsADirectory",
     [](const fs::path& root) { fs::create_directory(root / "INPUT_VECTORS/input_n.dat"); },
     "histogram: cannot record: ../INPUT_VECTORS/input_n.dat is a directory, not a vector file\n"},
    {"VectorFileIsAFifo",
     [](const fs::path& root) { mkfifo((root / "C_OUT/output_hist.dat").c_str(), 0666); },
     "histogram: cannot record: ../C_OUT/output_hist.dat is a FIFO, not a vector file\n"},
    {"VectorFileLinksToFullDevice",
     [](const fs::path& root) { fs::create_symlink("/dev/full", root / "C_OUT/output_end.dat"); },
     "histogram: cannot record: ../C_OUT/output_end.dat is a character device, not a vector file\n"},
    {"VectorFileLinksToNullDevice",
     [](const fs::path& root) { fs::create_symlink("/dev/null", root / "INPUT_VECTORS/input_feature.dat"); },
     "histogram: cannot record: ../INPUT_VECTORS/input_feature.dat is a character device, not a vector "
     "file\n"},
    {"VectorFileLinksToNothing",
     [](const fs::path& root) { fs::create_symlink("missing.dat", root / "INPUT_VECTORS/input_weight.dat"); },
     "histogram: cannot record: ../INPUT_VECTORS/input_weight.dat is a symbolic link to nothing, not a "
     "vector "
     "file\n"},
    {"VectorFileEndsInATornTransaction",
     [](const fs::path& root) {
         write_file(root / "INPUT_VECTORS/input_hist.dat",
                    "[[transaction]] 0\n0x00000001\n[[/transaction]]\n"
                    "[[transaction]] 1\n0x0000");
         fs::permissions(root / "INPUT_VECTORS/input_hist.dat", fs::perms(0666));
     },
     "histogram: cannot record: ../INPUT_VECTORS/input_hist.dat does not end with a whole transaction (its "
     "last line is not [[/transaction]]), so nothing was appended; see `vectors check ../INPUT_VECTORS "
     "../C_OUT`\n"},
};

void PrintTo(const layout_case& c, std::ostream* out) {
    *out << c.name;
}

class BadLayouts : public testing::TestWithParam<layout_case> {};

TEST_P(BadLayouts, ReportedOnceAndNothingWritten) {
    // Permissions bind only an unprivileged user: run as nobody where the tests run as root, in
    // a directory under /tmp that nobody can reach whatever TMPDIR is.
    const bool root = geteuid() == 0;
    temp_dir dir(root ? fs::path("/tmp") : fs::temp_directory_path());
    const fs::path work = make_run_layout(dir.path());
    run_options options = in(work);
    std::optional<reachable_copy> program;
    if (root) {
        options.user = 65534;
        program.emplace(testbench());
        for (const char* sub : {"", "INPUT_VECTORS", "C_OUT"}) {
            fs::permissions(dir / sub, fs::perms(0777));
        }
    }
    GetParam().prepare(dir.path());
    const auto before = files_in(dir.path());
    const auto names_before = entries(dir.path());
    const run_result r = run({program ? program->path() : testbench()}, options);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, GetParam().message);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(files_in(dir.path()), before);
    EXPECT_EQ(entries(dir.path()), names_before);
}

INSTANTIATE_TEST_SUITE_P(Testbench, BadLayouts, testing::ValuesIn(BAD_LAYOUTS),
                         [](const auto& info) { return std::string(info.param.name); });

// A file size limit, with SIGXFSZ ignored or at its default action (which would end the process).
class FileSizeLimit : public testing::TestWithParam<bool> {};

TEST_P(FileSizeLimit, WriteCutShortKeepsOnlyWholeTransactions) {
    temp_dir dir;
    const fs::path work = make_run_layout(dir.path());
    ASSERT_EQ(run({TESTBENCH}, in(work)).exit_code, 0);
    const auto after_first_run = files_in(dir.path());
    // Room for 5000 more bytes: the second run's first append starts and cannot finish.
    run_options limited = in(work);
    limited.file_size_limit = 18 + 1000 * 11 + 17 + 5000;
    limited.sigxfsz_default = GetParam();
    const run_result r = run({TESTBENCH}, limited);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "histogram: cannot append to ../INPUT_VECTORS/input_feature.dat: File too large\n");
    EXPECT_EQ(files_in(dir.path()), after_first_run);
    auto names = std::set<std::string>(std::begin(RECORDING_FILES), std::end(RECORDING_FILES));
    names.insert(RECORDING_COUNTS);
    EXPECT_EQ(entries(dir.path()), names);
}

INSTANTIATE_TEST_SUITE_P(WriteFailure, FileSizeLimit, testing::Bool(),
                         [](const auto& info) { return info.param ? "SigxfszDefault" : "SigxfszIgnored"; });

// A limit below the journal's few hundred bytes (`ulimit -f 0`), with SIGXFSZ at its default
// action: the journal is the write that fails, said as such, on an empty or a recorded recording.
class FileSizeLimitBelowTheJournal : public testing::TestWithParam<bool> {};

TEST_P(FileSizeLimitBelowTheJournal, IsAJournalNotWrittenAndNothingAppended) {
#ifdef UNDER_THREAD_SANITIZER
    GTEST_SKIP() << "the SIGXFSZ that the recorder holds ends the process on ThreadSanitizer's thread";
#endif
    temp_dir dir;
    const fs::path work = make_run_layout(dir.path());
    if (GetParam()) {
        ASSERT_EQ(run({TESTBENCH}, in(work)).exit_code, 0);
    }
    const auto before = files_in(dir.path());
    const auto names_before = entries(dir.path());
    run_options limited = in(work);
    limited.file_size_limit = 0;
    limited.sigxfsz_default = true;
    const run_result r = run({TESTBENCH}, limited);
    EXPECT_EQ(r.term_signal, 0);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(
        r.err,
        "histogram: cannot record: cannot write the journal ../INPUT_VECTORS/.recording-journal-histogram: "
        "File too large\n");
    EXPECT_EQ(files_in(dir.path()), before);
    EXPECT_EQ(entries(dir.path()), names_before);
}

INSTANTIATE_TEST_SUITE_P(WriteFailure, FileSizeLimitBelowTheJournal, testing::Bool(),
                         [](const auto& info) { return info.param ? "AfterOneCall" : "Empty"; });

}  // namespace
