#pragma once
// The timing of the harness's side of each request and stream port: the cycles in which it
// stalls (holds a request port's or an output stream's ready low, an input stream's valid low)
// and the latency of each read of a request port. The cycle loop asks each port's schedule
// (port_schedule) once per cycle of a call, "stall this cycle?", and once per read, "its
// latency?"; by default the answers are drawn at random (random_schedule), each port's from the
// seed and the port's name alone, so that another port added or taken away leaves its schedule as
// it was, and each call's from its number, so that a call stalls alike after any calls or none.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The longest stall burst and the longest read latency that a port may be given, in cycles.
inline constexpr int MAX_BURST = 1000;
inline constexpr int MAX_REQUEST_LATENCY = 64;
// The most reads that a request port holds in flight; its ready is low while it holds as many.
inline constexpr std::size_t MAX_READS_IN_FLIGHT = 64;

// The random timing of one port (--stall, --burst, --latency).
struct port_timing {
    double stall = 0;       // the chance, in each cycle outside a stall, that a stall starts (0 to 0.95)
    int burst_min = 1;      // a stall's length in cycles, drawn from burst_min to burst_max
    int burst_max = 1;
    int latency_min = 1;    // a request port's read latency in cycles, drawn from latency_min to
    int latency_max = 1;    // latency_max for each read (1: the response in the cycle after the request)

    bool operator==(const port_timing&) const = default;
};

// The timing of a run's ports: one for every port, and a port's own where it is given one.
struct run_timing {
    port_timing all;
    std::vector<std::pair<std::string, port_timing>> ports;  // by the array's name

    // The timing of the port of that name.
    const port_timing& of(std::string_view port) const;
};

// One port's timing as the cycle loop asks it during a call. Its cycles are counted from the
// call's start (the start cycle is 0) and its reads from the call's first one (0); within a
// call the loop asks stall() once for each cycle in order, from the start cycle to the cycle of
// done, and latency() once for each read that the port accepts, in order. A schedule that records
// or replays the answers stands in for the random one through circuit_setup::schedules.
class port_schedule {
public:
    virtual ~port_schedule() = default;

    // Starts the call numbered `call` (kernel_call::number): its cycles and reads from 0.
    virtual void begin_call(std::int32_t call) = 0;
    // Whether the harness stalls the port in cycle `cycle` of the call.
    virtual bool stall(std::uint64_t cycle) = 0;
    // The latency in cycles (1 to MAX_REQUEST_LATENCY) of read number `read` of the call: its
    // response comes that many cycles after the cycle that the request was taken in, or in the
    // cycle after the response before it, whichever is later (responses come in order).
    virtual int latency(std::uint64_t read) = 0;
};

// A port's schedule drawn from seed, the port's name and timing: in each cycle outside a stall a
// stall starts with the chance timing.stall, lasting burst_min to burst_max cycles (that cycle
// among them), and each read's latency is drawn from latency_min to latency_max; the stalls and
// the latencies are drawn apart, each from the call's number and the cycle's or the read's.
class random_schedule final : public port_schedule {
public:
    random_schedule(std::uint32_t seed, std::string_view port, const port_timing& timing);

    void begin_call(std::int32_t call) override;
    bool stall(std::uint64_t cycle) override;
    int latency(std::uint64_t read) override;

private:
    std::uint64_t port_key_;
    port_timing timing_;
    std::uint64_t threshold_;        // a cycle's draw below it starts a stall
    std::uint64_t call_key_ = 0;
    std::uint64_t next_cycle_ = 0;   // the cycle whose answer comes next
    std::uint64_t stalled_until_ = 0;  // the cycles before it are a stall's
};

// Makes the schedule of the port of that name with its timing: what circuit_setup::schedules
// holds in place of random_schedule's (a function object, so that it can carry a list of stalls
// to replay and where to write the answers down: stall_list.h).
using schedule_maker = std::function<std::unique_ptr<port_schedule>(std::uint32_t seed, std::string_view port,
                                                                    const port_timing& timing)>;

// "stall 0.25 in bursts of 1 to 4 cycles, latency 1 to 4": a timing as the harness's summary
// says it, the latency left out without request ports (requests false), "no stalls" for none.
std::string timing_text(const port_timing& timing, bool requests);

// The command-line words of a timing ("--stall", "0.25", "--burst", "1..4", "--latency", "1..4"),
// each value prefixed by "PORT=" for a port's own; the latency left out without request ports.
std::vector<std::string> timing_words(const port_timing& timing, bool requests, std::string_view port = {});
