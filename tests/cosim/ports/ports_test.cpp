// The harness's request and stream ports as the circuit sees them in its waveform: the stalls and
// latencies that --seed, --stall, --burst and --latency give, the same again for the same seed
// byte for byte, others for another seed, a port's own unchanged when another port joins it; and
// the timing options that a harness refuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr int TROUBLE = 2;

// Each named signal of the top scope of a VCD as it stood in every cycle of the run, where the
// harness dumps twice a cycle (with the clock low, then after the rising edge): its value at the
// first dump of each cycle, "0" or "1" for a bit, the binary digits of a vector.
std::map<std::string, std::vector<std::string>> cycle_values(const std::string& vcd,
                                                              const std::vector<std::string>& names) {
    const std::map<std::string, std::string> codes = vcd_variables(vcd);
    std::map<std::string, std::string> name_of;  // by identifier code
    for (const std::string& name : names) {
        const auto code = codes.find("TOP." + name);
        EXPECT_NE(code, codes.end()) << name << " is not in the waveform";
        if (code != codes.end()) name_of[code->second] = name;
    }
    std::map<std::string, std::string> now;
    std::map<std::string, std::vector<std::string>> cycles;
    std::istringstream in(vcd.substr(vcd.find("$enddefinitions")));
    std::string line;
    std::getline(in, line);
    long long time = -1;
    const auto flush_until = [&](long long next) {
        // The cycles whose first dump lies from time to before next hold the values as they stand.
        for (long long t = time; t < next; ++t) {
            if (t >= 0 && t % 2 == 0) {
                for (const auto& [code, name] : name_of) cycles[name].push_back(now[code]);
            }
        }
    };
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '$') continue;
        if (line[0] == '#') {
            const long long next = std::stoll(line.substr(1));
            flush_until(next);
            time = next;
        } else if (line[0] == 'b') {
            const std::size_t space = line.find(' ');
            const std::string code = line.substr(space + 1);
            if (name_of.count(code)) now[code] = line.substr(1, space - 1);
        } else {
            const std::string code = line.substr(1);
            if (name_of.count(code)) now[code] = line.substr(0, 1);
        }
    }
    flush_until(time + 1);
    return cycles;
}

// The cycles of the first call: from its start cycle to the cycle before its done.
struct call_span {
    std::size_t start;
    std::size_t done;
};

call_span first_call(const std::map<std::string, std::vector<std::string>>& cycles) {
    const std::vector<std::string>& start = cycles.at("i_start");
    const std::vector<std::string>& done = cycles.at("o_done");
    const std::size_t begin = static_cast<std::size_t>(std::find(start.begin(), start.end(), "1") - start.begin());
    const std::size_t end = static_cast<std::size_t>(std::find(done.begin() + static_cast<std::ptrdiff_t>(begin),
                                                               done.end(), "1") - done.begin());
    EXPECT_LT(end, done.size()) << "no call started and ended in the waveform";
    return {begin, end};
}

// The values of one signal over a call's cycles.
std::vector<std::string> during(const std::vector<std::string>& values, const call_span& call) {
    return {values.begin() + static_cast<std::ptrdiff_t>(call.start),
            values.begin() + static_cast<std::ptrdiff_t>(call.done)};
}

// The lengths of the runs of "0" in values.
std::vector<std::size_t> low_runs(const std::vector<std::string>& values) {
    std::vector<std::size_t> runs;
    std::size_t run = 0;
    for (const std::string& v : values) {
        if (v == "0") {
            ++run;
        } else if (run != 0) {
            runs.push_back(run);
            run = 0;
        }
    }
    if (run != 0) runs.push_back(run);
    return runs;
}

const std::vector<std::string> SIGNALS = {"i_start", "o_done", "i_hist_req_ready", "o_hist_req_valid",
                                          "o_hist_req_write_en", "i_hist_resp_valid", "i_feature_valid"};

class Ports : public testing::Test {
protected:
    // One call of the test bench's own case (1000 samples), recorded once for every test.
    static void SetUpTestSuite() {
        dir_ = new temp_dir();
        work_ = new fs::path(record_calls(RECORD_STIMULI, dir_->path(), "driver", 1));
    }
    static void TearDownTestSuite() {
        delete work_;
        delete dir_;
    }

    // The waveform of a run of harness with the arguments, which must pass.
    static std::string waveform(const std::string& harness, const std::string& name, std::vector<std::string> args) {
        const fs::path wave = *work_ / (name + ".vcd");
        std::vector<std::string> argv = {harness, "--wave", wave.string(), "--output", (*work_ / name).string()};
        argv.insert(argv.end(), args.begin(), args.end());
        const run_result r = run(argv, in(*work_));
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        return read_file(wave);
    }

