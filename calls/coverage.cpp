#include "calls/coverage.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iterator>
#include <numeric>
#include <thread>

measured_coverage measure_coverage(const kernel_support& kernel, const std::string& directory) {
    recorded_inputs inputs(kernel.declaration, directory);
    const std::unique_ptr<kernel_coverage> counter = kernel.coverage();
    std::uint64_t calls = 0;
    kernel_call call(kernel.declaration);
    while (inputs.next(call)) {
        if (const auto problem = limits_problem(call, directory)) {
            throw *problem;
        }
        counter->add(call.values);
        ++calls;
    }
    if (inputs.problem()) {
        throw *inputs.problem();
    }
    if (calls == 0) {
        throw failure(failure_kind::malformed, "nothing to measure: " + directory + " holds no transaction");
    }
    return {calls, counter->points()};
}

std::vector<coverage_point> missing_points(const std::vector<coverage_point>& points) {
    std::vector<coverage_point> missing;
    std::copy_if(points.begin(), points.end(), std::back_inserter(missing),
                 [](const coverage_point& p) { return !p.covered(); });
    return missing;
}

std::string coverage_table(const std::vector<coverage_point>& points) {
    std::string text;
    char line[128];
    std::snprintf(line, sizeof line, "%-26s %10s %6s  %s\n", "point", "hits", "goal", "covered");
    text += line;
    for (const coverage_point& p : points) {
        // The precision passes the length of the name, since a string_view need not end in a null
        // byte.
        std::snprintf(line, sizeof line, "%-26.*s %10llu %6llu  %s\n", static_cast<int>(p.name.size()),
                      p.name.data(), static_cast<unsigned long long>(p.hits),
                      static_cast<unsigned long long>(p.goal), p.covered() ? "yes" : "no");
        text += line;
    }
    return text;
}

std::string coverage_json(std::uint64_t calls, const std::vector<coverage_point>& points) {
    std::string text = "{\"calls\": " + std::to_string(calls) + ", \"points\": [";
    for (std::size_t k = 0; k < points.size(); ++k) {
        const coverage_point& p = points[k];
        // Names go in without escaping, which holds as long as NAMES has only letters, digits and
        // underscores.
        text += std::string(k ? ", " : "") + "{\"name\": \"" + std::string(p.name) +
                "\", \"hits\": " + std::to_string(p.hits) + ", \"goal\": " + std::to_string(p.goal) +
                ", \"covered\": " + (p.covered() ? "true" : "false") + "}";
    }
    return text + "]}\n";
}

suite_measure kernel_suite_measure(const kernel_support& kernel, std::span<const kernel_values> calls) {
    return [&kernel, calls](std::span<const std::size_t> places) {
        const std::unique_ptr<kernel_coverage> counter = kernel.coverage();
        for (const std::size_t place : places) {
            counter->add(calls[place]);
        }
        return counter->points();
    };
}

