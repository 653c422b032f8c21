// What replay and the harness leave behind them: output sets replaced whole across a kill at any
// step, every output kind whole or untouched on a full disk, no output on a file of the recording,
// and links, FIFOs and open descriptors written through rather than replaced.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

const std::string OLD_HIST = "old hist\n", OLD_END = "old end\n", OLD = "old\n";

// A recording of `calls` calls of a stimulus class under root; returns root/work.
fs::path record(const fs::path& root, const std::string& stimulus, int calls) {
    return record_calls(RECORD_STIMULI, root, stimulus, calls);
}

// An earlier output set (not vector data, so that it cannot be taken for the new one) and a file
// of the user's beside it.
void write_old_set(const fs::path& dir) {
    fs::create_directories(dir);
    write_file(dir / "output_hist.dat", OLD_HIST);
    write_file(dir / "output_end.dat", OLD_END);
    write_file(dir / "notes.txt", "mine\n");
}

// The names in dir, hidden ones included.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

bool is_old_set(const fs::path& dir) {
    return read_file(dir / "output_hist.dat") == OLD_HIST && read_file(dir / "output_end.dat") == OLD_END;
}

// The replay of a recording equals its C_OUT: the new set, computed apart from the run.
bool is_new_set(const fs::path& dir, const fs::path& recording) {
    return fs::exists(dir / "output_hist.dat") &&
           read_file(dir / "output_hist.dat") == read_file(recording / "C_OUT/output_hist.dat") &&
           read_file(dir / "output_end.dat") == read_file(recording / "C_OUT/output_end.dat");
}

run_options killed_at(const fs::path& work, long step) {
    run_options options = in(work);
    options.environment = {std::string("LD_PRELOAD=") + FAULT_SHIM, "FAULT_KILL_AT=" + std::to_string(step),
                           "ASAN_OPTIONS=verify_asan_link_order=0"};
    return options;
}

struct kill_case {
    std::string name;
    std::vector<std::string> command;  // run in root/work
    std::string output;                // its output directory, under root
    bool old_set = true;               // an earlier set there, or no directory yet
};

class KilledRun : public testing::TestWithParam<kill_case> {};

// The run killed at its first step that changes a file, its second, ... until one gets through: after every kill the
// output directory holds the old set (with the user's file) or the new one, and the next run,
// not killed, leaves the new set with the user's file and nothing hidden beside or inside.
TEST_P(KilledRun, LeavesTheOldSetOrTheNewAndTheNextRunCleansUp) {
    const kill_case& c = GetParam();
    temp_dir dir;
    const fs::path work = record(dir.path(), "suite", 3);
    const fs::path out = dir.path() / c.output;
    const std::set<std::string> root_names = {"C_OUT", "INPUT_VECTORS", "work", c.output};
    bool got_through = false;
    long kills = 0;
    for (long step = 1; step <= 400 && !got_through; ++step) {
        fs::remove_all(out);
        if (c.old_set) write_old_set(out);
        const run_result killed = run(c.command, killed_at(work, step));
        if (killed.term_signal == 0) {
            EXPECT_EQ(killed.exit_code, 0) << killed.err;
            got_through = true;
            continue;
        }
        ASSERT_EQ(killed.term_signal, SIGKILL) << "step " << step;
        ++kills;
        if (fs::exists(out)) {
            EXPECT_TRUE((c.old_set && is_old_set(out)) || is_new_set(out, dir.path())) << "step " << step;
        }
        const run_result again = run(c.command, in(work));
        ASSERT_EQ(again.exit_code, 0) << "step " << step << ": " << again.err;
        EXPECT_TRUE(is_new_set(out, dir.path())) << "step " << step;
        if (c.old_set) {
            EXPECT_EQ(read_file(out / "notes.txt"), "mine\n") << "step " << step;
        }
        EXPECT_EQ(names_in(dir.path()), root_names) << "step " << step;
        for (const std::string& name : names_in(out)) {
            EXPECT_NE(name[0], '.') << "step " << step << ": " << name;
        }
    }
    EXPECT_TRUE(got_through);
    EXPECT_GT(kills, 5);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, KilledRun,
    testing::Values(kill_case{"ReplayOverAnEarlierSet", {VECTORS, "replay", "../INPUT_VECTORS", "../REPLAY"}, "REPLAY"},
                    kill_case{"ReplayIntoNoDirectoryYet",
                              {VECTORS, "replay", "../INPUT_VECTORS", "../REPLAY"},
                              "REPLAY",
                              false},
                    kill_case{"ReplayIntoNoDirectoryNamedWithASlash",
                              {VECTORS, "replay", "../INPUT_VECTORS", "../REPLAY/"},
                              "REPLAY",
                              false},
                    kill_case{"HarnessOverAnEarlierSet", {COSIM, "--no-shrink"}, "RTL_OUT"}),
    [](const testing::TestParamInfo<kill_case>& info) { return info.param.name; });

