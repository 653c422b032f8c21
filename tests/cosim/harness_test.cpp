// The harness's own conduct around a run: the rerun command it prints, the options it takes, the
// values it drives where the interface leaves a port unspecified, its timing profile and latency
// budget, its JUnit report and its memory.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cosim/simulate/memory_model.h"
#include "tests/support/junit_schema.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// A recording of `calls` calls of a stimulus class under root; returns root/work.
fs::path record(const fs::path& root, const std::string& stimulus, int calls) {
    return record_calls(RECORD_STIMULI, root, stimulus, calls);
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

// The lines of out that start with prefix.
std::vector<std::string> lines_starting(const std::string& out, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    }
    return lines;
}

// Paths that start with '+', as the circuit's +NAME=VALUE arguments do: after an option, with a
// space or an '=', each is that option's value, and the printed command, pasted into a shell
// exactly as printed, reruns the failing call on its repro set.
TEST(RerunCommand, PathsStartingWithAPlusPastedBackRunTheSame) {
    temp_dir dir;
    const fs::path work = record(dir.path(), "consecutive_bins", 1);
    fs::create_directories(work / "+dir");
    fs::copy(dir / "INPUT_VECTORS", work / "+dir/INPUT_VECTORS", fs::copy_options::recursive);
    fs::copy(dir / "C_OUT", work / "+dir/C_OUT", fs::copy_options::recursive);
    const run_result r = run({COSIM_BROKEN, "--inputs", "+dir/INPUT_VECTORS", "--expected", "+dir/C_OUT",
                              "--output=+x", "--no-shrink"},
                             in(work));
    ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_TRUE(fs::exists(work / "+x/output_hist.dat"));
    const std::string command = printed_rerun(r.out);
    ASSERT_FALSE(command.empty()) << r.out;
    const run_result rerun = run({"/bin/sh", "-c", command}, in(work));
    EXPECT_EQ(rerun.exit_code, 1) << rerun.out << rerun.err;
    EXPECT_EQ(rerun.err, "");
    EXPECT_EQ(rerun.out.rfind("cosim_broken: waveform in +x/repro/wave.fst\n", 0), 0u) << rerun.out;
    const std::vector<std::string> differences = lines_starting(r.out, "transaction 0, bin ");
    EXPECT_FALSE(differences.empty()) << r.out;
    EXPECT_EQ(lines_starting(rerun.out, "transaction 0, bin "), differences);
    EXPECT_TRUE(fs::exists(work / "+x/repro/wave.fst"));
    EXPECT_TRUE(fs::exists(work / "+x/repro/RTL_OUT/output_hist.dat"));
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
// its binary digits (one digit for a variable of one bit).
std::vector<std::string> vcd_values(const std::string& vcd, const std::string& name, int until) {
    const auto codes = vcd_variables(vcd);
    const auto found = codes.find(name);
    EXPECT_NE(found, codes.end()) << name;
    const std::string id = found == codes.end() ? "" : found->second;
    std::istringstream in(vcd.substr(std::min(vcd.find("$enddefinitions"), vcd.size())));
    std::string word;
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
        } else if (word.size() > 1 && word.find_first_of("01xz") == 0 && word.substr(1) == id) {
            value = word.substr(0, 1);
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

// The idle cycles that lead to a start carry the same values before every call as after the
// reset: a call whose circuit reads them (a value taken a stage early) sees in the run what it
// sees alone, in its repro set and when shrunk.
TEST(FillerValues, TheIdleCyclesBeforeEveryStartCarryTheSameValues) {
    temp_dir dir;
    const fs::path work = record(dir.path(), "single", 3);
    ASSERT_EQ(run({COSIM, "--wave", "../w.vcd"}, in(work)).exit_code, 0);
    const std::string vcd = read_file(dir / "w.vcd");
    constexpr int UNTIL = 80;  // time stamps, 2 a cycle: the 3 calls of n = 1 take 7 cycles each
    const std::vector<std::string> start = vcd_values(vcd, "TOP.i_start", UNTIL);
    std::vector<int> starts;  // time stamps of the cycles whose rising edge starts a call
    for (int t = 0; t < static_cast<int>(start.size()); t += 2) {
        if (start[static_cast<std::size_t>(t)] == "1") starts.push_back(t);
    }
    ASSERT_EQ(starts.size(), 3u);
    for (const char* port : {"i_n", "i_feature_read_data", "i_weight_read_data", "i_hist_read_data"}) {
        const std::vector<std::string> values = vcd_values(vcd, std::string("TOP.") + port, UNTIL);
        for (const int s : starts) {
            for (const int before : {2, 4}) {
                EXPECT_EQ(values[static_cast<std::size_t>(s - before)],
                          values[static_cast<std::size_t>(starts[0] - before)])
                    << port << ", " << before / 2 << " cycles before the start at time " << s;
            }
        }
    }
}

// A circuit that takes n from the cycle before its start, on calls of n = 0: the first call that
// it fails fails alone too (its repro set holds just it), under every seed; it once failed some
// only after the calls before them, which had left other values in that cycle.
TEST(FillerValues, ACallFailingOnTheCycleBeforeItsStartFailsAlone) {
    temp_dir dir;
    const fs::path work = record(dir.path(), "empty", 12);
    int failed = 0;
    for (const char* seed : {"1", "2", "3", "4", "5"}) {
        const run_result r = run({MUTANT_N_ONE_CYCLE_EARLY, "--seed", seed}, in(work));
        ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.out << r.err;
        if (r.exit_code == 0) continue;
        ++failed;
        EXPECT_FALSE(contains(r.out, "only after calls before it")) << "seed " << seed << "\n" << r.out;
        EXPECT_FALSE(contains(r.out, "does not reproduce")) << "seed " << seed << "\n" << r.out;
        EXPECT_TRUE(contains(r.out, "/repro holds just it.")) << "seed " << seed << "\n" << r.out;
        fs::remove_all(dir / "RTL_OUT");
    }
    EXPECT_GE(failed, 1);
}

// Far beyond the few cycles above: the values of many seeds, key by key, are all different, and
// a word that a write-only memory starts with is never 0.
TEST(FillerValues, EachKeyDiffersAcrossSeeds) {
    constexpr int SEEDS = 1000;
    struct drawn {
        std::int32_t call;
        std::size_t port;
        std::uint64_t last, since;
    };
    const drawn keys[] = {{0, 0, filler_values::NO_WORD, 1}, {0, 0, filler_values::NO_WORD, 2},
                          {0, 1, filler_values::NO_WORD, 1}, {1, 0, filler_values::NO_WORD, 1},
                          {0, 0, 0, 1},                      {0, 0, 7, 1},
                          {5, 2, 0xffffffff, 3},             {-1, 4, 1, 1}};
    std::vector<std::set<std::uint32_t>> driven(std::size(keys)), initial(std::size(keys));
    for (std::uint32_t seed = 1; seed <= SEEDS; ++seed) {
        const filler_values filler(seed);
        for (std::size_t k = 0; k < std::size(keys); ++k) {
            const std::uint64_t key = filler.key(keys[k].call, keys[k].port);
            driven[k].insert(filler_values::driven(key, keys[k].last, keys[k].since));
            const std::uint32_t word = filler_values::initial(key, keys[k].since);
            EXPECT_NE(word, 0u);
            initial[k].insert(word);
        }
    }
    for (std::size_t k = 0; k < std::size(keys); ++k) {
        EXPECT_EQ(driven[k].size(), static_cast<std::size_t>(SEEDS)) << "key " << k;
        EXPECT_EQ(initial[k].size(), static_cast<std::size_t>(SEEDS)) << "key " << k;
    }
    // Under one seed, each of those keys draws a value of its own.
    const filler_values filler(1);
    std::set<std::uint32_t> one_seed;
    for (const drawn& d : keys) {
        one_seed.insert(filler_values::driven(filler.key(d.call, d.port), d.last, d.since));
    }
    EXPECT_EQ(one_seed.size(), std::size(keys));
}

// A port narrower or wider than 32 bits gets filler of its own width: a 32-bit port's values cut
// to 8 or 16 bits, the high half of a 64-bit one's; a write-only memory's word is never 0 at any
// width (at 8 bits, 0 comes up among these draws and is replaced).
TEST(FillerValues, OfThePortsWidth) {
    int replaced = 0;
    for (std::uint32_t seed = 1; seed <= 2000; ++seed) {
        const std::uint64_t key = filler_values(seed).key(0, 1);
        const std::uint64_t word = filler_values::driven(key, filler_values::NO_WORD, 1);
        EXPECT_LE(word, 0xffffffffULL);
        EXPECT_EQ(filler_values::driven(key, filler_values::NO_WORD, 1, 8), word & 0xff);
        EXPECT_EQ(filler_values::driven(key, filler_values::NO_WORD, 1, 16), word & 0xffff);
        EXPECT_EQ(filler_values::driven(key, filler_values::NO_WORD, 1, 64) >> 32, word);
        const std::uint64_t initial = filler_values::initial(key, 3, 8);
        EXPECT_NE(initial, 0u);
        EXPECT_LE(initial, 0xffu);
        const std::uint64_t wide = filler_values::initial(key, 3);
        if ((wide & 0xff) == 0) {
            EXPECT_EQ(initial, 0x80u);
            ++replaced;
        } else {
            EXPECT_EQ(initial, wide & 0xff);
        }
    }
    EXPECT_GE(replaced, 1) << "no 8-bit word of 0 drawn to replace";
}

// The n of every call of a recording, read from input_n.dat here without the project's reader.
std::vector<std::int32_t> recorded_n(const fs::path& root) {
    std::vector<std::int32_t> n;
    std::istringstream in(read_file(root / "INPUT_VECTORS/input_n.dat"));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("0x", 0) == 0) n.push_back(static_cast<std::int32_t>(std::stoull(line, nullptr, 16)));
    }
    return n;
}