namespace {

// The weight of one hit toward each point's goal, so that a point whose goal is met counts
// alike whatever its goal: the least common multiple of the goals over the goal (as near as a
// 32-bit multiple allows when the goals have none).
std::vector<std::uint64_t> hit_weights(const std::vector<coverage_point>& points) {
    constexpr std::uint64_t most = std::uint64_t{1} << 32;
    std::uint64_t common = 1;
    for (const coverage_point& p : points) {
        const std::uint64_t goal = std::max<std::uint64_t>(p.goal, 1);
        common = common / std::gcd(common, goal) > most / goal ? most : std::lcm(common, goal);
    }
    std::vector<std::uint64_t> weights;
    for (const coverage_point& p : points) weights.push_back(common / std::max<std::uint64_t>(p.goal, 1));
    return weights;
}

std::uint64_t toward_goal(const coverage_point& p) {
    return std::min(p.hits, p.goal);
}

// How far a suite has come: its hits toward every goal, each point's counted up to its goal and
// weighted so that every point met adds the same.
std::int64_t score_of(const std::vector<coverage_point>& points, const std::vector<std::uint64_t>& weights) {
    std::uint64_t score = 0;
    for (std::size_t k = 0; k < points.size() && k < weights.size(); ++k) {
        score += toward_goal(points[k]) * weights[k];
    }
    return static_cast<std::int64_t>(score);
}

// A call measured as an addition to the suite: what the suite would reach with it, and the
// score it would add, as of the suite of `size` calls.
struct candidate {
    std::size_t call = 0;
    std::int64_t gain = 0;
    std::size_t size = 0;
    std::vector<coverage_point> points;
};

// Measures the suite (ascending places) with the call in its place, so that a kernel that
// counts calls in recording order counts them as the suite will hold them.
std::vector<coverage_point> measure_with(const suite_measure& measure, const std::vector<std::size_t>& suite,
                                         std::size_t call) {
    std::vector<std::size_t> trial;
    trial.reserve(suite.size() + 1);
    const auto at = std::lower_bound(suite.begin(), suite.end(), call);
    trial.insert(trial.end(), suite.begin(), at);
    trial.push_back(call);
    trial.insert(trial.end(), at, suite.end());
    return measure(trial);
}

// Measures every call not in the suite as an addition to it, on jobs threads.
void measure_all(std::vector<candidate>& candidates, const std::vector<std::size_t>& suite,
                 std::int64_t score, const std::vector<std::uint64_t>& weights, const suite_measure& measure,
                 unsigned jobs) {
    std::vector<std::exception_ptr> errors(jobs);
    const auto work = [&](unsigned job) {
        try {
            for (std::size_t k = job; k < candidates.size(); k += jobs) {
                candidate& c = candidates[k];
                c.points = measure_with(measure, suite, c.call);
                c.gain = score_of(c.points, weights) - score;
                c.size = suite.size();
            }
        } catch (...) {
            errors[job] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    for (unsigned job = 1; job < jobs; ++job) {
        threads.emplace_back(work, job);
    }
    work(0);
    for (std::thread& t : threads) {
        t.join();
    }
    for (const std::exception_ptr& e : errors) {
        if (e) std::rethrow_exception(e);
    }
}

// The picks for which every call is measured again: enough for the suites of most recordings,
// few enough that a suite of hundreds of calls (a large goal met a hit or two at a time) does
// not measure every call against each of them.
constexpr std::size_t PLAIN_PICKS = 32;

// Whether a comes before b: the larger gain, or the same from an earlier call.
bool before(const candidate& a, const candidate& b) {
    return a.gain != b.gain ? a.gain > b.gain : a.call < b.call;
}

}  // namespace

chosen_suite choose_suite(std::size_t call_count, const suite_measure& measure, unsigned jobs) {
    jobs = std::max(1u, jobs);
    chosen_suite out;
    std::vector<std::size_t> every(call_count);
    for (std::size_t k = 0; k < call_count; ++k) every[k] = k;
    out.recorded = measure(every);
    out.reached = measure({});
    const std::vector<std::uint64_t> weights = hit_weights(out.recorded);
    std::int64_t score = score_of(out.reached, weights);

    // The first PLAIN_PICKS picks measure every call again (plain greedy). Past them, a call's
    // gain measured against a smaller suite stands for its gain now (lazy greedy), which adding
    // calls only lowers where every point counts calls alone or by what they name: the best is
    // measured again, and chosen once its gain is of the suite as it is. A suite that seems
    // complete is checked by measuring every call again, for a kernel that counts calls in order,
    // where a call can add more after another.
    std::vector<candidate> pending(call_count);
    for (std::size_t k = 0; k < call_count; ++k) pending[k].call = k;
    measure_all(pending, out.calls, score, weights, measure, jobs);
    std::sort(pending.begin(), pending.end(), before);
    bool all_fresh = true;
    while (!pending.empty()) {
        if (!all_fresh && out.calls.size() < PLAIN_PICKS) {
            measure_all(pending, out.calls, score, weights, measure, jobs);
            std::sort(pending.begin(), pending.end(), before);
            all_fresh = true;
            continue;
        }
        candidate& top = pending.front();
        if (top.size != out.calls.size()) {
            top.points = measure_with(measure, out.calls, top.call);
            top.gain = score_of(top.points, weights) - score;
            top.size = out.calls.size();
            // Back into its place among the others, sorted by the gains they had when measured.
            const auto place = std::upper_bound(pending.begin() + 1, pending.end(), top, before);
            std::rotate(pending.begin(), pending.begin() + 1, place);
            continue;
        }
        if (top.gain <= 0) {
            if (all_fresh) break;
            measure_all(pending, out.calls, score, weights, measure, jobs);
            std::sort(pending.begin(), pending.end(), before);
            all_fresh = true;
            continue;
        }
        suite_step step{top.call, {}};
        for (std::size_t k = 0; k < top.points.size() && k < out.reached.size(); ++k) {
            const coverage_point& was = out.reached[k];
            const coverage_point& now = top.points[k];
            if (toward_goal(now) != toward_goal(was)) {
                step.changed.push_back({now.name, was.hits, now.hits, now.goal});
            }
        }
        out.ranking.push_back(std::move(step));
        out.calls.insert(std::lower_bound(out.calls.begin(), out.calls.end(), top.call), top.call);
        out.reached = std::move(top.points);
        score += top.gain;
        pending.erase(pending.begin());
        all_fresh = false;
    }
    return out;
}

std::vector<coverage_point> points_lost(const std::vector<coverage_point>& recorded,
                                        const std::vector<coverage_point>& reached) {
    std::vector<coverage_point> lost;
    for (std::size_t k = 0; k < recorded.size(); ++k) {
        if (k >= reached.size() || toward_goal(reached[k]) < toward_goal(recorded[k])) {
            lost.push_back(k < reached.size() ? reached[k]
                                              : coverage_point{recorded[k].name, 0, recorded[k].goal});
        }
    }
    return lost;
}
