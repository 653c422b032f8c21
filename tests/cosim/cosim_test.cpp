// The co-simulation harness on the project's circuits, on mutants of them and on a circuit that
// breaks the kernel interface's rules: what it reports, what it writes and what it leaves alone.
// (Every stimulus class under three seeds runs as CTest tests of add_kernel_cosim.)

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gtkwave/fstapi.h"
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

// Runs, as a shell would in work, the command that a failing run printed to rerun its repro set,
// with `more` (words for the shell) after it.
run_result rerun(const std::string& out, const fs::path& work, const std::string& more = "") {
    const std::string marker = "To rerun it with a waveform:\n  ";
    const std::size_t at = out.find(marker);
    if (at == std::string::npos) return {};
    const std::size_t from = at + marker.size();
    return run({"/bin/sh", "-c", out.substr(from, out.find('\n', from) - from) + more}, in(work));
}

TEST(CosimOnDriverRun, CircuitWritesTheRecordedOutputs) {
    temp_dir dir;
    const fs::path work = make_run_layout(dir.path());
    ASSERT_EQ(run({TESTBENCH}, in(work)).exit_code, 0);
    const run_result r = run({COSIM}, in(work));
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(
        r.out,
        "cosim: 1 transaction, 1000 samples, 1.003 cycles per sample, at most n + 3 cycles (budget n + 3), "
        "read latency 1; cycles per call min 1003, mean 1003.0, max 1003; per sample min 1.003, mean 1.003, "
        "max 1.003: "
        "equal to ../C_OUT\n");
    for (const char* name : {"output_hist.dat", "output_end.dat"}) {
        EXPECT_EQ(read_file(dir / "RTL_OUT" / name), read_file(dir / "C_OUT" / name)) << name;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "RTL_OUT"), fs::directory_iterator()), 2)
        << "only the two output files, no staging left behind";
}

struct speed_case {
    const char* harness;
    const char* stimulus;
    const char* figures;
};

class CyclesPerSample : public testing::TestWithParam<speed_case> {};

// Every sample on one bin: the forwarding circuit keeps one sample per cycle, the stalling one
// takes two, the state machine five whatever the bins.
TEST_P(CyclesPerSample, AsEachCircuitIsBuilt) {
    temp_dir dir;
    const fs::path work = record(dir.path(), GetParam().stimulus, 1);
    const run_result r = run({GetParam().harness}, in(work));
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, GetParam().figures)) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Circuits, CyclesPerSample,
    testing::Values(speed_case{COSIM, "one_bin", "1.003 cycles per sample, at most n + 3 cycles"},
                    speed_case{COSIM_STALL, "one_bin", "2.002 cycles per sample, at most n + 1002 cycles"},
                    speed_case{COSIM_FSM, "one_bin", "5.001 cycles per sample, at most n + 4001 cycles"}),
    [](const auto& info) { return fs::path(info.param.harness).filename().string(); });

TEST(BrokenCircuit, CaughtAndExplainedInTheKernelsTerms) {
    temp_dir dir;
    const fs::path work = record(dir.path(), "consecutive_bins", 2);
    const run_result r = run({COSIM_BROKEN, "--seed", "3"}, in(work));
    EXPECT_EQ(r.exit_code, 1);
    // Samples name bins three in a row: the broken circuit reads stale bins.
    EXPECT_EQ(r.out.rfind("transaction 0, bin ", 0), 0u) << r.out;
    EXPECT_TRUE(contains(r.out, "; samples that named it: ")) << r.out;
    EXPECT_TRUE(contains(r.out, "; last written in cycle ")) << r.out;
    const std::string rerun =
        std::string(COSIM_BROKEN) +
        " --inputs ../RTL_OUT/repro/INPUT_VECTORS --expected ../RTL_OUT/repro/C_OUT --output "
        "../RTL_OUT/repro/RTL_OUT --wave ../RTL_OUT/repro/wave.fst --seed 3";
    ASSERT_TRUE(contains(r.out,
                         "transaction 0 is the first to fail; ../RTL_OUT/repro holds just it. To rerun it "
                         "with a waveform:\n  " +
                             rerun + "\n"))
        << r.out;
    EXPECT_TRUE(contains(
        r.out, "differences in 2 transactions (the first 10 shown; --all shows every one) (seed 3)\n"));

    const run_result check =
        run({VECTORS, "check", "../RTL_OUT/repro/INPUT_VECTORS", "../RTL_OUT/repro/C_OUT"}, in(work));
    EXPECT_EQ(check.exit_code, 0) << check.err;
    EXPECT_TRUE(contains(check.out, "input_n.dat: 1 transaction of 1 value, numbers 0 to 0"));

    // The printed command reruns it; so does the same without --output, and neither removes the
    // repro set nor writes into it: each failing run makes a fresh one beside it.
    const std::string inputs_before = read_file(dir / "RTL_OUT/repro/INPUT_VECTORS/input_feature.dat");
    const run_result again = run({"/bin/sh", "-c", rerun}, in(work));
    EXPECT_EQ(again.exit_code, 1) << again.err;
    // The repro holds the transaction shrunk to the two samples on one bin that show the fault.
    EXPECT_TRUE(contains(again.out, "cosim_broken: 1 transaction, 2 samples")) << again.out;
    EXPECT_TRUE(contains(again.out, "waveform in ../RTL_OUT/repro/wave.fst")) << again.out;
    EXPECT_TRUE(contains(again.out, "; ../RTL_OUT/repro-2 holds just it.")) << again.out;
    EXPECT_TRUE(fs::exists(dir / "RTL_OUT/repro-2/INPUT_VECTORS/input_n.dat"));
    EXPECT_FALSE(fs::exists(dir / "RTL_OUT/repro/RTL_OUT/repro"));
    const run_result without_output = run({COSIM_BROKEN, "--inputs", "../RTL_OUT/repro/INPUT_VECTORS",
                                           "--expected", "../RTL_OUT/repro/C_OUT", "--seed", "3"},
                                          in(work));
    EXPECT_EQ(without_output.exit_code, 1) << without_output.err;
    EXPECT_TRUE(contains(without_output.out, "../RTL_OUT/repro-3 holds just it")) << without_output.out;
    EXPECT_EQ(read_file(dir / "RTL_OUT/repro/INPUT_VECTORS/input_feature.dat"), inputs_before);
}