// The forwarding circuit's cycles from start to done, as designed: n + 3, or 2 without samples.
std::uint64_t forwarding_cycles(std::int32_t n) {
    return n > 0 ? static_cast<std::uint64_t>(n) + 3 : 2;
}

std::string printf_string(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Each test case of a JUnit report as a strict XML parser reads it: "name|time|verdict|cycles" a
// line, verdict one of passed, failure, error, skipped (and the suite's counts first), cycles from
// its system-out. The report must keep the JUnit schema's rules too.
std::string junit_cases(const fs::path& report) {
    EXPECT_EQ(junit_schema_problems(read_file(report)), std::vector<std::string>{});
    const run_result parsed =
        run({"/usr/bin/python3", "-c",
             "import sys, xml.etree.ElementTree as E\n"
             "s = E.parse(sys.argv[1]).getroot().find('testsuite')\n"
             "print(*(s.get(k) for k in ('tests', 'failures', 'errors', 'skipped')))\n"
             "for c in s.iter('testcase'):\n"
             "  v = [e.tag for e in c if e.tag != 'system-out'] or ['passed']\n"
             "  o = c.find('system-out')\n"
             "  p = dict(l.split('=', 1) for l in o.text.splitlines()) if o is not None else {}\n"
             "  t = float(c.get('time'))\n"
             "  print(c.get('name'), 'timed' if t >= 0 else t, v[0], p.get('cycles'), sep='|')",
             report.string()});
    EXPECT_EQ(parsed.exit_code, 0) << parsed.err;
    return parsed.out;
}

// The forwarding circuit on the suite: every call's cycles in the profile file, in the JUnit
// report and summed up in the summary, against the circuit's designed latency.
TEST(TimingProfile, EveryCallInTheFileTheJunitReportAndTheSummary) {
    temp_dir dir;
    const fs::path work = record(dir.path(), "suite", 10);
    const run_result r = run({COSIM, "--profile", "../profile.csv", "--junit", "../junit.xml"}, in(work));
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::vector<std::int32_t> n = recorded_n(dir.path());
    ASSERT_EQ(n.size(), 10u);
    std::string csv = "transaction,n,cycles,cycles_per_sample,waiting,own_cycles_per_sample\n";
    std::string cases = "10 0 0 None\n";
    double min = 1e9, max = 0, sum = 0, min_per = 1e9, max_per = 0;
    double sampled_cycles = 0, sampled_samples = 0;  // over the calls with samples
    for (std::size_t k = 0; k < n.size(); ++k) {
        const std::uint64_t cycles = forwarding_cycles(n[k]);
        const double per = n[k] > 0 ? static_cast<double>(cycles) / n[k] : 0;
        // Memory ports never stall: no cycle waited, every one the circuit's own.
        csv += std::to_string(k) + "," + std::to_string(n[k]) + "," + std::to_string(cycles) + "," +
               (n[k] > 0 ? printf_string("%.3f", per) : "") + ",0," + (n[k] > 0 ? printf_string("%.3f", per) : "") +
               "\n";
        cases += "transaction " + std::to_string(k) + "|timed|passed|" + std::to_string(cycles) + "\n";
        min = std::min(min, static_cast<double>(cycles));
        max = std::max(max, static_cast<double>(cycles));
        sum += static_cast<double>(cycles);
        if (n[k] > 0) {
            min_per = std::min(min_per, per);
            max_per = std::max(max_per, per);
            sampled_cycles += static_cast<double>(cycles);
            sampled_samples += n[k];
        }
    }
    EXPECT_EQ(read_file(dir / "profile.csv"), csv);
    EXPECT_EQ(junit_cases(dir / "junit.xml"), cases);
    const std::string profile =
        "read latency 1; cycles per call min " + printf_string("%.0f", min) + ", mean " +
        printf_string("%.1f", sum / 10) + ", max " + printf_string("%.0f", max) + "; per sample min " +
        printf_string("%.3f", min_per) + ", mean " + printf_string("%.3f", sampled_cycles / sampled_samples) +
        ", max " + printf_string("%.3f", max_per) + ": equal to ../C_OUT\n";
    EXPECT_TRUE(contains(r.out, profile)) << r.out << profile;
}

TEST(TimingProfile, NeverWrittenOnAFileOfTheRecording) {
    temp_dir dir;
    const fs::path work = record(dir.path(), "single", 1);
    const std::string before = read_file(dir / "INPUT_VECTORS/input_n.dat");
    const run_result r = run({COSIM, "--profile", "../INPUT_VECTORS/input_n.dat"}, in(work));
    EXPECT_EQ(r.exit_code, 2) << r.out;
    EXPECT_EQ(
        r.err,
        "cosim: --profile ../INPUT_VECTORS/input_n.dat is a file of --inputs ../INPUT_VECTORS: a run does "
        "not write where it reads\n");
    EXPECT_EQ(read_file(dir / "INPUT_VECTORS/input_n.dat"), before);
}

struct budget_case {
    const char* name;
    const char* budget;    // as given to --latency-budget
    std::uint64_t a, b;    // its meaning: a * max(n, 0) + b
    const char* rendered;  // as reports write it
};

class LatencyBudget : public testing::TestWithParam<budget_case> {};

// Each call over the budget fails with a line of its own, counted in the verdict; the calls
// within it pass. The forwarding circuit takes n + 3 cycles (2 without samples).
TEST_P(LatencyBudget, CallsOverItFailOfTheirOwnKind) {
    const budget_case& c = GetParam();
    temp_dir dir;
    const fs::path work = record(dir.path(), "suite", 5);
    const run_result r = run({COSIM, "--latency-budget", c.budget, "--junit", "../junit.xml"}, in(work));
    std::string lines, cases = "5 ";
    int over = 0;
    std::string first_over;
    const std::vector<std::int32_t> n = recorded_n(dir.path());
    std::string verdicts;
    for (std::size_t k = 0; k < n.size(); ++k) {
        const std::uint64_t cycles = forwarding_cycles(n[k]);
        const bool fails = cycles > c.a * static_cast<std::uint64_t>(std::max(n[k], 0)) + c.b;
        if (fails) {
            if (over++ == 0) first_over = std::to_string(k);
            lines += "transaction " + std::to_string(k) + ": " + std::to_string(cycles) +
                     " cycles for n = " + std::to_string(n[k]) + ", over the budget of " + c.rendered + "\n";
        }
        verdicts += "transaction " + std::to_string(k) + "|timed|" + (fails ? "failure" : "passed") + "|" +
                    std::to_string(cycles) + "\n";
    }
    EXPECT_EQ(r.exit_code, over == 0 ? 0 : 1) << r.out << r.err;
    EXPECT_EQ(junit_cases(dir / "junit.xml"), "5 " + std::to_string(over) + " 0 None\n" + verdicts);
    EXPECT_EQ(r.out.rfind(lines, 0), 0u) << r.out;
    EXPECT_TRUE(contains(r.out, std::string(" (budget ") + c.rendered + "), ")) << r.out;
    if (over == 0) {
        EXPECT_TRUE(contains(r.out, ": equal to ../C_OUT\n")) << r.out;
    } else {
        EXPECT_TRUE(contains(
            r.out, ": " + std::string(over == 1 ? "1 transaction" : std::to_string(over) + " transactions") +
                       " over the latency budget of " + c.rendered + " (seed 1)\n"))
            << r.out;
        // Only the latency is wrong: not shrunk, and the rerun carries the budget.
        EXPECT_TRUE(
            contains(r.out, "did not shrink transaction " + first_over + ": only its latency is over "))
            << r.out;
        std::string compact = c.rendered;
        compact.erase(std::remove(compact.begin(), compact.end(), ' '), compact.end());
        const run_result words = run({"/bin/sh", "-c", "printf '%s\\n' " + printed_rerun(r.out)});
        EXPECT_TRUE(contains(words.out, "\n--latency-budget\n" + compact + "\n--seed\n1\n")) << words.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Cosim, LatencyBudget,
                         testing::Values(budget_case{"designed", "n+3", 1, 3, "n + 3"},
                                         budget_case{"one_cycle_short", "n + 2", 1, 2, "n + 2"},
                                         budget_case{"per_sample_only", "2*n", 2, 0, "2*n"},
                                         budget_case{"both", " 3 * n + 1 ", 3, 1, "3*n + 1"},
                                         budget_case{"fixed_at_the_longest_call", "1003", 0, 1003, "1003"},
                                         budget_case{"fixed_below_it", "1002", 0, 1002, "1002"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LatencyBudget, TheCircuitsOwnIsTheDefaultAndNoneDropsIt) {
    temp_dir dir;
    const fs::path work = record(dir.path(), "single", 1);
    const run_result own = run({COSIM}, in(work));
    EXPECT_EQ(own.exit_code, 0) << own.err;
    EXPECT_TRUE(contains(own.out, "at most n + 3 cycles (budget n + 3), read latency 1; ")) << own.out;
    const run_result none = run({COSIM, "--latency-budget", "none"}, in(work));
    EXPECT_EQ(none.exit_code, 0) << none.err;
    EXPECT_TRUE(contains(none.out, "at most n + 3 cycles, read latency 1; ")) << none.out;
    for (const char* bad : {"n*2", "n+", "2n", "-1", "n+1+1", "m"}) {
        const run_result r = run({COSIM, "--latency-budget", bad}, in(work));
        EXPECT_EQ(r.exit_code, 2) << bad;
        EXPECT_EQ(r.err,
                  std::string("cosim: --latency-budget: expected A*n+B, n+B, A*n or B in whole numbers, or "
                              "none, not '") +
                      bad + "' (see 'cosim --help')\n");
    }
}

// A run without the circuit's own budget is rerun without it too, not under the default.
TEST(LatencyBudget, NoneIsCarriedIntoTheRerun) {
    temp_dir dir;
    const fs::path work = record(dir.path(), "single", 1);
    // The circuit, right, fails only by the cycle limit: a call of n = 1 takes 4 cycles.
    const run_result r = run({COSIM, "--latency-budget", "none", "--no-shrink", "--cycle-limit", "2"}, in(work));
    ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
    const run_result words = run({"/bin/sh", "-c", "printf '%s\\n' " + printed_rerun(r.out)});
    EXPECT_TRUE(contains(words.out, "\n--latency-budget\nnone\n--seed\n1\n")) << words.out;
}

// A recording that two runs appended to numbers its calls 0, 1, 2 twice: the second run's test
// cases carry their position, so that every name is different.
TEST(Junit, NamesStayUniqueWhenARecordingRepeatsNumbers) {
    temp_dir dir;
    const fs::path work = record(dir.path(), "single", 3);
    ASSERT_EQ(run({RECORD_STIMULI, "single", "3"}, in(work)).exit_code, 0);
    ASSERT_EQ(run({COSIM, "--junit", "../junit.xml"}, in(work)).exit_code, 0);
    EXPECT_EQ(junit_cases(dir / "junit.xml"),
              "6 0 0 None\n"
              "transaction 0|timed|passed|4\ntransaction 1|timed|passed|4\ntransaction 2|timed|passed|4\n"
              "transaction 0 (call 4)|timed|passed|4\ntransaction 1 (call 5)|timed|passed|4\n"
              "transaction 2 (call 6)|timed|passed|4\n");
}

// A call that breaks a rule stops the run: the calls after it are listed, not run.
TEST(Junit, CallsAfterABrokenRuleAreSkipped) {
    temp_dir dir;
    const fs::path work = record(dir.path(), "single", 4);
    const run_result r = run({MISBEHAVING, "+fault=1", "--junit", "../junit.xml"}, in(work));
    ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(junit_cases(dir / "junit.xml"),
              "4 1 0 3\n"
              "transaction 0|timed|failure|None\ntransaction 1|timed|skipped|None\n"
              "transaction 2|timed|skipped|None\ntransaction 3|timed|skipped|None\n");
    EXPECT_TRUE(
        contains(read_file(dir / "junit.xml"),
                 "<skipped message=\"not run: the run stopped at transaction 0, which broke the kernel "
                 "interface\"/>"));
}

// Every call differs (the broken circuit on runs of one bin): a JUnit report, a page and a
// profile of 8000 failing calls. Kept in memory, their reports alone would take some 35 MiB.
TEST(Memory, ManyFailingCallsStayFlat) {
#ifdef UNDER_SANITIZER
    GTEST_SKIP() << "a sanitizer's shadow memory is no measure of the harness's";
#endif
    constexpr int CALLS = 8000;
    temp_dir dir;
    const fs::path work = record(dir.path(), "consecutive_bins", CALLS);
    const long kib = peak_kib({COSIM_BROKEN, "--no-shrink", "--junit", "../junit.xml", "--report",
                               "../page.html", "--profile", "../profile.csv"},
                              in(work));
    EXPECT_GT(kib, 0);
    EXPECT_LT(kib, 32 * 1024);
    const std::string junit = read_file(dir / "junit.xml");
    EXPECT_TRUE(contains(junit, "tests=\"8000\" failures=\"8000\" errors=\"0\"")) << junit.substr(0, 300);
}

}  // namespace