    static temp_dir* dir_;
    static fs::path* work_;
};

temp_dir* Ports::dir_ = nullptr;
fs::path* Ports::work_ = nullptr;

TEST_F(Ports, TheSameSeedGivesTheSameWaveformByteForByteAndAnotherSeedOtherStalls) {
    const std::string first = waveform(STREAMED_HISTOGRAM, "first", {"--seed", "5"});
    const std::string again = waveform(STREAMED_HISTOGRAM, "again", {"--seed", "5"});
    const std::string other = waveform(STREAMED_HISTOGRAM, "other", {"--seed", "6"});
    EXPECT_TRUE(first == again) << "two runs of seed 5 wrote different waveforms";

    const auto a = cycle_values(first, SIGNALS), b = cycle_values(other, SIGNALS);
    const call_span call_a = first_call(a), call_b = first_call(b);
    const std::size_t cycles = std::min(call_a.done - call_a.start, call_b.done - call_b.start);
    for (const char* port : {"i_hist_req_ready", "i_feature_valid"}) {
        std::vector<std::string> ours = during(a.at(port), call_a), theirs = during(b.at(port), call_b);
        ours.resize(cycles);
        theirs.resize(cycles);
        EXPECT_FALSE(low_runs(ours).empty()) << port << " never stalls at seed 5";
        EXPECT_NE(ours, theirs) << port << " stalls in the same cycles at seeds 5 and 6";
    }
}

TEST_F(Ports, APortAddedLeavesTheStallsOfTheOthersAsTheyWere) {
    // The same circuit with weight a memory port, and with weight a stream of its own schedule.
    const auto without = cycle_values(waveform(STREAMED_HISTOGRAM_WEIGHT_MEMORY, "without", {"--seed", "9"}), SIGNALS);
    const auto with = cycle_values(waveform(STREAMED_HISTOGRAM, "with", {"--seed", "9"}), SIGNALS);
    const call_span call_without = first_call(without), call_with = first_call(with);
    // hist's ready is its schedule alone (one request in flight at most): compare the cycles of
    // the shorter call. Both calls take their own time, so hist's requests fall in other cycles.
    const std::size_t cycles = std::min(call_without.done - call_without.start, call_with.done - call_with.start);
    std::vector<std::string> ready_without = during(without.at("i_hist_req_ready"), call_without);
    std::vector<std::string> ready_with = during(with.at("i_hist_req_ready"), call_with);
    ready_without.resize(cycles);
    ready_with.resize(cycles);
    EXPECT_FALSE(low_runs(ready_with).empty());
    EXPECT_EQ(ready_without, ready_with);
    EXPECT_NE(during(without.at("o_hist_req_valid"), call_without), during(with.at("o_hist_req_valid"), call_with))
        << "the two circuits request alike: the comparison shows nothing";
}

TEST_F(Ports, StallsComeInBurstsOfTheirLengthOnThePortsGivenThemAlone) {
    // Every port stalls in bursts of 3 cycles but hist, which never stalls, whatever the order.
    const auto cycles = cycle_values(
        waveform(STREAMED_HISTOGRAM, "bursts", {"--stall", "hist=0", "--stall", "0.3", "--burst", "3"}), SIGNALS);
    const call_span call = first_call(cycles);
    EXPECT_TRUE(low_runs(during(cycles.at("i_hist_req_ready"), call)).empty());
    // feature's valid is low in its stalls and, after its last sample, to the end of the call.
    std::vector<std::string> feature = during(cycles.at("i_feature_valid"), call);
    while (!feature.empty() && feature.back() == "0") feature.pop_back();
    const std::vector<std::size_t> runs = low_runs(feature);
    ASSERT_FALSE(runs.empty());
    EXPECT_GE(*std::min_element(runs.begin(), runs.end()), 3u);
}

TEST_F(Ports, EachReadIsAnsweredWithinTheLatenciesAndEveryOneOfThemComes) {
    const auto cycles =
        cycle_values(waveform(STREAMED_HISTOGRAM, "latency", {"--stall", "0", "--latency", "2..5"}), SIGNALS);
    const call_span call = first_call(cycles);
    const auto& valid = cycles.at("o_hist_req_valid");
    const auto& write = cycles.at("o_hist_req_write_en");
    const auto& ready = cycles.at("i_hist_req_ready");
    const auto& response = cycles.at("i_hist_resp_valid");
    std::map<std::size_t, int> latencies;  // how many reads took each
    std::size_t reads = 0;
    for (std::size_t c = call.start; c < call.done; ++c) {
        if (valid[c] != "1" || ready[c] != "1" || write[c] == "1") continue;
        ++reads;
        // The circuit waits for each read's response before its next request.
        std::size_t after = 1;
        while (c + after < call.done && response[c + after] != "1") ++after;
        ++latencies[after];
    }
    EXPECT_EQ(reads, 1000u);
    std::map<std::size_t, int> seen;
    for (const auto& [latency, count] : latencies) seen[latency] = count > 0;
    EXPECT_EQ(seen, (std::map<std::size_t, int>{{2, 1}, {3, 1}, {4, 1}, {5, 1}}));
}

