/*
 * Replays and records the harness's stalls and read latencies through two wrappers around a
 * port_schedule. A stall_list is parsed from text or written back to it; listed_schedule answers
 * from one for the calls it lists and asks its inner schedule for the others. recording_schedule
 * passes answers through and keeps those of the latest call in a schedule_trace that the ports
 * share, from which last() makes an entry fit for a list. Each schedule has to be told of a call
 * by begin_call() before it is asked about that call's cycles and reads.
 */
#include "cosim/simulate/stall_list.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

#include "calls/text.h"
#include "recording/failure.h"

namespace {

constexpr const char* HEADER =
    "# The harness's stalls, for each call listed by its number: the cycles from its start (0) in\n"
    "# which it stalled each port (held its ready or valid low), and each read's latency in cycles.\n"
    "# A call listed stalls nowhere else; the calls not listed are timed by --seed and --stall,\n"
    "# --burst, --latency.\n";

// An empty maker stands for the random schedule, so callers may leave it unset.
std::unique_ptr<port_schedule> made(const schedule_maker& maker, std::uint32_t seed, std::string_view port,
                                    const port_timing& timing) {
    return maker ? maker(seed, port, timing) : std::make_unique<random_schedule>(seed, port, timing);
}

// Writes each answer of inner down in trace.
class recording_schedule final : public port_schedule {
public:
    // The entry is looked up through the member trace_, since the parameter has been moved from by
    // then. This relies on trace_ being declared before port_, as members are initialized in the
    // order of their declaration.
    recording_schedule(std::unique_ptr<port_schedule> inner, std::string_view port,
                       std::shared_ptr<schedule_trace> trace)
        : inner_(std::move(inner)), trace_(std::move(trace)), port_(trace_->port(port)) {}

    void begin_call(std::int32_t call) override {
        inner_->begin_call(call);
        trace_->begin(port_, call);
    }
    bool stall(std::uint64_t cycle) override {
        const bool stalled = inner_->stall(cycle);
        // Noted whether or not the port stalled, so that the trace's cycles() also reflects cycles
        // without a stall.
        trace_->asked(port_, cycle);
        if (stalled) {
            std::vector<std::uint64_t>& cycles = trace_->entry(port_).cycles;
            // A cycle asked about twice is written once, which keeps the list strictly increasing,
            // as parse_stall_list() demands: stalls at 4, 4 and 5 are kept as 4, 5.
            if (cycles.empty() || cycles.back() < cycle) cycles.push_back(cycle);
        }
        return stalled;
    }
    int latency(std::uint64_t read) override {
        const int cycles = inner_->latency(read);
        std::vector<int>& latencies = trace_->entry(port_).latencies;
        // A latency's position is its read's number, so only the next read in order is appended;
        // asking again about an earlier one leaves the list as it is.
        if (read == latencies.size()) latencies.push_back(cycles);
        return cycles;
    }

private:
    std::unique_ptr<port_schedule> inner_;
    std::shared_ptr<schedule_trace> trace_;
    std::size_t port_;  // its entry in trace_
};

// A listed call's answers from the list, any other call's from otherwise.
class listed_schedule final : public port_schedule {
public:
    listed_schedule(std::shared_ptr<const stall_list> list, std::unique_ptr<port_schedule> otherwise,
                    std::string_view port, int smallest_latency)
        : list_(std::move(list)), otherwise_(std::move(otherwise)), port_(port), smallest_(smallest_latency) {}

    void begin_call(std::int32_t call) override {
        // Passed on for listed calls too, so that otherwise_ hears of each call that begins and
        // not just of those it answers for.
        otherwise_->begin_call(call);
        const call_stalls* listed = list_->of(call);
        // Kept apart from stalls_, because a null stalls_ has two meanings: in a listed call the
        // port has no lines and stalls nowhere, in an unlisted one otherwise_ decides. stalls_
        // points into the list, which list_ keeps alive.
        listed_ = listed != nullptr;
        stalls_ = listed != nullptr ? listed->of(port_) : nullptr;
    }
    bool stall(std::uint64_t cycle) override {
        if (!listed_) return otherwise_->stall(cycle);
        // The binary search needs the cycles in ascending order, which the parser enforces.
        return stalls_ != nullptr && std::binary_search(stalls_->cycles.begin(), stalls_->cycles.end(), cycle);
    }
    int latency(std::uint64_t read) override {
        if (!listed_) return otherwise_->latency(read);
        // Reads past the end of the listed latencies take the smallest one: with latencies 3 5,
        // reads 0 and 1 take 3 and 5 cycles, and read 2 takes smallest_.
        if (stalls_ == nullptr || read >= stalls_->latencies.size()) return smallest_;
        return stalls_->latencies[read];
    }

private:
    std::shared_ptr<const stall_list> list_;
    std::unique_ptr<port_schedule> otherwise_;
    std::string port_;
    int smallest_;
    bool listed_ = false;
    const port_stalls* stalls_ = nullptr;
};

// A whole number of the file, or none.
template <class Number>
std::optional<Number> number_of(std::string_view word) {
    Number value{};
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // from_chars stops at the first character that doesn't fit, so the end is checked as well:
    // "12x" gives none rather than 12. A value out of the type's range gives none too.
    if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return value;
}

}  // namespace