struct full_disk_case {
    std::string name;
    std::vector<std::string> command;  // run in root/work
    std::string kept;                  // the previous output, under root, that must stay whole
    rlim_t limit;                      // bytes: below that output's size, above the others'
    std::string message;
};

class FullDisk : public testing::TestWithParam<full_disk_case> {};

// Under a file size limit, each kind of output fails the run (status 2, its path and the reason,
// in bounded time) and leaves what was there before whole, with no temporary left behind.
TEST_P(FullDisk, FailsTheRunAndLeavesThePreviousOutputWhole) {
    const full_disk_case& c = GetParam();
    temp_dir dir;
    const fs::path work = record(dir.path(), "consecutive_bins", 1);
    fs::create_directory(dir.path() / "RTL_OUT");  // the harness makes it before anything else
    const bool set = fs::path(c.kept).extension().empty();
    if (set) {
        fs::remove_all(dir.path() / c.kept);
        write_old_set(dir.path() / c.kept);
    } else {
        write_file(dir.path() / c.kept, OLD);
    }
    if (c.command[0] == VECTORS && c.command[1] == "compare") {
        ASSERT_EQ(run({VECTORS, "replay", "../INPUT_VECTORS", "../REPLAY"}, in(work)).exit_code, 0);
    }
    const std::set<std::string> before = names_in(dir.path());
    const std::set<std::string> inside = set ? names_in(dir.path() / c.kept) : std::set<std::string>{};
    run_options options = in(work);
    options.file_size_limit = c.limit;
    // A writer that retries a failing write for ever is ended there, and the status shows it.
    std::vector<std::string> bounded = {TIMEOUT, "-s", "KILL", "60"};
    bounded.insert(bounded.end(), c.command.begin(), c.command.end());
    const run_result r = run(bounded, options);
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    if (set) {
        EXPECT_TRUE(is_old_set(dir.path() / c.kept));
        EXPECT_EQ(names_in(dir.path() / c.kept), inside);
    } else {
        EXPECT_TRUE(read_file(dir.path() / c.kept) == OLD) << c.kept << " was replaced";
    }
    EXPECT_EQ(names_in(dir.path()), before);
}

// Sizes for one call: an output or repro file about 15 KB, the page about 110 KB, the VCD about
// 370 KB, the FST about 50 KB.
INSTANTIATE_TEST_SUITE_P(
    Outputs, FullDisk,
    testing::Values(
        full_disk_case{"ReplaySet", {VECTORS, "replay", "../INPUT_VECTORS", "../REPLAY"}, "REPLAY", 8000,
                       "vectors: cannot write ../REPLAY/output_hist.dat: File too large"},
        full_disk_case{"HarnessSet", {COSIM}, "RTL_OUT", 8000,
                       "cosim: cannot write ../RTL_OUT/output_hist.dat: File too large"},
        full_disk_case{"ReproSet", {MUTANT_DONE_EARLY, "--no-shrink"}, "RTL_OUT", 8000,
                       "mutant_done_early: cannot write ../RTL_OUT/repro/INPUT_VECTORS/input_feature.dat: File too "
                       "large"},
        full_disk_case{"Page", {COSIM_BROKEN, "--no-shrink", "--report", "../page.html"}, "page.html", 30000,
                       "cosim_broken: cannot write ../page.html: File too large"},
        full_disk_case{"CompareJunit", {VECTORS, "compare", "../C_OUT", "../REPLAY", "--junit", "../j.xml"},
                       "j.xml", 100, "vectors: cannot write ../j.xml: File too large"},
        full_disk_case{"Vcd", {COSIM, "--wave", "../w.vcd"}, "w.vcd", 30000,
                       "cosim: cannot write the waveform ../w.vcd: File too large"},
        full_disk_case{"Fst", {COSIM, "--wave", "../w.fst"}, "w.fst", 30000,
                       "cosim: cannot write the waveform ../w.fst: the FST writer lost part of it"}),
    [](const testing::TestParamInfo<full_disk_case>& info) { return info.param.name; });