TEST_F(Ports, TheSummaryAndTheRerunCommandSayTheTimingOfEveryPortAndOfThoseGivenTheirOwn) {
    const std::vector<std::string> timing = {"--stall", "hist=0", "--stall", "0.3", "--burst", "3"};
    std::vector<std::string> argv = {STREAMED_HISTOGRAM, "--output", (*work_ / "summary").string()};
    argv.insert(argv.end(), timing.begin(), timing.end());
    const run_result passed = run(argv, in(*work_));
    EXPECT_EQ(passed.exit_code, 0) << passed.out << passed.err;
    EXPECT_NE(passed.out.find(", read latency 1, stall 0.3 in bursts of 3 cycles, latency 1 to 4 (hist: no stalls, "
                              "latency 1 to 4); "),
              std::string::npos)
        << passed.out;

    // A call that cannot end within 50 cycles: its rerun command runs with the same timing.
    argv.insert(argv.end(), {"--cycle-limit", "50", "--no-shrink"});
    const run_result hung = run(argv, in(*work_));
    EXPECT_EQ(hung.exit_code, 1) << hung.out << hung.err;
    EXPECT_NE(hung.out.find(" --seed 1 --stall 0.3 --burst 3..3 --latency 1..4 --stall hist=0 --burst hist=3..3 "
                            "--latency hist=1..4"),
              std::string::npos)
        << hung.out;
}

struct refused_option {
    const char* name;
    const char* harness;
    std::vector<std::string> args;
    std::string message;  // what the harness says on stderr
};

void PrintTo(const refused_option& c, std::ostream* os) {
    *os << c.name;
}

class RefusedTiming : public testing::TestWithParam<refused_option> {};

TEST_P(RefusedTiming, IsABadCommandLineNamingTheOption) {
    const refused_option& c = GetParam();
    std::vector<std::string> argv = {c.harness};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const run_result r = run(argv);
    EXPECT_EQ(r.exit_code, TROUBLE) << r.out;
    const std::string program = fs::path(c.harness).filename().string();
    EXPECT_EQ(r.err, program + ": " + c.message + " (see '" + program + " --help')\n");
}

INSTANTIATE_TEST_SUITE_P(
    Harnesses, RefusedTiming,
    testing::Values(
        refused_option{"stall_of_one", STREAMED_HISTOGRAM, {"--stall", "1"},
                       "--stall: expected a chance from 0 to 0.95, not '1'"},
        refused_option{"stall_of_no_number", STREAMED_HISTOGRAM, {"--stall", "hist=often"},
                       "--stall: expected a chance from 0 to 0.95, not 'often'"},
        refused_option{"burst_backwards", STREAMED_HISTOGRAM, {"--burst", "4..2"},
                       "--burst: expected MIN..MAX or N cycles from 1 to 1000, not '4..2'"},
        refused_option{"latency_of_zero", STREAMED_HISTOGRAM, {"--latency", "0..3"},
                       "--latency: expected MIN..MAX or N cycles from 1 to 64, not '0..3'"},
        refused_option{"latency_of_a_stream", STREAMED_HISTOGRAM, {"--latency", "feature=2"},
                       "--latency: 'feature=2': feature is no request port of the circuit"},
        refused_option{"stall_of_a_scalar", STREAMED_HISTOGRAM, {"--stall", "n=0.5"},
                       "--stall: 'n=0.5': n is no request or stream port of the circuit"},
        refused_option{"stall_of_a_memory", STREAMED_HISTOGRAM_WEIGHT_MEMORY, {"--stall", "weight=0.5"},
                       "--stall: 'weight=0.5': weight is no request or stream port of the circuit"},
        refused_option{"latency_without_requests", COSIM, {"--latency", "2"},
                       "--latency: the circuit has no request or stream port (its arrays are memories)"},
        refused_option{"stall_of_memories", COSIM, {"--stall", "0.1"},
                       "--stall: the circuit has no request or stream port (its arrays are memories)"}),
    printed_name{});

}  // namespace