const port_stalls* call_stalls::of(std::string_view port) const {
    for (const port_stalls& p : ports) {
        if (p.port == port) return &p;
    }
    return nullptr;
}

std::size_t call_stalls::stall_count() const {
    std::size_t count = 0;
    for (const port_stalls& p : ports) count += p.cycles.size();
    return count;
}

const call_stalls* stall_list::of(std::int32_t call) const {
    for (const call_stalls& c : calls) {
        if (c.call == call) return &c;
    }
    return nullptr;
}

std::string stall_list_text(const stall_list& list) {
    std::string text = HEADER;
    for (const call_stalls& c : list.calls) {
        const std::string call = "call " + std::to_string(c.call);
        // The bare line is written even when no port has anything to tell: it alone makes the call
        // a listed one, which then runs without stalls instead of falling back to the other
        // schedule.
        text += call + "\n";
        for (const port_stalls& p : c.ports) {
            if (!p.cycles.empty()) text += call + " " + p.port + " stalls " + runs_text(p.cycles, " ") + "\n";
            if (!p.latencies.empty()) {
                text += call + " " + p.port + " latencies";
                for (const int l : p.latencies) text += " " + std::to_string(l);
                text += "\n";
            }
        }
    }
    return text;
}

stall_list parse_stall_list(const std::string& text, const std::string& path) {
    stall_list list;
    std::istringstream lines(text);
    std::string line;
    // Counts comments and empty lines too, so that the number in a message is the line's place in
    // the file.
    for (int number = 1; std::getline(lines, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        const auto malformed = [&](const std::string& why) {
            return failure(failure_kind::malformed, path + ":" + std::to_string(number) + ": " + why + ": '" + line +
                                                        "' (expected 'call N', 'call N PORT stalls CYCLE...' or "
                                                        "'call N PORT latencies CYCLES...')");
        };
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string w; in >> w;) words.push_back(w);
        const auto call = words.size() >= 2 && words[0] == "call" ? number_of<std::int32_t>(words[1]) : std::nullopt;
        if (!call) throw malformed("not a call's line");
        if (words.size() == 2) {
            if (list.of(*call) != nullptr) throw malformed("call " + words[1] + " listed twice");
            list.calls.push_back({*call, {}});
            continue;
        }
        // A port's line belongs to the call opened last. After "call 3" and "call 4", a line "call
        // 3 p stalls 1" is refused, although call 3 is in the list.
        if (list.calls.empty() || list.calls.back().call != *call) throw malformed("a port's line before its call's");
        if (words.size() < 4 || (words[3] != "stalls" && words[3] != "latencies")) throw malformed("not a port's line");
        std::vector<port_stalls>& ports = list.calls.back().ports;
        // A port's stalls and latencies stand on separate lines, in either order, and meet in one
        // entry.
        auto p = std::find_if(ports.begin(), ports.end(), [&](const port_stalls& s) { return s.port == words[2]; });
        if (p == ports.end()) {
            ports.push_back({words[2], {}, {}});
            // push_back may move the elements, which leaves the old iterator invalid.
            p = ports.end() - 1;
        }
        if (words[3] == "latencies") {
            if (!p->latencies.empty()) throw malformed("the port's latencies listed twice");
            for (std::size_t k = 4; k < words.size(); ++k) {
                const auto latency = number_of<int>(words[k]);
                if (!latency || *latency < 1 || *latency > MAX_REQUEST_LATENCY) {
                    throw malformed("a latency of 1 to " + std::to_string(MAX_REQUEST_LATENCY) + " cycles expected");
                }
                p->latencies.push_back(*latency);
            }
            continue;
        }
        if (!p->cycles.empty()) throw malformed("the port's stalls listed twice");
        for (std::size_t k = 4; k < words.size(); ++k) {
            const std::size_t dash = words[k].find('-');
            // Without a dash, substr takes the whole word and the run is a single cycle. A word
            // that begins with a dash has an empty first number and is refused.
            const auto first = number_of<std::uint64_t>(std::string_view(words[k]).substr(0, dash));
            const auto last = dash == std::string::npos
                                  ? first
                                  : number_of<std::uint64_t>(std::string_view(words[k]).substr(dash + 1));
            // The order of the tests matters: the unsigned difference is taken only once last is
            // known not to be below first, else it would wrap. "5-7 9" gives 5, 6, 7, 9, while
            // "5-7 7" is refused for repeating 7. The bound on the difference keeps one short word
            // from filling memory with cycles.
            if (!first || !last || *last < *first || (!p->cycles.empty() && *first <= p->cycles.back()) ||
                *last - *first > (1U << 24)) {
                throw malformed("cycles in increasing order expected, a run as FIRST-LAST");
            }
            for (std::uint64_t c = *first; c <= *last; ++c) p->cycles.push_back(c);
        }
    }
    return list;
}

