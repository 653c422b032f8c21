#pragma once
// Helpers shared by the tests: a private temporary directory, whole-file I/O, and running a
// program as a child process.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// A fresh directory inside base, removed with everything in it when the object goes away.
class temp_dir {
public:
    explicit temp_dir(const std::filesystem::path& base = std::filesystem::temp_directory_path());
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A copy of a program, in a fresh directory under /tmp, that every user may reach and run: for a
// test that runs it as another user wherever the build lies (a clone in a folder of mode 0700,
// as root's home is, is out of that user's reach). Removed with everything in it.
class reachable_copy {
public:
    explicit reachable_copy(const std::filesystem::path& program);
    const std::string& path() const { return path_; }

private:
    temp_dir dir_;
    std::string path_;
};

// The whole content of a file; fails the calling test (and returns "") if it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Replaces a file's content, creating it if needed.
void write_file(const std::filesystem::path& path, const std::string& content);

// Makes the layout that a test bench run expects: <root>/work, <root>/INPUT_VECTORS, <root>/C_OUT.
// Returns <root>/work, the directory to run in.
std::filesystem::path make_run_layout(const std::filesystem::path& root);

// How a child process is started.
struct run_options {
    std::filesystem::path working_directory = ".";
    std::string standard_input;             // written to its stdin, then closed
    std::optional<rlim_t> file_size_limit;  // RLIMIT_FSIZE, with SIGXFSZ ignored
    bool sigxfsz_default = false;           // with a file size limit, leave SIGXFSZ's default action
    std::optional<uid_t> user;              // run under this user and group id
    std::vector<std::string> environment;   // NAME=value entries added to the child's environment
    // When not 0, sent to the child once it writes a byte to its descriptor ready_fd (which it
    // inherits, the write end of a pipe); never sent when it ends without writing one.
    int kill_signal = 0;
    int ready_fd = 3;
    // When set, called once the child writes its byte to ready_fd (before kill_signal is sent).
    std::function<void()> when_ready;
};

struct run_result {
    int exit_code = -1;   // -1 when the child did not exit normally
    int term_signal = 0;  // the signal that ended the child, 0 when it exited
    std::string out;
    std::string err;
};

// Options that run a child in work, with nothing else changed.
run_options in(const std::filesystem::path& work);

// Records `calls` calls of a stimulus class with the program record_stimuli into a fresh layout
// under root (make_run_layout); fails the calling test unless it succeeds. Returns root/work.
std::filesystem::path record_calls(const std::string& record_stimuli, const std::filesystem::path& root,
                                   const std::string& stimulus, int calls);

// Runs argv[0] (a path) with the arguments argv and waits for it.
run_result run(const std::vector<std::string>& argv, const run_options& options = {});

// Peak resident memory in KiB of one run of argv (its stdout thrown away), measured from a child
// of its own so that no other run of the test process counts; -1 (and a test failure) when it
// cannot be measured.
long peak_kib(const std::vector<std::string>& argv, const run_options& options = {});

// Defined when the tests are built under AddressSanitizer or ThreadSanitizer, whose shadow memory
// is no measure of a program's.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define UNDER_SANITIZER 1
#endif
#endif

// Defined under ThreadSanitizer, whose runtime runs a thread of its own in every program: a
// process-directed signal that the program's one thread holds is delivered to that thread instead.
#if defined(__SANITIZE_THREAD__)
#define UNDER_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define UNDER_THREAD_SANITIZER 1
#endif
#endif

// The six vector files of a recording, relative to the directory that holds INPUT_VECTORS and
// C_OUT: the four inputs (feature, weight, hist, n), then the two outputs (hist, end).
inline constexpr const char* RECORDING_FILES[] = {
    "INPUT_VECTORS/input_feature.dat", "INPUT_VECTORS/input_weight.dat", "INPUT_VECTORS/input_hist.dat",
    "INPUT_VECTORS/input_n.dat",       "C_OUT/output_hist.dat",          "C_OUT/output_end.dat",
};

// The journal of an unfinished call and the record of counts of histogram's recorder, relative
// to the directory that holds INPUT_VECTORS.
inline constexpr const char* RECORDING_JOURNAL = "INPUT_VECTORS/.recording-journal-histogram";
inline constexpr const char* RECORDING_COUNTS = "INPUT_VECTORS/.recording-counts-histogram";

// Whether a file name is a recorder's record of counts (".recording-counts-KERNEL"), which holds
// inode numbers and times: snapshots of a recording leave it out.
inline bool is_counts_record(const std::string& name) {
    return name.starts_with(".recording-counts-");
}

// One transaction in the vector file format, rendered with printf formats ("[[transaction]] %d",
// "0x%08llx" of the sign-extended value): an expectation independent of the project's writer.
std::string reference_transaction(std::int32_t number, const std::vector<std::int32_t>& values);

// A vector file's transactions as their value lines, read without the project's reader.
std::vector<std::vector<std::string>> transactions_of(const std::string& file);

// Adds 1 to value k of transaction t of a vector file whose transactions are numbered 0, 1 ... in
// file order (one run's recording) and writes it again in the vector format (reference_transaction);
// returns the value that it held. Fails the calling test when there is no such value.
std::int32_t edit_recorded_value(const std::filesystem::path& file, std::size_t t, std::size_t k);

// Text made a test name (letters, digits and '_'): each run of other characters becomes one '_',
// none at either end, and a '-' that starts a number becomes "minus_"; "" becomes "none".
std::string test_name_of(const std::string& text);

// Every variable of a VCD by its full name ("TOP.histogram_core.busy"), with its identifier code.
std::map<std::string, std::string> vcd_variables(const std::string& vcd);

// The signals that a GTKWave save file shows (its lines "TOP...."), each without its bit range.
std::vector<std::string> gtkw_signals(const std::string& save_file);

// A name generator for INSTANTIATE_TEST_SUITE_P: the parameter as PrintTo prints it, made a test
// name by test_name_of (two parameters that print alike fail the test program at its start).
struct printed_name {
    template <class T>
    std::string operator()(const testing::TestParamInfo<T>& info) const {
        return test_name_of(testing::PrintToString(info.param));
    }
};
