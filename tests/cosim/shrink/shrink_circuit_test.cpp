// The harness's acceptance rule for shrinking a call that broke a rule of the kernel interface,
// run as the harness runs a candidate (run_after) against a model in place of the circuit: the
// model names the rule that each call breaks, so the test knows which messages the rule compares.
// And the stalls of a failing call shrunk to those it needs, the model asking the schedule of a
// request port as the cycle loop does.

#include "cosim/shrink/shrink_circuit.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kernels/histogram/compute.h"

// What a harness build defines beside the harness (here and make_circuit, make_simulation below),
// for a histogram "circuit" that is the model.
const char* const CIRCUIT_KERNEL = "histogram";
const int CIRCUIT_READ_LATENCY = 1;
const char* const CIRCUIT_WAIVED = "";

namespace {

// The rule that the modelled circuit breaks on a call; none when it computes the kernel.
std::function<std::optional<call_failure>(const kernel_call&)> model;

class no_circuit final : public circuit {
public:
    const circuit_outputs& settle(const circuit_inputs&) override { return outputs_; }
    const circuit_outputs& outputs() const override { return outputs_; }
    const circuit_outputs& probe(const circuit_inputs&) override { return outputs_; }
    bool edge() override { return false; }
    void set_tracing(bool) override {}
    std::optional<std::string> assertion_failure() const override { return std::nullopt; }

private:
    circuit_outputs outputs_;
};

// When set, the model instead asks the schedule of a port "hist" (setup's, else the seeded one)
// about cycles 0 to 19 and reads 0 to 4 of each call, and breaks the rule that this names given
// the cycles it stalled and the reads' latencies.
std::function<std::optional<call_failure>(const kernel_call&, const std::vector<bool>&, const std::vector<int>&)>
    timed_model;

class model_simulation final : public kernel_simulation {
public:
    explicit model_simulation(const circuit_setup& setup)
        : schedule_(setup.schedules ? setup.schedules(setup.seed, "hist", setup.timing.of("hist"))
                                    : std::make_unique<random_schedule>(setup.seed, "hist", setup.timing.of("hist"))) {}

    void run(const kernel_call& call, call_result& out) override {
        out.outputs = expected_outputs(call);
        if (!timed_model) {
            out.failure = model(call);
            return;
        }
        schedule_->begin_call(call.number);
        std::vector<bool> stalled;
        std::vector<int> latencies;
        for (std::uint64_t c = 0; c < 20; ++c) stalled.push_back(schedule_->stall(c));
        for (std::uint64_t r = 0; r < 5; ++r) latencies.push_back(schedule_->latency(r));
        out.failure = timed_model(call, stalled, latencies);
    }
    write_cycles last_writes() const override { return {}; }

private:
    std::unique_ptr<port_schedule> schedule_;
};

}  // namespace

std::unique_ptr<circuit> make_circuit(const circuit_setup&) {
    return std::make_unique<no_circuit>();
}

std::unique_ptr<kernel_simulation> make_simulation(circuit&, const kernel_terms&, int, std::uint64_t,
                                                   const circuit_setup& setup) {
    return std::make_unique<model_simulation>(setup);
}

