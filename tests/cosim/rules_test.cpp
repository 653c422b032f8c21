// The rules of the kernel interface, one misbehaving circuit for each (misbehaving.sv, one build,
// its fault chosen with +fault=K): each broken rule stops the run with its name, and with that rule
// waived the same circuit comes out equal.

#include <gtest/gtest.h>

#include <filesystem>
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
std::string listed_rules() {
    std::ifstream in(RULES_DEF);
    std::string names;
    const std::regex rule("^PROTOCOL_RULE\\(([a-z_0-9]+),");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, rule)) names += (names.empty() ? "" : ", ") + m[1].str();
    }
    return names;
}

struct rule_case {
    const char* rule;
    const char* fault;
    std::string broken;  // the failure line from the cycle on
};

void PrintTo(const rule_case& c, std::ostream* os) {
    *os << c.rule << " " << c.fault;
}

class EachRule : public testing::TestWithParam<rule_case> {};

TEST_P(EachRule, CaughtByNameAndPassingWhenWaived) {
    const rule_case& c = GetParam();
    temp_dir dir;
    const fs::path work = record_calls(RECORD_STIMULI, dir.path(), "single", 2);
    const run_result caught = run({MISBEHAVING, c.fault, "--no-shrink"}, in(work));
    EXPECT_EQ(caught.exit_code, 1) << caught.out << caught.err;
    EXPECT_TRUE(contains(caught.out, "transaction 0, " + c.broken + "\n")) << caught.out;
    EXPECT_TRUE(contains(caught.out, "stopped at transaction 0: the circuit broke the kernel interface (seed 1)"))
        << caught.out;

    const run_result waived = run({MISBEHAVING, c.fault, "--waive", c.rule, "--report", "../page.html"}, in(work));
    EXPECT_EQ(waived.exit_code, 0) << waived.out << waived.err;
    EXPECT_TRUE(contains(waived.out, "equal to ../C_OUT\n")) << waived.out;
    EXPECT_TRUE(contains(read_file(dir / "page.html"),
                         "<tr><th>rules waived</th><td>" + std::string(c.rule) + "</td></tr>"));
}

INSTANTIATE_TEST_SUITE_P(
    Rules, EachRule,
    testing::Values(
        rule_case{"quiet_while_idle", "+fault=3",
                  "sample 0, cycle 8 (seed 1): protocol rule quiet_while_idle: hist: memory traffic after done"},
        rule_case{"quiet_at_done", "+fault=13",
                  "sample 0, cycle 12 (seed 1): protocol rule quiet_at_done: feature: memory traffic in the cycle "
                  "of done"},
        rule_case{"read_only", "+fault=14",
                  "sample 0, cycle 11 (seed 1): protocol rule read_only: weight: write on a read-only port"},
        rule_case{"address_in_range", "+fault=15",
                  "sample 0, cycle 7 (seed 1): protocol rule address_in_range: feature: address 1000 outside 0 to "
                  "999 while its read is enabled"},
        rule_case{"done_once", "+fault=1",
                  "sample 0, cycle 8 (seed 1): protocol rule done_once: done: done twice (high for more than one "
                  "cycle, or again)"},
        rule_case{"done_once", "+fault=2",
                  "before its first sample, cycle 1 (seed 1): protocol rule done_once: done: done without a "
                  "start"}),
    [](const testing::TestParamInfo<rule_case>& info) {
        return std::string(info.param.rule) + "_fault" + (info.param.fault + 7);
    });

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

// A name of no rule, or none, is a usage error (2) that lists every rule, as rules.def does.
TEST(Waivers, ANameOfNoRuleIsRefusedWithTheRules) {
    temp_dir dir;
    const fs::path work = record_calls(RECORD_STIMULI, dir.path(), "single", 1);
    const std::string rules = " (the rules: " + listed_rules() + ")\n";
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
