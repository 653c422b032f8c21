#include "calls/coverage.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "kernels/histogram/compute.h"

namespace {

enum point_index : std::size_t {
    n_at_most_0,
    n_is_1,
    n_partial,
    n_full,
    first_use_of_bin,
    same_bin_distance_1,
    same_bin_distance_2,
    same_bin_distance_3,
    same_bin_distance_4_to_16,
    same_bin_distance_over_16,
    all_samples_one_bin,
    bins_hit,
    weight_zero,
    weight_negative,
    weight_min,
    weight_max,
    sum_wraps_up,
    sum_wraps_down,
    hist_start_min,
    hist_start_max,
    samples_past_n_nonzero,
    back_to_back,
    n_after_larger_n,
    empty_after_nonempty,
    point_count,
};

constexpr std::array<std::string_view, point_count> NAMES = {
    "n_at_most_0",
    "n_is_1",
    "n_partial",
    "n_full",
    "first_use_of_bin",
    "same_bin_distance_1",
    "same_bin_distance_2",
    "same_bin_distance_3",
    "same_bin_distance_4_to_16",
    "same_bin_distance_over_16",
    "all_samples_one_bin",
    "bins_hit",
    "weight_zero",
    "weight_negative",
    "weight_min",
    "weight_max",
    "sum_wraps_up",
    "sum_wraps_down",
    "hist_start_min",
    "hist_start_max",
    "samples_past_n_nonzero",
    "back_to_back",
    "n_after_larger_n",
    "empty_after_nonempty",
};

}  // namespace

coverage_counter::coverage_counter() : hits_(point_count, 0), bins_named_(SAMPLE_COUNT, false) {}

void coverage_counter::add(const kernel_call& call) {
    const std::int32_t n = call.n;
    const std::int32_t processed = std::clamp(n, 0, SAMPLE_COUNT);
    hits_[n_at_most_0] += n <= 0;
    hits_[n_is_1] += n == 1;
    hits_[n_partial] += n > 1 && n < SAMPLE_COUNT;
    hits_[n_full] += n == SAMPLE_COUNT;
    if (calls_ != 0) {
        ++hits_[back_to_back];
        hits_[n_after_larger_n] += n < previous_n_;
        hits_[empty_after_nonempty] += n <= 0 && previous_n_ > 0;
    }

    std::array<std::int32_t, SAMPLE_COUNT> last_named;  // the latest sample naming each bin, or -1
    last_named.fill(-1);
    std::array<std::int32_t, SAMPLE_COUNT> bin = call.hist;
    bool one_bin = true;
    for (std::int32_t i = 0; i < processed; ++i) {
        const auto at = static_cast<std::size_t>(i);
        const auto b = static_cast<std::size_t>(call.feature[at]);
        const std::int32_t weight = call.weight[at];
        one_bin = one_bin && call.feature[at] == call.feature[0];
        if (last_named[b] < 0) {
            ++hits_[first_use_of_bin];
            hits_[hist_start_min] += call.hist[b] == INT_MIN;
            hits_[hist_start_max] += call.hist[b] == INT_MAX;
        } else {
            const std::int32_t distance = i - last_named[b];
            ++hits_[distance == 1    ? same_bin_distance_1
                    : distance == 2  ? same_bin_distance_2
                    : distance == 3  ? same_bin_distance_3
                    : distance <= 16 ? same_bin_distance_4_to_16
                                     : same_bin_distance_over_16];
        }
        last_named[b] = i;
        bins_named_[b] = true;
        hits_[weight_zero] += weight == 0;
        hits_[weight_negative] += weight < 0;
        hits_[weight_min] += weight == INT_MIN;
        hits_[weight_max] += weight == INT_MAX;
        const std::int64_t exact = static_cast<std::int64_t>(bin[b]) + weight;
        hits_[sum_wraps_up] += exact > INT_MAX;
        hits_[sum_wraps_down] += exact < INT_MIN;
        bin[b] = wrapping_add(bin[b], weight);
    }
    hits_[all_samples_one_bin] += processed >= 2 && one_bin;

    if (n < SAMPLE_COUNT) {
        bool nonzero = false;
        for (std::int32_t i = processed; i < SAMPLE_COUNT && !nonzero; ++i) {
            const auto at = static_cast<std::size_t>(i);
            nonzero = call.feature[at] != 0 || call.weight[at] != 0;
        }
        hits_[samples_past_n_nonzero] += nonzero;
    }
    previous_n_ = n;
    ++calls_;
}

std::vector<coverage_point> coverage_counter::points() const {
    std::vector<coverage_point> points;
    for (std::size_t p = 0; p < point_count; ++p) {
        points.push_back({NAMES[p], hits_[p], 1});
    }
    points[bins_hit].hits =
        static_cast<std::uint64_t>(std::count(bins_named_.begin(), bins_named_.end(), true));
    points[bins_hit].goal = SAMPLE_COUNT;
    return points;
}

coverage_counter measure_coverage(const std::string& directory) {
    recorded_inputs inputs(directory);
    coverage_counter counter;
    kernel_call call;
    while (inputs.next(call)) {
        if (const auto problem = limits_problem(call, directory)) {
            throw *problem;
        }
        counter.add(call);
    }
    if (inputs.problem()) {
        throw *inputs.problem();
    }
    if (counter.calls() == 0) {
        throw failure(failure_kind::malformed, "nothing to measure: " + directory + " holds no transaction");
    }
    return counter;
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
        text += std::string(k ? ", " : "") + "{\"name\": \"" + std::string(p.name) +
                "\", \"hits\": " + std::to_string(p.hits) + ", \"goal\": " + std::to_string(p.goal) +
                ", \"covered\": " + (p.covered() ? "true" : "false") + "}";
    }
    return text + "]}\n";
}