namespace {

using kind = call_failure::kind;

// The rule that the call being shrunk broke, and the one a candidate breaks: the candidate fails
// in the same way exactly when the two differ at most in their numbers (an address, a count, a
// line), whatever the numbers' digits.
struct rule_case {
    const char* name;
    call_failure original;
    std::optional<call_failure> candidate;  // none: the candidate gives the kernel's outputs
    bool same;
};

void PrintTo(const rule_case& c, std::ostream* os) {
    *os << c.name;
}

const std::string WRITE_OUTSIDE = " outside 0 to 999 while its write is enabled";

const rule_case RULES[] = {
    {"another_address",
     {kind::protocol, "hist", "address 1000" + WRITE_OUTSIDE, 1003, 999},
     call_failure{kind::protocol, "hist", "address 1017" + WRITE_OUTSIDE, 21, 3},
     true},
    {"an_address_of_more_digits",
     {kind::protocol, "hist", "address 1000" + WRITE_OUTSIDE, 1003, 999},
     call_failure{kind::protocol, "hist", "address 65535" + WRITE_OUTSIDE, 5, 0},
     true},
    {"an_address_of_fewer_digits",
     {kind::protocol, "feature", "address 1000 outside 0 to 999 while its read is enabled", 1003, 999},
     call_failure{kind::protocol, "feature", "address 1 outside 0 to 999 while its read is enabled", 4, 0},
     true},
    {"another_count",
     {kind::assertion, "", "core.sv:40: Assertion failed in TOP.core: 12 writes pending", 90, 70},
     call_failure{kind::assertion, "", "core.sv:40: Assertion failed in TOP.core: 3 writes pending", 9, 1},
     true},
    {"another_port",
     {kind::protocol, "hist", "address 1000" + WRITE_OUTSIDE, 1003, 999},
     call_failure{kind::protocol, "weight", "address 1000" + WRITE_OUTSIDE, 1003, 999},
     false},
    {"other_words",
     {kind::protocol, "hist", "address 1000" + WRITE_OUTSIDE, 1003, 999},
     call_failure{kind::protocol, "hist", "address 1000 outside 0 to 999 while its read is enabled", 1003,
                  999},
     false},
    {"another_kind",
     {kind::protocol, "done", "done twice (high for more than one cycle, or again)", 8, 1},
     call_failure{kind::hang, "", "no done within 5000 cycles of the start (--cycle-limit)", 5004, 999},
     false},
    {"no_rule_broken",
     {kind::protocol, "hist", "address 1000" + WRITE_OUTSIDE, 1003, 999},
     std::nullopt,
     false},
};

class SameRule : public testing::TestWithParam<rule_case> {};

TEST_P(SameRule, WhenTheMessagesDifferOnlyInTheirNumbers) {
    const rule_case& c = GetParam();
    kernel_call original(histogram_declaration()), candidate(histogram_declaration());
    original.number = 0;
    candidate.number = 1;
    model = [&c](const kernel_call& call) { return call.number == 0 ? c.original : c.candidate; };
    const auto run = [](const kernel_call& call) { return run_after({}, call, {}, 5000); };
    const std::optional<call_run> broken = run(original);
    ASSERT_TRUE(broken);
    const failure_mode mode = failure_of(original, *broken);
    ASSERT_FALSE(mode.broken_rule.empty());
    EXPECT_EQ(fails_in_mode(mode, run)(candidate), c.same);
    EXPECT_TRUE(fails_in_mode(mode, run)(original));
}

INSTANTIATE_TEST_SUITE_P(Shrink, SameRule, testing::ValuesIn(RULES),
                         [](const auto& info) { return std::string(info.param.name); });

// A call that breaks a rule with the stalls that it had in the run, of which the rule needs some:
// the repro plan keeps those alone (the other stalls out, the other reads at the smallest
// latency, 1) and says so.
struct stalls_case {
    const char* name;
    std::function<bool(const std::vector<bool>&, const std::vector<int>&)> fails;
    port_stalls kept;
    const char* note;
};
void PrintTo(const stalls_case& c, std::ostream* os) {
    *os << c.name;
}

class ShrinkStalls : public testing::TestWithParam<stalls_case> {};

TEST_P(ShrinkStalls, KeepsTheStallsAndLateReadsThatTheFailureNeeds) {
    const stalls_case& c = GetParam();
    const call_failure broken{kind::protocol, "hist", "request dropped", 7, 0};
    timed_model = [&](const kernel_call&, const std::vector<bool>& stalled, const std::vector<int>& latencies) {
        return c.fails(stalled, latencies) ? std::optional<call_failure>(broken) : std::nullopt;
    };
    kernel_call call(histogram_declaration());
    call.number = 4;
    call.values["n"][0] = 3;
    repro_search search;
    search.mode = {{}, broken_rule(broken)};
    search.stalls = call_stalls{4, {{"hist", {1, 2, 5, 9, 25}, {1, 4, 3, 2, 1, 6}}}};
    const repro_plan plan = plan_repro(call, [] { return std::vector<kernel_call>{}; }, search, {}, 5000);
    timed_model = nullptr;
    ASSERT_TRUE(plan.stalls);
    EXPECT_EQ(*plan.stalls, (call_stalls{4, {c.kept}}));
    EXPECT_EQ(plan.notes.back(), c.note);
}

INSTANTIATE_TEST_SUITE_P(
    Shrink, ShrinkStalls,
    testing::Values(
        // Cycle 25 and read 5, which the call never meets, are not counted.
        stalls_case{"a_stall_and_a_late_read",
                    [](const auto& s, const auto& l) { return s[5] && l[2] >= 3; },
                    {"hist", {5}, {1, 1, 3, 1, 1}},
                    "transaction 4 needs 1 of its 4 stalls and 1 of its 3 late reads: hist in cycle 5 and hist's read "
                    "2 at 3 cycles"},
        stalls_case{"one_stall", [](const auto& s, const auto&) { return s[9]; }, {"hist", {9}, {1, 1, 1, 1, 1}},
                    "transaction 4 needs 1 of its 4 stalls and 0 of its 3 late reads: hist in cycle 9"},
        stalls_case{"two_stalls_in_a_row", [](const auto& s, const auto&) { return s[1] && s[2]; },
                    {"hist", {1, 2}, {1, 1, 1, 1, 1}},
                    "transaction 4 needs 2 of its 4 stalls and 0 of its 3 late reads: hist in cycles 1-2"},
        stalls_case{"none", [](const auto&, const auto&) { return true; }, {"hist", {}, {1, 1, 1, 1, 1}},
                    "transaction 4 fails without the harness's stalls: its 4 stalls and 3 late reads taken out"}),
    [](const auto& info) { return std::string(info.param.name); });

// A stimulus that fails with fewer samples only once a stall is gone: the stimulus shrinks under
// every stall (to n = 3), the stalls then (cycle 9 goes), the stimulus again under those left.
TEST(ShrinkStalls, StimulusShrunkAgainUnderTheStallsLeft) {
    const call_failure broken{kind::protocol, "hist", "request dropped", 7, 0};
    timed_model = [&](const kernel_call& call, const std::vector<bool>& stalled, const std::vector<int>&) {
        const bool fails = stalled[5] && (call.values["n"][0] >= 3 || !stalled[9]);
        return fails ? std::optional<call_failure>(broken) : std::nullopt;
    };
    kernel_call call(histogram_declaration());
    call.number = 4;
    call.values["n"][0] = 8;
    repro_search search;
    search.mode = {{}, broken_rule(broken)};
    search.stalls = call_stalls{4, {{"hist", {5, 9}, {}}}};
    const repro_plan plan = plan_repro(call, [] { return std::vector<kernel_call>{}; }, search, {}, 5000);
    timed_model = nullptr;
    ASSERT_TRUE(plan.stalls);
    EXPECT_EQ(*plan.stalls, (call_stalls{4, {{"hist", {5}, {1, 1, 1, 1, 1}}}}));
    EXPECT_LT(plan.call.values["n"][0], 3);
    ASSERT_GE(plan.notes.size(), 2u);
    EXPECT_EQ(plan.notes.back(), "transaction 4 needs 1 of its 2 stalls: hist in cycle 5");
    EXPECT_EQ(plan.notes[plan.notes.size() - 2].rfind("shrunk transaction 4 from n = 8 to n = ", 0), 0u)
        << plan.notes[plan.notes.size() - 2];
}

}  // namespace