// How each kind of fault is reported: the circuit, the stimulus, the seed, and the report's words.
struct fault_case {
    const char* name;
    const char* harness;
    std::vector<std::string> args;
    const char* stimulus;
    std::string report;
};

class FaultyCircuits : public testing::TestWithParam<fault_case> {};

TEST_P(FaultyCircuits, StoppedWithTransactionCyclePortAndSeed) {
    const fault_case& c = GetParam();
    temp_dir dir;
    const fs::path work = record(dir.path(), c.stimulus, 2);
    fs::create_directories(dir / "RTL_OUT");
    write_file(dir / "RTL_OUT/output_hist.dat", "previous results\n");
    // Shrinking ends when no step helps, not at the clock: a sanitizer on a busy machine takes
    // the default 3 s for what takes a tenth of it alone.
    std::vector<std::string> argv = {c.harness, "--shrink-time", "3600"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const run_result r = run(argv, in(work));
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, c.report)) << r.out;
    EXPECT_TRUE(contains(r.out, "(seed ")) << r.out;
    EXPECT_TRUE(contains(r.out, "is the first to fail; ../RTL_OUT/repro holds just it")) << r.out;
    EXPECT_TRUE(contains(r.out, ": stopped at transaction ")) << r.out;
    // A run that stopped part-way leaves the previous results as they were.
    EXPECT_EQ(read_file(dir / "RTL_OUT/output_hist.dat"), "previous results\n");
    // The broken rule is shrunk too, and its repro set breaks it again (not shrunk again, which
    // for a call that cannot get smaller takes the whole --shrink-time). The shrink line says what
    // shrank: n, or else the values, never an n that stayed the same as if it had shrunk.
    EXPECT_TRUE(contains(r.out, "\nshrunk transaction 0 ")) << r.out;
    EXPECT_FALSE(std::regex_search(r.out, std::regex("from n = (-?[0-9]+) to n = \\1\n"))) << r.out;
    EXPECT_FALSE(contains(r.out, "does not reproduce")) << r.out;
    const run_result again = rerun(r.out, work, " --no-shrink");
    EXPECT_EQ(again.exit_code, 1) << again.out << again.err;
    EXPECT_TRUE(contains(again.out, ": stopped at transaction 0: the circuit broke the kernel interface"))
        << again.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cosim, FaultyCircuits,
    testing::Values(
        fault_case{
            "address_off_by_one",
            MUTANT_ADDRESS_OFF_BY_ONE,
            {},
            "driver",
            "transaction 0, sample 999, cycle 1003 (seed 1): protocol rule address_in_range: feature: address 1000 "
            "outside 0 to 999 while "
            "its read is enabled"},
        fault_case{
            "address_off_by_one_short_call",
            MUTANT_ADDRESS_OFF_BY_ONE,
            {},
            "single",
            "transaction 0, sample 1, cycle 4 (seed 1): assertion failed: mutant_address_off_by_one.sv:"},
        fault_case{"assertion_names_itself",
                   MUTANT_ADDRESS_OFF_BY_ONE,
                   {},
                   "single",
                   "Assertion failed in TOP.histogram_core.no_sample_at_or_beyond_n"},
        fault_case{"write_on_read_only_port",
                   MUTANT_WRITES_WEIGHT,
                   {},
                   "driver",
                   "transaction 0, sample 1, cycle 6 (seed 1): protocol rule read_only: weight: write on a read-only port"},
        fault_case{
            "done_early_while_a_write_is_pending",
            MUTANT_DONE_EARLY,
            {},
            "driver",
            "transaction 0, sample 999, cycle 1005 (seed 1): protocol rule quiet_at_done: hist: memory traffic in the "
            "cycle of done"},
        fault_case{"done_twice",
                   MISBEHAVING,
                   {"+fault=1"},
                   "single",
                   "done: done twice (high for more than one cycle, or again)"},
        fault_case{"done_without_start",
                   MISBEHAVING,
                   {"+fault=2"},
                   "single",
                   "transaction 0, before its first sample, cycle 1 (seed 1): protocol rule done_once: done: done without a "
                   "start"},
        fault_case{
            "traffic_after_done", MISBEHAVING, {"+fault=3"}, "single", "hist: memory traffic after done"},
        fault_case{"write_outside_memory",
                   MISBEHAVING,
                   {"+fault=4"},
                   "single",
                   "hist: address 1000 outside 0 to 999 while its write is enabled"},
        fault_case{
            "hang",
            MISBEHAVING,
            {"+fault=5", "--cycle-limit", "500"},
            "driver",
            "transaction 0, sample 499, cycle 504 (seed 1): hung: no done within 500 cycles of the start "
            "(--cycle-limit)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Registers start random under Verilator's random reset: a reset that forgets the busy register
// shows under some seeds (the circuit runs by itself before any start) and not others.
TEST(RandomInitialisation, ResetThatForgetsARegisterIsCaughtUnderSomeSeed) {
    temp_dir dir;
    const fs::path work = record(dir.path(), "driver", 1);
    int caught = 0;
    for (const char* seed : {"1", "2", "3", "4", "5", "6"}) {
        const run_result r = run({MUTANT_RESET_FORGETS_BUSY, "--seed", seed}, in(work));
        if (r.exit_code == 1) {
            ++caught;
            // Running by itself after reset, it touches memory or raises done before any start.
            EXPECT_TRUE(contains(r.out, "memory traffic before the first start") ||
                        contains(r.out, "done: done without a start"))
                << r.out;
            EXPECT_TRUE(contains(r.out, std::string("(seed ") + seed + ")")) << r.out;
            EXPECT_TRUE(contains(r.out, std::string("--seed ") + seed)) << r.out;
        } else {
            EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        }
        // The project's circuit resets every control register: equal under every seed.
        EXPECT_EQ(run({COSIM, "--seed", seed}, in(work)).exit_code, 0);
    }
    EXPECT_GT(caught, 0);
    EXPECT_LT(caught, 6) << "seeds should differ; if all catch it, the random reset is not what catches it";
}

TEST(Waveform, TheGtkwaveSaveFileNamesSignalsOfTheWaveform) {
    temp_dir dir;
    const fs::path work = record(dir.path(), "single", 1);
    ASSERT_EQ(run({COSIM, "--wave", "../w.vcd"}, in(work)).exit_code, 0);
    const auto names = vcd_variables(read_file(dir / "w.vcd"));
    const std::vector<std::string> signals = gtkw_signals(read_file(GTKW_SAVE_FILE));
    EXPECT_GT(signals.size(), 20u);
    for (const std::string& signal : signals) EXPECT_EQ(names.count(signal), 1u) << signal;
}

// The default --cycle-limit of each harness: its CYCLE_LIMIT, or 16 * (read latency + 1) * the
// sum of its kernel's arrays' lengths (histogram: three arrays of 1000; spmv: val and cols of 1666,
// row_delimiters of 495, vec and out of 494).
struct default_limit_case {
    const char* name;
    const char* harness;
    std::uint64_t cycles;
};

void PrintTo(const default_limit_case& c, std::ostream* out) { *out << c.name; }

class DefaultCycleLimit : public testing::TestWithParam<default_limit_case> {};

TEST_P(DefaultCycleLimit, IsTheGivenOneOrFollowsTheKernelsSizes) {
    const run_result help = run({GetParam().harness, "--help"});
    ASSERT_EQ(help.exit_code, 0) << help.err;
    EXPECT_TRUE(contains(help.out, "  --cycle-limit N=" + std::to_string(GetParam().cycles) + " ")) << help.out;
}

INSTANTIATE_TEST_SUITE_P(
    Harnesses, DefaultCycleLimit,
    testing::Values(default_limit_case{"HistogramAtReadLatency1", COSIM, 16 * 2 * 3000},
                    default_limit_case{"HistogramAtReadLatency2", COSIM_FSM, 16 * 3 * 3000},
                    default_limit_case{"Spmv", COSIM_SPMV, 16 * 2 * (1666 + 1666 + 495 + 494 + 494)},
                    default_limit_case{"Given", SLOW_HISTOGRAM, 40000}),
    [](const testing::TestParamInfo<default_limit_case>& info) { return std::string(info.param.name); });

// A circuit that takes 20 cycles a sample, 20000 and more for a call of 1000 samples: its own
// CYCLE_LIMIT lets it through, the limit that every circuit once had calls it hung, and the rerun
// command of that run carries the limit, which is not the circuit's default.
TEST(CycleLimit, ACircuitSlowerThanTheOldLimitPassesWithItsOwn) {
    temp_dir dir;
    const fs::path work = record(dir.path(), "driver", 1);
    const run_result own = run({SLOW_HISTOGRAM}, in(work));
    EXPECT_EQ(own.exit_code, 0) << own.out << own.err;
    EXPECT_TRUE(contains(own.out, "equal to ../C_OUT")) << own.out;
    const run_result old = run({SLOW_HISTOGRAM, "--cycle-limit", "16384", "--no-shrink"}, in(work));
    EXPECT_EQ(old.exit_code, 1) << old.out << old.err;
    EXPECT_TRUE(contains(old.out, "no done within 16384 cycles of the start (--cycle-limit)")) << old.out;
    EXPECT_TRUE(contains(old.out, "--cycle-limit 16384")) << old.out;
}

TEST(Waveform, FstOrVcdByExtensionAndOneTransactionIsShorter) {
    temp_dir dir;
    const fs::path work = record(dir.path(), "random", 3);
    ASSERT_EQ(run({COSIM}, in(work)).exit_code, 0);
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        EXPECT_NE(entry.path().extension(), ".vcd") << entry.path();
        EXPECT_NE(entry.path().extension(), ".fst") << entry.path();
    }
    const run_result all = run({COSIM, "--wave", "../all.vcd"}, in(work));
    ASSERT_EQ(all.exit_code, 0) << all.err;
    EXPECT_EQ(all.out.rfind("cosim: waveform in ../all.vcd\n", 0), 0u) << all.out;
    ASSERT_EQ(run({COSIM, "--wave", "../one.vcd", "--wave-transaction", "1"}, in(work)).exit_code, 0);
    ASSERT_EQ(run({COSIM, "--wave=../all.fst"}, in(work)).exit_code, 0);
    EXPECT_EQ(read_file(dir / "all.vcd").rfind("$version", 0), 0u);
    EXPECT_NE(read_file(dir / "all.vcd").find("o_hist_write_en"), std::string::npos);
    EXPECT_NE(read_file(dir / "all.fst").substr(0, 1), "$") << "FST is binary, not VCD text";
    const auto whole = fs::file_size(dir / "all.vcd"), one = fs::file_size(dir / "one.vcd");
    EXPECT_GT(one, 0u);
    EXPECT_LT(one * 2, whole);
}

// Each signal's values by its full name ("TOP.histogram_core.busy"), as (time, bits) pairs with
// repeats of the same bits dropped.
using waveform_values = std::map<std::string, std::vector<std::pair<std::uint64_t, std::string>>>;

void add_value(std::vector<std::pair<std::uint64_t, std::string>>& values, std::uint64_t time, std::string bits) {
    if (values.empty() || values.back().second != bits) values.emplace_back(time, std::move(bits));
}

waveform_values vcd_values(const std::string& vcd) {
    std::map<std::string, std::vector<std::string>> names_of;  // by identifier code
    for (const auto& [name, code] : vcd_variables(vcd)) names_of[code].push_back(name);
    waveform_values values;
    std::istringstream in(vcd.substr(vcd.find("$enddefinitions")));
    std::string word, code;
    in >> word >> word;
    std::uint64_t time = 0;
    while (in >> word) {
        if (word[0] == '#') {
            time = std::stoull(word.substr(1));
            continue;
        }
        std::string bits = word.substr(1);
        if (word[0] == 'b') {
            in >> code;
        } else {
            code = bits;
            bits = word.substr(0, 1);
        }
        for (const std::string& name : names_of.at(code)) add_value(values[name], time, bits);
    }
    return values;
}

// An FST file as GTKWave's reader sees it: each variable's values and its direction.
struct fst_contents {
    waveform_values values;
    std::map<std::string, int> directions;
};

fst_contents fst_read(const fs::path& path) {
    fst_contents out;
    void* fst = fstReaderOpen(path.c_str());
    if (fst == nullptr) return out;
    fstReaderSetFacProcessMaskAll(fst);
    std::vector<std::string> scopes;
    std::map<fstHandle, std::vector<std::string>> names_of;
    while (const fstHier* h = fstReaderIterateHier(fst)) {
        if (h->htyp == FST_HT_SCOPE) {
            scopes.emplace_back(h->u.scope.name);
        } else if (h->htyp == FST_HT_UPSCOPE) {
            scopes.pop_back();
        } else if (h->htyp == FST_HT_VAR) {
            std::string name;
            for (const std::string& scope : scopes) name += scope + ".";
            const std::string own = h->u.var.name;
            name += own.substr(0, own.find(' '));  // "i_n [31:0]": its range after a space
            names_of[h->u.var.handle].push_back(name);
            out.directions[name] = h->u.var.direction;
        }
    }
    struct reading {
        std::map<fstHandle, std::vector<std::string>>& names_of;
        waveform_values& values;
    } r{names_of, out.values};
    fstReaderIterBlocks(
        fst,
        [](void* user, std::uint64_t time, fstHandle handle, const unsigned char* value) {
            auto& r = *static_cast<reading*>(user);
            for (const std::string& name : r.names_of[handle]) {
                add_value(r.values[name], time, reinterpret_cast<const char*>(value));
            }
        },
        &r, nullptr);
    fstReaderClose(fst);
    return out;
}

// The FST is translated from the VCD tracer's text: GTKWave's own reader finds in it the same
// signals with the same values at the same times, aliases included, and the ports' directions.
TEST(Waveform, FstHoldsTheSignalsAndValuesOfTheVcd) {
    temp_dir dir;
    const fs::path work = record(dir.path(), "random", 2);
    ASSERT_EQ(run({COSIM, "--wave", "../w.vcd"}, in(work)).exit_code, 0);
    ASSERT_EQ(run({COSIM, "--wave", "../w.fst"}, in(work)).exit_code, 0);
    const waveform_values vcd = vcd_values(read_file(dir / "w.vcd"));
    const fst_contents fst = fst_read(dir / "w.fst");
    ASSERT_GT(vcd.size(), 50u);
    EXPECT_GT(vcd.at("TOP.histogram_core.busy").size(), 4u);
    EXPECT_EQ(fst.values.size(), vcd.size());
    for (const auto& [name, values] : vcd) {
        ASSERT_EQ(fst.values.count(name), 1u) << name;
        EXPECT_EQ(fst.values.at(name), values) << name;
    }
    EXPECT_EQ(fst.directions.at("TOP.i_clk"), FST_VD_INPUT);
    EXPECT_EQ(fst.directions.at("TOP.i_hist_read_data"), FST_VD_INPUT);
    EXPECT_EQ(fst.directions.at("TOP.o_hist_write_en"), FST_VD_OUTPUT);
    EXPECT_EQ(fst.directions.at("TOP.histogram_core.o_done"), FST_VD_OUTPUT);
    EXPECT_EQ(fst.directions.at("TOP.histogram_core.busy"), FST_VD_IMPLICIT);
}

// Trouble (exit 2) found before anything is written: the previous outputs stay byte for byte.
struct trouble_case {
    const char* name;
    std::vector<std::string> args;
    std::string message;
};

class CosimTrouble : public testing::TestWithParam<trouble_case> {};

TEST_P(CosimTrouble, RefusedBeforeTouchingAnyOutput) {
    temp_dir dir;
    const fs::path work = record(dir.path(), "single", 2);
    fs::create_directories(dir / "RTL_OUT");
    write_file(dir / "RTL_OUT/output_hist.dat", "kept\n");
    write_file(dir / "RTL_OUT/output_end.dat", "kept too\n");
    const std::string inputs = read_file(dir / "INPUT_VECTORS/input_feature.dat");
    const std::string expected = read_file(dir / "C_OUT/output_hist.dat");
    std::vector<std::string> argv = {COSIM};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    const run_result r = run(argv, in(work));
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
    EXPECT_EQ(r.err, "cosim: " + GetParam().message + "\n");
    EXPECT_EQ(read_file(dir / "RTL_OUT/output_hist.dat"), "kept\n");
    EXPECT_EQ(read_file(dir / "RTL_OUT/output_end.dat"), "kept too\n");
    EXPECT_EQ(read_file(dir / "INPUT_VECTORS/input_feature.dat"), inputs);
    EXPECT_EQ(read_file(dir / "C_OUT/output_hist.dat"), expected);
    EXPECT_FALSE(fs::exists(dir / "RTL_OUT/repro"));
}

INSTANTIATE_TEST_SUITE_P(
    Cosim, CosimTrouble,
    testing::Values(
        trouble_case{"missing_inputs",
                     {"--inputs", "../nowhere"},
                     "../nowhere/input_feature.dat: No such file or directory (start cosim from a directory "
                     "whose parent holds INPUT_VECTORS and C_OUT, or name them with --inputs and --expected)"},
        trouble_case{"output_is_the_expected_directory",
                     {"--output", "../C_OUT"},
                     "--output ../C_OUT is the same directory as --expected ../C_OUT: a run does not write "
                     "where it reads"},
        trouble_case{
            "output_is_the_inputs_directory_by_another_name",
            {"--output", "../work/../INPUT_VECTORS"},
            "--output ../work/../INPUT_VECTORS is the same directory as --inputs ../INPUT_VECTORS: a run "
            "does not write where "
            "it reads"},
        trouble_case{"waveform_cannot_be_created",
                     {"--wave", "../missing/dir/w.vcd"},
                     "cannot create the waveform ../missing/dir/w.vcd: No such file or directory"},
        trouble_case{"waveform_transaction_not_in_the_inputs",
                     {"--wave", "../w.vcd", "--wave-transaction", "7"},
                     "--wave-transaction 7: ../INPUT_VECTORS holds no transaction numbered 7"},
        trouble_case{"unknown_option", {"--bogus"}, "unknown option --bogus (see 'cosim --help')"},
        trouble_case{"missing_value", {"--seed"}, "--seed needs a value (see 'cosim --help')"},
        trouble_case{"seed_out_of_range",
                     {"--seed", "0"},
                     "--seed: expected a whole number from 1 to 2147483647, not '0' (see 'cosim --help')"},
        trouble_case{
            "after_double_dash", {"--", "--all"}, "unexpected argument '--all' (see 'cosim --help')"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CosimTrouble, ExpectedOutputsThatDoNotMatchTheInputs) {
    temp_dir dir;
    const fs::path work = record(dir.path(), "single", 2);
    write_file(dir / "C_OUT/output_end.dat", reference_transaction(0, {1}));
    const run_result r = run({COSIM}, in(work));
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "cosim: ../C_OUT/output_end.dat has no transaction for input transaction 1: it holds 1 "
                     "transaction, ../INPUT_VECTORS holds 2\n");
    EXPECT_FALSE(fs::exists(dir / "RTL_OUT/output_hist.dat"));
}

TEST(CosimCommandLine, HelpAndVersionOnStdout) {
    const run_result help = run({COSIM_BROKEN, "-h"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_TRUE(contains(help.out, "--wave-transaction")) << help.out;
    EXPECT_EQ(help.err, "");
    const run_result version = run({COSIM_BROKEN, "--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "cosim_broken 1.0.0\n");
    const run_result bad = run({COSIM_BROKEN, "--cycle-limit=0"});
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_EQ(bad.err,
              "cosim_broken: --cycle-limit: expected a whole number from 1 to 1099511627776, not '0' (see "
              "'cosim_broken --help')\n");
}

// A fault that needs the call before it: misbehaving's end left over from the last call that
// processed a sample, for a call that processes none. The table class's fifth call (number 4)
// is its first empty one: alone from reset it is right, after any of the four before it wrong.
class ReproOfAFaultThatNeedsTheCallBefore : public testing::Test {
protected:
    run_result misbehave(std::vector<std::string> args) const {
        args.insert(args.begin(), {MISBEHAVING, "+fault=6"});
        return run(args, in(work));
    }
    temp_dir dir;
    fs::path work = record(dir.path(), "table", 6);
};

TEST_F(ReproOfAFaultThatNeedsTheCallBefore, HoldsTheFewestCallsAndFailsAgain) {
    const run_result r = misbehave({});
    ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "transaction 4, end: expected -1, actual ")) << r.out;
    EXPECT_TRUE(contains(r.out,
                         "\ntransaction 4 fails only after calls before it: the repro set holds 1 of the 4 "
                         "calls before it (transaction 3)\n"))
        << r.out;
    EXPECT_TRUE(contains(r.out,
                         "transaction 4 is the first to fail; ../RTL_OUT/repro holds it after the 1 call "
                         "before it that it needs. To rerun it with a waveform:\n"))
        << r.out;
    EXPECT_FALSE(contains(r.out, "does not reproduce")) << r.out;

    // The repro set: transaction 3 as recorded, then transaction 4 (shrunk: n = 0, so its arrays
    // go to 0), with the C++ kernel's outputs for them.
    const fs::path repro = dir / "RTL_OUT/repro";
    for (const char* name : {"input_feature.dat", "input_weight.dat", "input_hist.dat"}) {
        const auto recorded = transactions_of(read_file(dir / "INPUT_VECTORS" / name));
        EXPECT_EQ(transactions_of(read_file(repro / "INPUT_VECTORS" / name)),
                  (std::vector<std::vector<std::string>>{recorded[3],
                                                         std::vector<std::string>(1000, "0x00000000")}))
            << name;
    }
    const auto n = transactions_of(read_file(dir / "INPUT_VECTORS/input_n.dat"));
    EXPECT_EQ(read_file(repro / "INPUT_VECTORS/input_n.dat"),
              reference_transaction(3, {static_cast<std::int32_t>(std::stoll(n[3][0], nullptr, 16))}) +
                  reference_transaction(4, {0}));
    const run_result replay =
        run({VECTORS, "replay", (repro / "INPUT_VECTORS").string(), (dir / "R").string()});
    ASSERT_EQ(replay.exit_code, 0) << replay.err;
    for (const char* name : {"output_hist.dat", "output_end.dat"}) {
        EXPECT_EQ(read_file(repro / "C_OUT" / name), read_file(dir / "R" / name)) << name;
    }

    // Its rerun fails again in the same way, and writes its own repro set beside it.
    const run_result again = rerun(r.out, work);
    EXPECT_EQ(again.exit_code, 1) << again.out << again.err;
    EXPECT_TRUE(contains(again.out, "transaction 4, end: expected -1, actual ")) << again.out;
    EXPECT_TRUE(
        contains(again.out, "; ../RTL_OUT/repro-2 holds it after the 1 call before it that it needs."))
        << again.out;
    EXPECT_TRUE(contains(again.out, ": 2 transactions, ")) << again.out;
    EXPECT_FALSE(contains(again.out, "does not reproduce")) << again.out;
    EXPECT_FALSE(fs::exists(repro / "RTL_OUT/repro"));
}

// The harness says so when the repro set does not fail again: here without the time to look
// for the call before it.
TEST_F(ReproOfAFaultThatNeedsTheCallBefore, SaysWhenItDoesNotReproduce) {
    const run_result r = misbehave({"--shrink-time", "0"});
    ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.out,
                         "\ndid not shrink transaction 4: it does not fail in the same way when run alone "
                         "from reset, nor after the 4 calls before it (stopped at the time limit)\n"))
        << r.out;
    EXPECT_TRUE(contains(r.out,
                         "\n../RTL_OUT/repro does not reproduce the failure of transaction 4: transaction "
                         "4 gives the C++ kernel's outputs on it\n"))
        << r.out;
}

// A repro set whose call fails alone in another way than in the run is reported as such, with
// both ways: misbehaving +fault=12 writes once in a call that processes no sample, the bin and
// value left from the call before (hist and end wrong in the run), after reset outside hist (a
// broken rule alone), and without the time to look for the call before it the set holds it alone.
TEST_F(ReproOfAFaultThatNeedsTheCallBefore, SaysWhenItFailsInAnotherWay) {
    const run_result r = run({MISBEHAVING, "+fault=12", "--shrink-time", "0"}, in(work));
    ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "\ntransaction 4, end: expected -1, actual ")) << r.out;
    EXPECT_TRUE(contains(r.out,
                         "\n../RTL_OUT/repro does not reproduce the failure of transaction 4: transaction 4 fails "
                         "on it in another way (the rule broken: protocol rule address_in_range: hist: address # outside # "
                         "to # while its write is enabled, where the run had hist and end wrong)\n"))
        << r.out;
    // So it does, when rerun.
    const run_result again = rerun(r.out, work);
    EXPECT_EQ(again.exit_code, 1) << again.out << again.err;
    EXPECT_TRUE(contains(again.out, "transaction 4, before its first sample, cycle ")) << again.out;
    EXPECT_TRUE(contains(again.out, ": hist: address 1000 outside 0 to 999")) << again.out;
}

