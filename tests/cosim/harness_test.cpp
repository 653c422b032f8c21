// The harness's own conduct around a run: the rerun command it prints, the options it takes, the
// values it drives where the interface leaves a port unspecified.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cosim/memory_model.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

run_options in(const fs::path& work) {
    run_options options;
    options.working_directory = work;
    return options;
}

fs::path record(const fs::path& root, const std::string& stimulus, int calls) {
    const fs::path work = make_run_layout(root);
    const run_result r = run({RECORD_STIMULI, stimulus, std::to_string(calls)}, in(work));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return work;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Every path under root, files and directories.
std::set<std::string> tree(const fs::path& root) {
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        paths.insert(entry.path().string());
    }
    return paths;
}

// The line after "To rerun it with a waveform:".
std::string printed_rerun(const std::string& out) {
    const std::string marker = "To rerun it with a waveform:\n  ";
    const std::size_t at = out.find(marker);
    if (at == std::string::npos) return "";
    const std::size_t from = at + marker.size();
    return out.substr(from, out.find('\n', from) - from);
}

// A directory name and a plusarg that a shell would split, expand or run if they were pasted
// unquoted: the printed command, run by sh, starts the harness with exactly those words (and the
// cycle limit, which decides whether a call hangs).
TEST(RerunCommand, HostilePathsAndPlusargsPastedIntoAShellRunExactlyTheHarness) {
    temp_dir dir;
    const fs::path work = record(dir.path(), "consecutive_bins", 1);
    const fs::path hostile = dir / "a dir's \"x\" $(touch PWNED); `touch PWNED2` \\ * &";
    fs::create_directories(hostile);
    const fs::path program = hostile / "harness";
    fs::create_symlink(COSIM_BROKEN, program);
    const std::string output = (hostile / "RTL_OUT").string();
    const std::string plusarg = "+note=it's \"$(touch PWNED3)\"; `touch PWNED4`|*";
    const run_result r = run({program.string(), "--output", output, "--seed", "3", "--cycle-limit", "20000",
                              "--no-shrink", plusarg},
                             in(work));
    ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
    const std::string command = printed_rerun(r.out);
    ASSERT_FALSE(command.empty()) << r.out;

    // The program swapped for one that writes down its words, NUL-separated.
    const fs::path words = dir / "words";
    fs::remove(program);
    write_file(program, "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > \"$WORDS\"\n");
    fs::permissions(program, fs::perms::owner_all);
    const std::set<std::string> before = tree(dir.path());
    run_options shell = in(work);
    shell.environment = {"WORDS=" + words.string()};
    const run_result pasted = run({"/bin/sh", "-c", command}, shell);
    EXPECT_EQ(pasted.exit_code, 0) << pasted.err;
    std::vector<std::string> got;
    std::istringstream text(read_file(words));
    for (std::string word; std::getline(text, word, '\0');) got.push_back(word);
    const std::string repro = output + "/repro";
    EXPECT_EQ(got, (std::vector<std::string>{program.string(), "--inputs", repro + "/INPUT_VECTORS",
                                             "--expected", repro + "/C_OUT", "--output", repro + "/RTL_OUT",
                                             "--wave", repro + "/wave.fst", "--cycle-limit", "20000",
                                             "--seed", "3", plusarg}));
    std::set<std::string> after = tree(dir.path());
    after.erase(words.string());
    EXPECT_EQ(after, before) << "nothing but what the program wrote";

    // And with the harness back in place, the same words rerun the failing call.
    fs::remove(program);
    fs::create_symlink(COSIM_BROKEN, program);
    const run_result rerun = run({"/bin/sh", "-c", command}, in(work));
    EXPECT_EQ(rerun.exit_code, 1) << rerun.out << rerun.err;
    EXPECT_TRUE(contains(rerun.out, "cosim_broken: waveform in " + repro + "/wave.fst\n")) << rerun.out;
    EXPECT_TRUE(fs::exists(repro + "/wave.fst"));
    for (const auto& path : tree(dir.path())) {
        EXPECT_NE(fs::path(path).filename().string().rfind("PWNED", 0), 0u) << path;
    }
}

class SimulatorRuntimeOptions : public testing::TestWithParam<const char*> {};

