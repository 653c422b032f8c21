// The interface's rules on each kernel's memories, with the lengths and the read-only arrays that
// its declaration gives: the same rule names each memory by its port and its own last address.

#include "cosim/simulate/protocol.h"

#include <gtest/gtest.h>

#include <string>

#include "kernels/histogram/compute.h"
#include "kernels/spmv/spmv_compute.h"
#include "tests/support/test_support.h"

namespace {

struct rule_case {
    const char* name;
    const kernel_declaration& (*kernel)();
    const char* port;
    bool write;  // else a read
    std::uint32_t address;
    call_phase phase;
    std::string broken;  // "rule port: what", or "" for none
};
void PrintTo(const rule_case& c, std::ostream* os) {
    *os << c.name;
}

class MemoryRules : public testing::TestWithParam<rule_case> {};

TEST_P(MemoryRules, FollowTheDeclaredLengthsAndDirections) {
    const rule_case& c = GetParam();
    const kernel_declaration& kernel = c.kernel();
    const std::vector<memory_port> memories = memory_ports_of(kernel);
    circuit_outputs out;
    memory_request& r = out.memories[kernel.index_of(c.port)];
    (c.write ? r.write_en : r.read_en) = true;
    (c.write ? r.write_addr : r.read_addr) = c.address;
    const auto violation = check_cycle(out, c.phase, memories);
    EXPECT_EQ(violation ? std::string(rule_name(violation->rule)) + " " + violation->port + ": " + violation->what : "",
              c.broken);
    if (c.phase == call_phase::running) {
        EXPECT_EQ(quiet_running_cycle(out, c.phase, std::span<const memory_port>(memories)), c.broken.empty());
    }
    // Each cycle breaks one rule at most: with it waived, the cycle breaks none.
    if (violation) {
        rule_set waived;
        waived.add(violation->rule);
        EXPECT_EQ(check_cycle(out, c.phase, memories, waived).has_value(), false);
    }
}

constexpr auto running = call_phase::running;

INSTANTIATE_TEST_SUITE_P(
    Protocol, MemoryRules,
    testing::Values(
        rule_case{"spmv_vec_last", spmv_declaration, "vec", false, 493, running, ""},
        rule_case{"spmv_vec_past", spmv_declaration, "vec", false, 494, running,
                  "address_in_range vec: address 494 outside 0 to 493 while its read is enabled"},
        rule_case{"spmv_val_last", spmv_declaration, "val", false, 1665, running, ""},
        rule_case{"spmv_val_past", spmv_declaration, "val", false, 1666, running,
                  "address_in_range val: address 1666 outside 0 to 1665 while its read is enabled"},
        rule_case{"spmv_row_delimiters_last", spmv_declaration, "row_delimiters", false, 494, running, ""},
        rule_case{"spmv_row_delimiters_past", spmv_declaration, "row_delimiters", false, 495, running,
                  "address_in_range row_delimiters: address 495 outside 0 to 494 while its read is enabled"},
        rule_case{"spmv_out_write_last", spmv_declaration, "out", true, 493, running, ""},
        rule_case{"spmv_out_write_past", spmv_declaration, "out", true, 494, running,
                  "address_in_range out: address 494 outside 0 to 493 while its write is enabled"},
        rule_case{"spmv_cols_written", spmv_declaration, "cols", true, 0, running,
                  "read_only cols: write on a read-only port"},
        rule_case{"spmv_out_after_done", spmv_declaration, "out", false, 0, call_phase::after_done,
                  "quiet_while_idle out: memory traffic after done"},
        rule_case{"histogram_hist_write_last", histogram_declaration, "hist", true, 999, running, ""},
        rule_case{"histogram_hist_write_past", histogram_declaration, "hist", true, 1000, running,
                  "address_in_range hist: address 1000 outside 0 to 999 while its write is enabled"},
        rule_case{"histogram_weight_written", histogram_declaration, "weight", true, 3, running,
                  "read_only weight: write on a read-only port"}),
    printed_name{});

// A cycle that breaks two rules is reported on the first of rules.def's order; with that one
// waived, on the other: a waiver hides its own rule alone.
TEST(WaivedRules, HideTheirOwnRuleAndNoOther) {
    const kernel_declaration& kernel = histogram_declaration();
    const std::vector<memory_port> memories = memory_ports_of(kernel);
    circuit_outputs out;
    memory_request& weight = out.memories[kernel.index_of("weight")];
    weight.write_en = true;
    weight.write_addr = 1000;
    rule_set waived;
    const auto broken = [&] {
        const auto violation = check_cycle(out, call_phase::running, memories, waived);
        return violation ? std::string(rule_name(violation->rule)) + " " + violation->port : "";
    };
    EXPECT_EQ(broken(), "read_only weight");
    waived.add(protocol_rule::read_only);
    EXPECT_EQ(broken(), "address_in_range weight");
    waived.add(protocol_rule::address_in_range);
    EXPECT_EQ(broken(), "");
    out.done = true;  // the write now in the cycle of done, and done itself right
    EXPECT_EQ(broken(), "quiet_at_done weight");
}

}  // namespace
