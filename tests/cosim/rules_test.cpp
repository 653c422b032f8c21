// The rules of the kernel interface, each broken by a misbehaving circuit (misbehaving.sv for the
// memory ports and start/done, misbehaving_handshakes.sv for request and stream ports; one build
// each, the fault chosen with +fault=K): each broken rule stops the run with its name, and with
// that rule waived the same circuit comes out equal.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The rules' names as rules.def lists them, read from the file.
std::vector<std::string> listed_rules() {
    std::ifstream in(RULES_DEF);
    std::vector<std::string> names;
    const std::regex rule("^PROTOCOL_RULE\\(([a-z_0-9]+),");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, rule)) names.push_back(m[1].str());
    }
    return names;
}

// A recording of one call of a kernel's stimulus class under root; returns root/work.
fs::path record_one(const fs::path& root, const char* kernel, const char* stimulus) {
    const fs::path work = make_run_layout(root);
    const run_result r = run({RECORD_STIMULI, "--kernel", kernel, stimulus, "1"}, in(work));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return work;
}

struct rule_case {
    const char* name;
    const char* harness;
    const char* kernel;
    const char* stimulus;
    const char* fault;
    const char* rule;
    std::string broken;  // the failure line from the item on
};

void PrintTo(const rule_case& c, std::ostream* os) {
    *os << c.name;
}

class EachRule : public testing::TestWithParam<rule_case> {};

// The handshake faults need the harness to stall (its default timing does) and a read's
// response to take two cycles or more (so that done can come before it).
TEST_P(EachRule, CaughtByNameAndPassingWhenWaived) {
    const rule_case& c = GetParam();
    temp_dir dir;
    const fs::path work = record_one(dir.path(), c.kernel, c.stimulus);
    const bool handshakes = std::string(c.harness) == MISBEHAVING_HANDSHAKES;
    const auto with_timing = [&](std::vector<std::string> args) {
        if (handshakes) args.insert(args.end(), {"--latency", "2..4"});
        return args;
    };
    const run_result caught = run(with_timing({c.harness, c.fault, "--no-shrink"}), in(work));
    EXPECT_EQ(caught.exit_code, 1) << caught.out << caught.err;
    EXPECT_TRUE(contains(caught.out, "transaction 0, " + c.broken + "\n")) << caught.out;
    EXPECT_TRUE(contains(caught.out, "stopped at transaction 0: the circuit broke the kernel interface (seed 1)"))
        << caught.out;

    const run_result waived =
        run(with_timing({c.harness, c.fault, "--waive", c.rule, "--report", "../page.html"}), in(work));
    EXPECT_EQ(waived.exit_code, 0) << waived.out << waived.err;
    EXPECT_TRUE(contains(waived.out, "equal to ../C_OUT\n")) << waived.out;
    // The page lists the run's waiver and the circuit's own (misbehaving_handshakes waives
    // done_once), in rules.def's order.
    std::string listed;
    for (const std::string& rule : listed_rules()) {
        if (rule == c.rule || (handshakes && rule == "done_once")) listed += (listed.empty() ? "" : ", ") + rule;
    }
    EXPECT_TRUE(contains(read_file(dir / "page.html"), "<tr><th>rules waived</th><td>" + listed + "</td></tr>"))
        << listed;
}

const rule_case RULE_CASES[] = {
        rule_case{"quiet_while_idle", MISBEHAVING, "histogram", "single", "+fault=3", "quiet_while_idle",
                  "sample 0, cycle 8 (seed 1): protocol rule quiet_while_idle: hist: memory traffic after done"},
        rule_case{"quiet_at_done", MISBEHAVING, "histogram", "single", "+fault=13", "quiet_at_done",
                  "sample 0, cycle 12 (seed 1): protocol rule quiet_at_done: feature: memory traffic in the cycle "
                  "of done"},
        rule_case{"read_only", MISBEHAVING, "histogram", "single", "+fault=14", "read_only",
                  "sample 0, cycle 11 (seed 1): protocol rule read_only: weight: write on a read-only port"},
        rule_case{"address_in_range", MISBEHAVING, "histogram", "single", "+fault=15", "address_in_range",
                  "sample 0, cycle 7 (seed 1): protocol rule address_in_range: feature: address 1000 outside 0 to "
                  "999 while its read is enabled"},
        rule_case{"done_once_twice", MISBEHAVING, "histogram", "single", "+fault=1", "done_once",
                  "sample 0, cycle 8 (seed 1): protocol rule done_once: done: done twice (high for more than one "
                  "cycle, or again)"},
        rule_case{"done_once_without_start", MISBEHAVING, "histogram", "single", "+fault=2", "done_once",
                  "before its first sample, cycle 1 (seed 1): protocol rule done_once: done: done without a "
                  "start"},
        rule_case{"valid_held_output_stream", MISBEHAVING_HANDSHAKES, "spmv", "diagonal", "+fault=1", "valid_held",
                  "non-zero 2, cycle 47 (seed 1): protocol rule valid_held: out: element 2 withdrawn before it was "
                  "taken"},
        rule_case{"valid_held_request", MISBEHAVING_HANDSHAKES, "spmv", "diagonal", "+fault=2", "valid_held",
                  "non-zero 0, cycle 18 (seed 1): protocol rule valid_held: vec: request withdrawn before it was "
                  "taken"},
        rule_case{"payload_stable_output_stream", MISBEHAVING_HANDSHAKES, "spmv", "diagonal", "+fault=3",
                  "payload_stable",
                  "non-zero 2, cycle 47 (seed 1): protocol rule payload_stable: out: element 2's data changed while "
                  "it waited"},
        rule_case{"payload_stable_request", MISBEHAVING_HANDSHAKES, "spmv", "diagonal", "+fault=4",
                  "payload_stable",
                  "non-zero 0, cycle 18 (seed 1): protocol rule payload_stable: vec: request's address changed from "
                  "0 to 1 while it waited"},
        rule_case{"request_answered", MISBEHAVING_HANDSHAKES, "spmv", "diagonal", "+fault=5", "request_answered",
                  "non-zero 1665, cycle 7787 (seed 1): protocol rule request_answered: vec: done with 1 read taken "
                  "and not yet answered"},
        rule_case{"stream_complete", MISBEHAVING_HANDSHAKES, "spmv", "diagonal", "+fault=6", "stream_complete",
                  "non-zero 493, cycle 5884 (seed 1): protocol rule stream_complete: val: done with 494 of its 1666 "
                  "elements taken"},
        rule_case{"stream_within_length", MISBEHAVING_HANDSHAKES, "spmv", "diagonal", "+fault=7",
                  "stream_within_length",
                  "non-zero 1665, cycle 7786 (seed 1): protocol rule stream_within_length: out: valid after the "
                  "stream's last element (all 494 taken)"},
        rule_case{"address_in_range_request", MISBEHAVING_HANDSHAKES, "spmv", "diagonal", "+fault=8",
                  "address_in_range",
                  "non-zero 1665, cycle 7786 (seed 1): protocol rule address_in_range: vec: address 494 outside 0 "
                  "to 493 while its request is valid"},
        rule_case{"valid_independent_of_ready_output_stream", MISBEHAVING_HANDSHAKES, "spmv", "diagonal",
                  "+fault=9", "valid_independent_of_ready",
                  "non-zero 0, cycle 22 (seed 1): protocol rule valid_independent_of_ready: out: valid high with "
                  "ready high, low with ready low in the same cycle"},
        rule_case{"valid_independent_of_ready_request", MISBEHAVING_HANDSHAKES, "spmv", "diagonal", "+fault=10",
                  "valid_independent_of_ready",
                  "non-zero 0, cycle 17 (seed 1): protocol rule valid_independent_of_ready: vec: valid low with "
                  "ready low, high with ready high in the same cycle"}};