// Every output option of the harness on every file of the recording, by its own name, through a
// symbolic link and through a hard link: refused before anything is written, the file untouched.
TEST(OutputOnTheRecording, EveryOutputOptionOnEveryInputAndExpectedFileIsRefused) {
    temp_dir dir;
    const fs::path work = record(dir.path(), "consecutive_bins", 1);
    const std::vector<std::string> files = {"INPUT_VECTORS/input_feature.dat", "INPUT_VECTORS/input_weight.dat",
                                            "INPUT_VECTORS/input_hist.dat",    "INPUT_VECTORS/input_n.dat",
                                            "C_OUT/output_hist.dat",           "C_OUT/output_end.dat"};
    for (const std::string& file : files) {
        const fs::path path = dir.path() / file;
        const std::string bytes = read_file(path);
        fs::remove(dir.path() / "link.vcd");
        fs::remove(dir.path() / "hard.vcd");
        fs::create_symlink(path, dir.path() / "link.vcd");
        fs::create_hard_link(path, dir.path() / "hard.vcd");
        const std::string folder = file.substr(0, file.find('/'));
        for (const std::string option : {"--wave", "--report", "--junit"}) {
            for (const std::string& name : {"../" + file, std::string("../link.vcd"), std::string("../hard.vcd")}) {
                const run_result r = run({COSIM, option, name}, in(work));
                EXPECT_EQ(r.exit_code, 2) << option << " " << name;
                const std::string read = folder == "INPUT_VECTORS" ? "--inputs ../" : "--expected ../";
                const std::string why = name == "../" + file ? " is a file of " + read + folder
                                                             : " is the same file as ../" + file;
                // A waveform's name says its format: a .dat file is none.
                EXPECT_EQ(r.err, option == "--wave" && name == "../" + file
                                     ? "cosim: --wave: expected FILE.fst or FILE.vcd, not '" + name +
                                           "' (see 'cosim --help')\n"
                                     : "cosim: " + option + " " + name + why +
                                           ": a run does not write where it reads\n");
                EXPECT_EQ(r.out, "");
                EXPECT_EQ(read_file(path), bytes) << option << " " << name;
            }
        }
    }
    EXPECT_FALSE(fs::exists(dir.path() / "RTL_OUT"));
}

// Replay into the C_OUT beside its inputs, by its name, through a link or by another path, is
// refused and names that C_OUT; so is compare's report on a file of either directory it compares.
TEST(OutputOnTheRecording, ReplayIntoTheRecordedOutputsAndCompareJunitOnAnInputAreRefused) {
    temp_dir dir;
    const fs::path work = record(dir.path(), "consecutive_bins", 1);
    fs::create_directory_symlink(dir.path() / "C_OUT", dir.path() / "LINK");
    const std::string hist = read_file(dir.path() / "C_OUT/output_hist.dat");
    const std::string c_out = fs::canonical(dir.path() / "C_OUT").string();
    for (const std::string output : {"../C_OUT", "../LINK", "../work/../C_OUT"}) {
        const run_result r = run({VECTORS, "replay", "../INPUT_VECTORS", output}, in(work));
        EXPECT_EQ(r.exit_code, 2) << output;
        EXPECT_EQ(r.err, "vectors: " + output + " is the same directory as " + c_out +
                             ": a run does not write where it reads\n");
    }
    ASSERT_EQ(run({VECTORS, "replay", "../INPUT_VECTORS", "../REPLAY"}, in(work)).exit_code, 0);
    for (const std::string report : {"../C_OUT/output_hist.dat", "../REPLAY/output_end.dat"}) {
        const run_result r = run({VECTORS, "compare", "../C_OUT", "../REPLAY", "--junit", report}, in(work));
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err, "vectors: " + report + " is a file of " + report.substr(0, report.rfind('/')) +
                             ": a run does not write where it reads\n");
    }
    EXPECT_EQ(read_file(dir.path() / "C_OUT/output_hist.dat"), hist);
}