stall_list read_stall_list(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw failure(failure_kind::usage, "--stalls " + path + ": cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    // Only a read error counts here. An empty file sets the fail bit of text, which isn't looked
    // at, and parses as a list of no calls.
    if (in.bad()) throw failure(failure_kind::system, "cannot read " + path);
    return parse_stall_list(text.str(), path);
}

// Ports with neither stalls nor latencies are left out; when the call is replayed, listed_schedule
// treats a missing port as one that never stalls.
call_stalls schedule_trace::last() const {
    call_stalls out{call_, {}};
    for (const port_stalls& p : ports_) {
        if (!p.cycles.empty() || !p.latencies.empty()) out.ports.push_back(p);
    }
    return out;
}

// Finds the port's entry or adds one. Callers keep the index, not a pointer, as a later port may
// make ports_ move its elements; asked_ grows in step, so one index serves both.
std::size_t schedule_trace::port(std::string_view name) {
    for (std::size_t p = 0; p < ports_.size(); ++p) {
        if (ports_[p].port == name) return p;
    }
    ports_.push_back({std::string(name), {}, {}});
    asked_.push_back(0);
    return ports_.size() - 1;
}

// Clears this port's entry alone, so each port must begin the call before last() describes that
// call throughout; call_ is the number given by whichever port began last.
void schedule_trace::begin(std::size_t port, std::int32_t call) {
    call_ = call;
    ports_[port].cycles.clear();
    ports_[port].latencies.clear();
    asked_[port] = 0;
}

std::uint64_t schedule_trace::cycles() const {
    // The furthest of the ports counts. With no ports max_element would return the end, which must
    // not be dereferenced.
    return asked_.empty() ? 0 : *std::max_element(asked_.begin(), asked_.end());
}

schedule_maker listed_schedules(std::shared_ptr<const stall_list> list, schedule_maker otherwise,
                                std::shared_ptr<schedule_trace> trace) {
    return [list = std::move(list), otherwise = std::move(otherwise), trace = std::move(trace)](
               std::uint32_t seed, std::string_view port, const port_timing& timing) -> std::unique_ptr<port_schedule> {
        // The maker may be called once for each port: the schedules share one list, while each
        // gets its own fallback.
        auto listed = std::make_unique<listed_schedule>(list, made(otherwise, seed, port, timing), port, timing.latency_min);
        if (!trace) return listed;
        // Recording wraps the listed schedule from outside, so the trace holds the answers really
        // given, whether they came from the list or from the fallback.
        return std::make_unique<recording_schedule>(std::move(listed), port, trace);
    };
}

schedule_maker recording_schedules(std::shared_ptr<schedule_trace> trace, schedule_maker inner) {
    return [trace = std::move(trace), inner = std::move(inner)](std::uint32_t seed, std::string_view port,
                                                                const port_timing& timing) -> std::unique_ptr<port_schedule> {
        return std::make_unique<recording_schedule>(made(inner, seed, port, timing), port, trace);
    };
}