INSTANTIATE_TEST_SUITE_P(Rules, EachRule, testing::ValuesIn(RULE_CASES),
                         [](const testing::TestParamInfo<rule_case>& info) { return std::string(info.param.name); });

// Every rule that rules.def lists has a misbehaving circuit above.
TEST(RuleCases, CoverEveryRule) {
    const std::vector<std::string> rules = listed_rules();
    EXPECT_GT(rules.size(), 10u);
    for (const std::string& rule : rules) {
        EXPECT_TRUE(std::any_of(std::begin(RULE_CASES), std::end(RULE_CASES),
                                [&](const rule_case& c) { return rule == c.rule; }))
            << rule;
    }
}

// A waiver leaves the other rules checked; the rerun command of what still breaks one carries
// the waivers (as given, comma-separated or not), so that it runs as the run did.
TEST(Waivers, LeaveTheOtherRulesCheckedAndGoIntoTheRerunCommand) {
    temp_dir dir;
    const fs::path work = record_calls(RECORD_STIMULI, dir.path(), "single", 1);
    const run_result r =
        run({MISBEHAVING, "+fault=13", "--waive", "done_once,read_only", "--waive", "done_once"}, in(work));
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "protocol rule quiet_at_done: feature: ")) << r.out;
    EXPECT_TRUE(contains(r.out, " --seed 1 --waive read_only --waive done_once +fault=13\n")) << r.out;
}

// A circuit built with WAIVE (misbehaving_handshakes: done_once) leaves that rule unchecked in
// every run, says so in its help, and its rerun commands need not repeat it.
TEST(Waivers, ACircuitsOwnWaiverHoldsInEveryRun) {
    temp_dir dir;
    const fs::path work = record_one(dir.path(), "spmv", "diagonal");
    const run_result twice = run({MISBEHAVING_HANDSHAKES, "+fault=11"}, in(work));
    EXPECT_EQ(twice.exit_code, 0) << twice.out << twice.err;
    EXPECT_TRUE(contains(run({MISBEHAVING_HANDSHAKES, "--help"}).out, "the circuit's WAIVE rules (done_once)"));
    const run_result r = run({MISBEHAVING_HANDSHAKES, "+fault=1", "--waive", "done_once", "--no-shrink"}, in(work));
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "protocol rule valid_held: out: ")) << r.out;
    EXPECT_TRUE(contains(r.out, " +fault=1\n")) << r.out;  // the rerun command
    EXPECT_FALSE(contains(r.out, "--waive")) << r.out;
}

// A name of no rule, or none, is a usage error (2) that lists every rule, as rules.def does.
TEST(Waivers, ANameOfNoRuleIsRefusedWithTheRules) {
    temp_dir dir;
    const fs::path work = record_calls(RECORD_STIMULI, dir.path(), "single", 1);
    std::string rules;
    for (const std::string& rule : listed_rules()) rules += (rules.empty() ? "" : ", ") + rule;
    rules = " (the rules: " + rules + ")\n";
    for (const auto& [value, message] : std::vector<std::pair<std::string, std::string>>{
             {"done_twice", "no rule of the interface is named 'done_twice'"},
             {"quiet_at_done,nothing", "no rule of the interface is named 'nothing'"},
             {"", "expected the name of a rule of the interface, not ''"},
             {", ", "expected the name of a rule of the interface, not ', '"}}) {
        const run_result r = run({MISBEHAVING, "--waive", value}, in(work));
        EXPECT_EQ(r.exit_code, 2) << value << "\n" << r.out;
        EXPECT_EQ(r.err, "misbehaving: --waive: " + message + rules);
    }
}

}  // namespace
