// The harness's stalls written down: the file of a repro set byte for byte and read back, its
// malformed lines refused by line, and the schedules that replay a list and write answers down.

#include "cosim/simulate/stall_list.h"

#include <gtest/gtest.h>

#include "recording/failure.h"

namespace {

const stall_list LIST = {{{7, {{"val", {0, 4, 5, 6, 9}, {}}, {"vec", {2}, {1, 3, 1}}}}, {12, {}}}};

constexpr const char* TEXT =
    "# The harness's stalls, for each call listed by its number: the cycles from its start (0) in\n"
    "# which it stalled each port (held its ready or valid low), and each read's latency in cycles.\n"
    "# A call listed stalls nowhere else; the calls not listed are timed by --seed and --stall,\n"
    "# --burst, --latency.\n"
    "call 7\n"
    "call 7 val stalls 0 4-6 9\n"
    "call 7 vec stalls 2\n"
    "call 7 vec latencies 1 3 1\n"
    "call 12\n";

TEST(StallList, WrittenAsSpelledOutAndReadBack) {
    EXPECT_EQ(stall_list_text(LIST), TEXT);
    EXPECT_EQ(parse_stall_list(TEXT, "stalls.txt"), LIST);
    // Ports' lines in any order, runs written out, blank lines.
    EXPECT_EQ(parse_stall_list("call 7\ncall 7 vec latencies 1 3 1\n\ncall 7 val stalls 0 4 5 6 9\n"
                               "call 7 vec stalls 2-2\ncall 12\n",
                               "stalls.txt")
                  .calls[1],
              LIST.calls[1]);
}

struct malformed_case {
    const char* name;
    const char* text;
    const char* message;  // the failure's text, from the line's number on
};
void PrintTo(const malformed_case& c, std::ostream* os) {
    *os << c.name;
}

class MalformedStallList : public testing::TestWithParam<malformed_case> {};

TEST_P(MalformedStallList, RefusedNamingItsLine) {
    const malformed_case& c = GetParam();
    try {
        parse_stall_list(c.text, "repro/stalls.txt");
        ADD_FAILURE() << "taken: " << c.text;
    } catch (const failure& f) {
        EXPECT_EQ(f.kind(), failure_kind::malformed);
        EXPECT_EQ(std::string(f.what()).substr(0, std::string(c.message).size()), c.message) << f.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, MalformedStallList,
    testing::Values(
        malformed_case{"not_a_call", "# x\nstall 3\n", "repro/stalls.txt:2: not a call's line: 'stall 3'"},
        malformed_case{"call_number_not_a_number", "call x\n", "repro/stalls.txt:1: not a call's line"},
        malformed_case{"port_before_its_call", "call 1\ncall 2 val stalls 3\n",
                       "repro/stalls.txt:2: a port's line before its call's"},
        malformed_case{"unknown_word", "call 1\ncall 1 val stall 3\n", "repro/stalls.txt:2: not a port's line"},
        malformed_case{"cycles_out_of_order", "call 1\ncall 1 val stalls 4 3\n",
                       "repro/stalls.txt:2: cycles in increasing order expected"},
        malformed_case{"run_backwards", "call 1\ncall 1 val stalls 5-3\n",
                       "repro/stalls.txt:2: cycles in increasing order expected"},
        malformed_case{"latency_zero", "call 1\ncall 1 vec latencies 1 0\n",
                       "repro/stalls.txt:2: a latency of 1 to 64 cycles expected"},
        malformed_case{"call_twice", "call 1\ncall 1\n", "repro/stalls.txt:2: call 1 listed twice"},
        malformed_case{"stalls_twice", "call 1\ncall 1 val stalls 1\ncall 1 val stalls 2\n",
                       "repro/stalls.txt:3: the port's stalls listed twice"}),
    [](const testing::TestParamInfo<malformed_case>& info) { return std::string(info.param.name); });

// A listed call answers as listed (no other stall, reads beyond the list at the smallest latency),
// any other as the seeded schedule does; the trace writes down what was answered in the last call.
TEST(ListedSchedule, ReplaysTheListedCallAndDrawsTheOthers) {
    const port_timing timing{0.5, 1, 3, 2, 6};
    const auto trace = std::make_shared<schedule_trace>();
    const schedule_maker maker = listed_schedules(std::make_shared<const stall_list>(LIST), {}, trace);
    const std::unique_ptr<port_schedule> vec = maker(9, "vec", timing);
    random_schedule seeded(9, "vec", timing);

    vec->begin_call(7);
    std::vector<std::uint64_t> stalled;
    for (std::uint64_t c = 0; c < 12; ++c) {
        if (vec->stall(c)) stalled.push_back(c);
    }
    EXPECT_EQ(stalled, std::vector<std::uint64_t>{2});
    EXPECT_EQ((std::vector<int>{vec->latency(0), vec->latency(1), vec->latency(2), vec->latency(3)}),
              (std::vector<int>{1, 3, 1, 2}));
    EXPECT_EQ(trace->last(), (call_stalls{7, {{"vec", {2}, {1, 3, 1, 2}}}}));
    EXPECT_EQ(trace->cycles(), 12u);

    vec->begin_call(8);
    seeded.begin_call(8);
    call_stalls drawn{8, {{"vec", {}, {}}}};
    for (std::uint64_t c = 0; c < 40; ++c) {
        const bool s = seeded.stall(c);
        EXPECT_EQ(vec->stall(c), s) << c;
        if (s) drawn.ports[0].cycles.push_back(c);
    }
    for (std::uint64_t r = 0; r < 5; ++r) {
        const int l = seeded.latency(r);
        EXPECT_EQ(vec->latency(r), l);
        drawn.ports[0].latencies.push_back(l);
    }
    EXPECT_FALSE(drawn.ports[0].cycles.empty());
    EXPECT_EQ(trace->last(), drawn);

    // A port that the listed call does not name stalls nowhere in it.
    const std::unique_ptr<port_schedule> out = maker(9, "out", timing);
    out->begin_call(12);
    for (std::uint64_t c = 0; c < 40; ++c) EXPECT_FALSE(out->stall(c));
    EXPECT_EQ(out->latency(0), 2);
}

}  // namespace