struct through_case {
    std::string name;
    std::vector<std::string> command;  // {OUT} stands for the output path
    std::string extension = "";        // of every output path (a waveform's says its format)
};

class NotARegularFile : public testing::TestWithParam<through_case> {};

// A report without the run times it holds (a VCD: its date), which differ from run to run.
std::string without_times(const std::string& report) {
    const std::string timeless = std::regex_replace(report, std::regex(" time=\"[0-9.]*\""), " time=\"\"");
    return std::regex_replace(timeless, std::regex("\\$date[^$]*\\$end"), "$date $end");
}

std::vector<std::string> with_output(std::vector<std::string> command, const std::string& out) {
    for (std::string& word : command) {
        if (word == "{OUT}") word = out;
    }
    return command;
}

// The report (or the waveform) given as a link to a file, a FIFO, or a link to the program's
// own stdout (as /dev/stdout is): the link stays a link and the file it names gets the report; the FIFO stays a
// FIFO and carries it; stdout carries it. The bytes are those written to a plain file.
TEST_P(NotARegularFile, IsWrittenThroughNotReplaced) {
    temp_dir dir;
    const std::string x = GetParam().extension;
    const fs::path work = record(dir.path(), "consecutive_bins", 1);
    ASSERT_EQ(run({VECTORS, "replay", "../INPUT_VECTORS", "../REPLAY"}, in(work)).exit_code, 0);
    const run_result plain = run(with_output(GetParam().command, "../plain" + x), in(work));
    const std::string expected = without_times(read_file(dir.path() / ("plain" + x)));
    ASSERT_FALSE(expected.empty()) << plain.err;

    fs::create_directory(dir.path() / "real");
    write_file(dir.path() / "real/report", OLD);
    fs::create_symlink("real/report", dir.path() / ("link" + x));
    const run_result linked = run(with_output(GetParam().command, "../link" + x), in(work));
    EXPECT_EQ(linked.exit_code, plain.exit_code) << linked.err;
    EXPECT_TRUE(fs::is_symlink(dir.path() / ("link" + x)));
    EXPECT_EQ(without_times(read_file(dir.path() / "real/report")), expected);
    EXPECT_EQ(names_in(dir.path() / "real"), std::set<std::string>{"report"});

    const fs::path fifo = dir.path() / ("fifo" + x);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string carried;
    std::thread reader([&] {
        const int fd = open(fifo.c_str(), O_RDONLY);  // until a writer opens it
        char block[4096];
        for (ssize_t got; fd >= 0 && (got = read(fd, block, sizeof block)) > 0;) {
            carried.append(block, static_cast<std::size_t>(got));
        }
        if (fd >= 0) close(fd);
    });
    const run_result piped = run(with_output(GetParam().command, "../fifo" + x), in(work));
    // Lets the reader go should the program never have opened the FIFO.
    const int release = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (release >= 0) close(release);
    reader.join();
    EXPECT_EQ(piped.exit_code, plain.exit_code) << piped.err;
    EXPECT_EQ(without_times(carried), expected);
    struct stat info {};
    EXPECT_TRUE(lstat(fifo.c_str(), &info) == 0 && S_ISFIFO(info.st_mode));

    fs::create_symlink("/proc/self/fd/1", dir.path() / ("stdout" + x));
    const run_result shown = run(with_output(GetParam().command, "../stdout" + x), in(work));
    EXPECT_EQ(shown.exit_code, plain.exit_code) << shown.err;
    EXPECT_NE(without_times(shown.out).find(expected), std::string::npos);
    EXPECT_TRUE(fs::is_symlink(dir.path() / ("stdout" + x)));
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, NotARegularFile,
    testing::Values(through_case{"CompareJunit", {VECTORS, "compare", "../C_OUT", "../REPLAY", "--junit", "{OUT}"}},
                    through_case{"HarnessJunit", {COSIM, "--junit", "{OUT}"}},
                    through_case{"HarnessPage", {COSIM, "--report", "{OUT}"}},
                    through_case{"HarnessVcd", {COSIM, "--wave", "{OUT}"}, ".vcd"}),
    [](const testing::TestParamInfo<through_case>& info) { return info.param.name; });

}  // namespace