// Read data is promised only in the cycle exactly the read latency after its read, and n only
// in the start cycle: a circuit that takes either a cycle late (misbehaving +fault=7 to 10) is
// caught under every seed, by what the harness drives there.
struct late_case {
    const char* name;
    const char* fault;
};

void PrintTo(const late_case& c, std::ostream* os) {
    *os << c.name;
}

class TakenACycleLate : public testing::TestWithParam<late_case> {};

TEST_P(TakenACycleLate, CaughtUnderEverySeed) {
    temp_dir dir;
    const fs::path work = record(dir.path(), "driver", 1);
    for (int seed = 1; seed <= 6; ++seed) {
        const run_result r =
            run({MISBEHAVING, GetParam().fault, "--seed", std::to_string(seed), "--no-shrink"}, in(work));
        EXPECT_EQ(r.exit_code, 1) << "seed " << seed << "\n" << r.out << r.err;
    }
    // With the fault out, the same datapath is equal.
    EXPECT_EQ(run({MISBEHAVING, "+fault=11"}, in(work)).exit_code, 0);
}

INSTANTIATE_TEST_SUITE_P(Cosim, TakenACycleLate,
                         testing::Values(late_case{"feature_read_data", "+fault=7"},
                                         late_case{"weight_read_data", "+fault=8"},
                                         late_case{"hist_read_data", "+fault=9"},
                                         late_case{"n", "+fault=10"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Expected outputs that do not pair with the inputs, by one transaction either way: trouble, and
// nothing written.
struct mismatch_case {
    const char* name;
    const char* file;  // of C_OUT, changed
    bool one_more;     // a transaction appended, or the last one taken away
    std::string message;
};

void PrintTo(const mismatch_case& c, std::ostream* os) {
    *os << c.name;
}

class ExpectedOutputsThatDoNotMatchTheInputs : public testing::TestWithParam<mismatch_case> {};

TEST_P(ExpectedOutputsThatDoNotMatchTheInputs, AreTrouble) {
    const mismatch_case& c = GetParam();
    temp_dir dir;
    const fs::path work = record(dir.path(), "single", 2);
    const fs::path file = dir / "C_OUT" / c.file;
    const std::string text = read_file(file);
    const bool hist = std::string(c.file) == "output_hist.dat";
    const std::string extra = reference_transaction(2, std::vector<std::int32_t>(hist ? 1000 : 1, 0));
    write_file(file, c.one_more ? text + extra : text.substr(0, text.find("[[transaction]] 1\n")));
    const run_result r = run({COSIM}, in(work));
    EXPECT_EQ(r.exit_code, 2) << r.out;
    EXPECT_EQ(r.err, "cosim: " + c.message + "\n");
    EXPECT_FALSE(fs::exists(dir / "RTL_OUT/output_hist.dat"));
    EXPECT_FALSE(fs::exists(dir / "RTL_OUT/output_end.dat"));
}

INSTANTIATE_TEST_SUITE_P(
    Cosim, ExpectedOutputsThatDoNotMatchTheInputs,
    testing::Values(mismatch_case{"fewer_ends", "output_end.dat", false,
                                  "../C_OUT/output_end.dat has no transaction for input transaction 1: it holds 1 "
                                  "transaction, ../INPUT_VECTORS holds 2"},
                    mismatch_case{"fewer_bins", "output_hist.dat", false,
                                  "../C_OUT/output_hist.dat has no transaction for input transaction 1: it holds 1 "
                                  "transaction, ../INPUT_VECTORS holds 2"},
                    mismatch_case{"more_ends", "output_end.dat", true,
                                  "../C_OUT/output_end.dat holds more transactions than ../INPUT_VECTORS"},
                    mismatch_case{"more_bins", "output_hist.dat", true,
                                  "../C_OUT/output_hist.dat holds more transactions than ../INPUT_VECTORS"}),
    [](const auto& info) { return std::string(info.param.name); });

// Thousands of small calls, far more than the read-ahead's and the output writer's slots, each
// unlike the others: a slot overwritten while in use shows in the bytes. Call k has n = 2 and
// names one bin twice, bin b = 7919k mod 1000 with weights k + 1 and -(k mod 97) - 1; the inputs
// and the C++ kernel's outputs are written here, the kernel's result by its formula: hist[b] is
// the sum of the weights, end is b. The broken circuit loses the first weight (its second sample
// reads the bin before the first one's write lands): hist[b] is the second weight alone.
class ThousandsOfCalls : public testing::Test {
protected:
    static constexpr int CALLS = 3000;

    struct call {
        std::int32_t bin, first, second;
    };
    static call call_of(int k) { return {7919 * k % 1000, k + 1, -(k % 97) - 1}; }

    // A file of the calls' transactions, one transaction's values each from values(k, buffer).
    template <class Values>
    static void write_all(const fs::path& path, std::size_t count, Values values) {
        std::string text;
        std::vector<std::int32_t> v(count);
        for (int k = 0; k < CALLS; ++k) {
            std::fill(v.begin(), v.end(), 0);
            values(call_of(k), v);
            text += reference_transaction(k, v);
        }
        write_file(path, text);
    }

    void SetUp() override {
        work_ = make_run_layout(dir_.path());
        write_all(dir_ / "INPUT_VECTORS/input_feature.dat", 1000,
                  [](call c, auto& v) { v[0] = v[1] = c.bin; });
        write_all(dir_ / "INPUT_VECTORS/input_weight.dat", 1000, [](call c, auto& v) {
            v[0] = c.first;
            v[1] = c.second;
        });
        write_all(dir_ / "INPUT_VECTORS/input_hist.dat", 1000, [](call, auto&) {});
        write_all(dir_ / "INPUT_VECTORS/input_n.dat", 1, [](call, auto& v) { v[0] = 2; });
        write_all(dir_ / "C_OUT/output_hist.dat", 1000,
                  [](call c, auto& v) { v[static_cast<std::size_t>(c.bin)] = c.first + c.second; });
        write_all(dir_ / "C_OUT/output_end.dat", 1, [](call c, auto& v) { v[0] = c.bin; });
    }

    static std::string shown(std::int32_t value) {
        char line[64];
        std::snprintf(line, sizeof line, "%d (0x%08llx)", value, static_cast<long long>(value));
        return line;
    }

    temp_dir dir_;
    fs::path work_;
};

TEST_F(ThousandsOfCalls, EveryOneEqual) {
    const run_result r = run({COSIM}, in(work_));
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out,
              "cosim: 3000 transactions, 6000 samples, 2.500 cycles per sample, at most n + 3 cycles (budget "
              "n + 3), "
              "read latency 1; cycles per call min 5, mean 5.0, max 5; per sample min 2.500, mean 2.500, max "
              "2.500: "
              "equal to ../C_OUT\n");
    for (const char* name : {"output_hist.dat", "output_end.dat"}) {
        EXPECT_TRUE(read_file(dir_ / "RTL_OUT" / name) == read_file(dir_ / "C_OUT" / name)) << name;
    }
    const run_result diff =
        run({VECTORS, "diff", "--all", "../C_OUT/output_hist.dat", "../RTL_OUT/output_hist.dat"}, in(work_));
    EXPECT_EQ(diff.exit_code, 0) << diff.err;
    EXPECT_EQ(diff.out, "equal: 3000 transactions\n");
}

TEST_F(ThousandsOfCalls, EveryOneDiffering) {
    const run_result r = run({COSIM_BROKEN, "--all", "--no-shrink"}, in(work_));
    ASSERT_EQ(r.exit_code, 1) << r.err;
    // Every call's difference in the kernel's terms, in order.
    std::istringstream lines(r.out);
    std::string line;
    for (int k = 0; k < CALLS; ++k) {
        const call c = call_of(k);
        ASSERT_TRUE(std::getline(lines, line));
        const std::string want = "transaction " + std::to_string(k) + ", bin " + std::to_string(c.bin) +
                                 ": expected " + shown(c.first + c.second) + ", actual " + shown(c.second) +
                                 "; the bin started at 0; samples that named it: 0 (weight " +
                                 std::to_string(c.first) + "), 1 (weight " + std::to_string(c.second) +
                                 "); last written in cycle ";
        ASSERT_EQ(line.substr(0, want.size()), want);
    }
    EXPECT_TRUE(contains(r.out, ": 3000 transactions, 6000 samples, ")) << r.out.substr(r.out.size() - 300);
    EXPECT_TRUE(contains(r.out, ": 3000 differences in 3000 transactions (seed 1)\n"));

    std::string hist, end;
    for (int k = 0; k < CALLS; ++k) {
        const call c = call_of(k);
        std::vector<std::int32_t> bins(1000, 0);
        bins[static_cast<std::size_t>(c.bin)] = c.second;
        hist += reference_transaction(k, bins);
        end += reference_transaction(k, {c.bin});
    }
    EXPECT_TRUE(read_file(dir_ / "RTL_OUT/output_hist.dat") == hist);
    EXPECT_TRUE(read_file(dir_ / "RTL_OUT/output_end.dat") == end);

    const run_result diff =
        run({VECTORS, "diff", "--all", "../C_OUT/output_hist.dat", "../RTL_OUT/output_hist.dat"}, in(work_));
    EXPECT_EQ(diff.exit_code, 1) << diff.err;
    std::string want;
    for (int k = 0; k < CALLS; ++k) {
        const call c = call_of(k);
        want += "transaction " + std::to_string(k) + ", value " + std::to_string(c.bin) + ": expected " +
                shown(c.first + c.second) + ", actual " + shown(c.second) + "\n";
    }
    EXPECT_TRUE(diff.out == want + "3000 differences\n") << diff.out.substr(0, 400);
}

}  // namespace