// They would override --seed behind the printed seed's back, or abort the simulator.
TEST_P(SimulatorRuntimeOptions, RefusedAsABadCommandLine) {
    temp_dir dir;
    const fs::path work = record(dir.path(), "single", 1);
    const run_result r = run({COSIM, "--seed", "2", GetParam()}, in(work));
    EXPECT_EQ(r.exit_code, 2) << r.out;
    EXPECT_EQ(r.err, std::string("cosim: ") + GetParam() +
                         ": the simulator's own options are not taken; --seed sets the seed (see 'cosim "
                         "--help')\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(dir / "RTL_OUT"));
}

INSTANTIATE_TEST_SUITE_P(Cosim, SimulatorRuntimeOptions,
                         testing::Values("+verilator+seed+5", "+verilator+rand+reset+0", "+verilator+bogus"),
                         [](const auto& info) {
                             std::string name = info.param + 1;
                             for (char& c : name) c = c == '+' ? '_' : c;
                             return name;
                         });

// The value of a variable (full name, "TOP.i_n") of a VCD at every time stamp up to `until`, as
// its binary digits.
std::vector<std::string> vcd_values(const std::string& vcd, const std::string& name, int until) {
    std::istringstream in(vcd);
    std::vector<std::string> scopes;
    std::string id, word;
    while (in >> word && word != "$enddefinitions") {
        if (word == "$scope") {
            std::string kind, scope;
            in >> kind >> scope;
            scopes.push_back(scope);
        } else if (word == "$upscope") {
            scopes.pop_back();
        } else if (word == "$var") {
            std::string kind, width, code, var;
            in >> kind >> width >> code >> var;
            std::string full;
            for (const std::string& s : scopes) full += s + ".";
            if (full + var == name) id = code;
        }
    }
    EXPECT_FALSE(id.empty()) << name;
    std::vector<std::string> values;
    std::string value;
    while (in >> word) {
        if (word[0] == '#') {
            const int time = std::stoi(word.substr(1));
            while (static_cast<int>(values.size()) < std::min(time, until + 1)) values.push_back(value);
            if (time > until) break;
        } else if (word[0] == 'b') {
            std::string code;
            in >> code;
            if (code == id) value = word.substr(1);
        }
    }
    return values;
}

// Between the reset and the first start the harness drives filler on n and on every read port's
// data: in each of those cycles the values differ from seed to seed.
TEST(FillerValues, EveryOneDrawnFromTheSeed) {
    temp_dir dir;
    const fs::path work = record(dir.path(), "single", 1);
    // Time stamps: the reset cycle is 0 and 1 (low, rising edge); the idle cycles follow, 2 a cycle.
    const std::vector<int> idle_cycles = {2, 4};
    std::map<std::string, std::vector<std::string>> seen;  // "port at time" -> a value per seed
    for (const char* seed : {"1", "2", "3"}) {
        const std::string wave = std::string("../w") + seed + ".vcd";
        ASSERT_EQ(run({COSIM, "--seed", seed, "--wave", wave}, in(work)).exit_code, 0);
        const std::string vcd = read_file(work / wave);
        for (const char* port : {"i_n", "i_feature_read_data", "i_weight_read_data", "i_hist_read_data"}) {
            const std::vector<std::string> values = vcd_values(vcd, std::string("TOP.") + port, 4);
            ASSERT_EQ(values.size(), 5u) << port;
            for (const int t : idle_cycles) {
                seen[std::string(port) + " at " + std::to_string(t)].push_back(values[t]);
            }
        }
    }
    for (const auto& [where, values] : seen) {
        EXPECT_EQ(std::set<std::string>(values.begin(), values.end()).size(), values.size())
            << where << ": the same value under two seeds";
    }
}

// Far beyond the few cycles above: the first values of many seeds, position by position, are
// all different.
TEST(FillerValues, EachPositionDiffersAcrossSeeds) {
    constexpr int SEEDS = 1000, POSITIONS = 8;
    std::vector<std::set<std::uint32_t>> at(POSITIONS);
    for (std::uint32_t seed = 1; seed <= SEEDS; ++seed) {
        filler_values filler(seed);
        for (int k = 0; k < POSITIONS; ++k) at[k].insert(filler.next());
    }
    for (int k = 0; k < POSITIONS; ++k) {
        EXPECT_EQ(at[k].size(), static_cast<std::size_t>(SEEDS)) << "position " << k;
    }
}

}  // namespace
