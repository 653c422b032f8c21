#pragma once
// The harness's stalls written down: for a call, the cycles in which its schedule stalled each
// request and stream port and the latency of each read, as a port_schedule answered them. A run
// writes down the stalls of the call that fails first, its repro set holds them (stalls.txt), and
// a rerun replays them (--stalls) exactly, so that a failure that needs a stall fails again; the
// list is plain data, so that shrinking can take stalls out of it one by one.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cosim/simulate/schedule.h"

// One port's timing in one call.
struct port_stalls {
    std::string port;                   // the array's name
    std::vector<std::uint64_t> cycles;  // the call's cycles (the start cycle is 0) in which it stalled, increasing
    std::vector<int> latencies;         // each read's latency in cycles, in the order of the reads

    bool operator==(const port_stalls&) const = default;
};

// The timing of one call: its number and its ports' stalls (a port not named stalls nowhere and
// answers each read at the smallest latency).
struct call_stalls {
    std::int32_t call = 0;
    std::vector<port_stalls> ports;

    // The port of that name, or nullptr.
    const port_stalls* of(std::string_view port) const;
    // The stall cycles over every port.
    std::size_t stall_count() const;
    bool operator==(const call_stalls&) const = default;
};

// The calls whose timing is written down, each by its number; the calls not listed are timed by
// the schedule that the list stands in for (the seeded one).
struct stall_list {
    std::vector<call_stalls> calls;

    // The call of that number, or nullptr.
    const call_stalls* of(std::int32_t call) const;
    bool operator==(const stall_list&) const = default;
};

// The text of list as the file holds it: a comment, then for each call a line "call 3" and a line
// per port that stalled or read, "call 3 val stalls 4 7-9" (runs of cycles as FIRST-LAST) and
// "call 3 vec latencies 1 1 3 2".
std::string stall_list_text(const stall_list& list);

// The list that text (the file at path, for messages) holds. Throws a malformed failure naming
// the line that is not as stall_list_text() writes them.
stall_list parse_stall_list(const std::string& text, const std::string& path);

// The list in the file at path. Throws a failure when it cannot be read or is malformed.
stall_list read_stall_list(const std::string& path);

// Where the schedules made by recording_schedules() write: each port's answers in the call that
// it began last. Lives as long as the simulation whose schedules write into it.
class schedule_trace {
public:
    // The stalls of the last call begun, every port that stalled or read named, in the order in
    // which their schedules were made.
    call_stalls last() const;
    // The cycles of the last call begun that a schedule was asked about: from its start to the
    // last one asked (its done, or the cycle in which it broke a rule).
    std::uint64_t cycles() const;

    // For the schedules: the position of the port's entry, made on its first use.
    std::size_t port(std::string_view name);
    // For the schedules: the entry at that position.
    port_stalls& entry(std::size_t port) { return ports_[port]; }
    // For the schedules: a call of that number begins on a port (its entry emptied).
    void begin(std::size_t port, std::int32_t call);
    // For the schedules: the port asked about cycle `cycle` of the call.
    void asked(std::size_t port, std::uint64_t cycle) { asked_[port] = std::max(asked_[port], cycle + 1); }

private:
    std::int32_t call_ = 0;
    std::vector<port_stalls> ports_;
    std::vector<std::uint64_t> asked_;  // as ports_: the cycles of the call asked about

};

// Makes each port's schedule: for a call that list names, its answers as listed (and no stall,
// and each read beyond the list at the port's smallest latency); for any other, the answers of
// the schedule that `otherwise` makes (random_schedule's when it is empty). With a trace, every
// answer given is written down in it.
schedule_maker listed_schedules(std::shared_ptr<const stall_list> list, schedule_maker otherwise = {},
                                std::shared_ptr<schedule_trace> trace = nullptr);

// Makes the schedule that `inner` makes (random_schedule's when it is empty), each answer of
// which is written down in trace.
schedule_maker recording_schedules(std::shared_ptr<schedule_trace> trace, schedule_maker inner = {});
