/*
 * Counts which situations a series of recorded histogram calls reaches. Each call given to add()
 * is replayed sample by sample on a private copy of its starting bins, raising counters indexed by
 * point_index; points() then pairs those counters with NAMES. The counters, the bins named so far
 * and the previous call's n live on between calls, so calls must be added in recording order for
 * the points that compare neighbouring calls to hold.
 */
#include "kernels/histogram/coverage.h"

#include <algorithm>
#include <array>
#include <climits>
#include <span>
#include <vector>

#include "kernels/histogram/constants.h"

namespace {

enum point_index : std::size_t {
    n_at_most_0,
    n_is_1,
    n_partial,
    n_full,
    n_power_of_two,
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

// Same order as point_index, which indexes both this array and hits_. The array's size rejects a
// surplus name at compile time, but a missing one leaves an empty name at the end and a swapped
// pair compiles.
constexpr std::array<std::string_view, point_count> NAMES = {
    "n_at_most_0",
    "n_is_1",
    "n_partial",
    "n_full",
    "n_power_of_two",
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

// The points of histogram_coverage(), counted over calls in recording order.
class histogram_counter final : public kernel_coverage {
public:
    histogram_counter() : hits_(point_count, 0), bins_named_(SAMPLE_COUNT, false) {}
    void add(const kernel_values& call) override;
    std::vector<coverage_point> points() const override;

private:
    std::uint64_t calls_ = 0;
    // The raw n of the latest call, not clamped; it means something only once calls_ is above 0.
    std::int32_t previous_n_ = 0;
    std::vector<std::uint64_t> hits_;
    // One flag per bin over all calls, so a bin named in several calls counts once in bins_hit.
    std::vector<bool> bins_named_;
};

void histogram_counter::add(const kernel_values& values) {
    const struct {
        std::span<const std::int32_t> feature, weight, hist;
    } call{values["feature"], values["weight"], values["hist"]};
    const std::int32_t n = values["n"][0];
    // A negative n processes nothing, and the upper bound keeps the sample loop inside the arrays.
    const std::int32_t processed = std::clamp(n, 0, SAMPLE_COUNT);
    hits_[n_at_most_0] += n <= 0;
    hits_[n_is_1] += n == 1;
    hits_[n_partial] += n > 1 && n < SAMPLE_COUNT;
    hits_[n_full] += n == SAMPLE_COUNT;
    // One bit set: a comparison with n that loses that bit sees 0, a counter of that many bits wraps.
    hits_[n_power_of_two] += n > 1 && n < SAMPLE_COUNT && (n & (n - 1)) == 0;
    if (calls_ != 0) {
        ++hits_[back_to_back];
        hits_[n_after_larger_n] += n < previous_n_;
        hits_[empty_after_nonempty] += n <= 0 && previous_n_ > 0;
    }

    // Local to the call, so a distance never spans two calls.
    std::array<std::int32_t, SAMPLE_COUNT> last_named;  // the latest sample naming each bin, or -1
    last_named.fill(-1);
    std::array<std::int32_t, SAMPLE_COUNT> bin;
    // The running bins change with each sample, while call.hist keeps the starting values that the
    // hist_start points test at a bin's first use.
    std::copy(call.hist.begin(), call.hist.end(), bin.begin());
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
            // A bin named by samples 4 and 20 has distance 16 and counts under 4_to_16; by 4 and
            // 21 it has 17 and counts under over_16.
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
        // Added in 64 bits so that the overflow is visible: INT_MAX plus 1 gives 2147483648, above
        // INT_MAX, and counts as a wrap up. The bin then goes on from the wrapped value, which is
        // what the next sample's sum is judged by.
        const std::int64_t exact = static_cast<std::int64_t>(bin[b]) + weight;
        hits_[sum_wraps_up] += exact > INT_MAX;
        hits_[sum_wraps_down] += exact < INT_MIN;
        bin[b] = wrapping_add(bin[b], weight);
    }
    // A single sample is trivially on one bin, so at least two are required.
    hits_[all_samples_one_bin] += processed >= 2 && one_bin;

    if (n < SAMPLE_COUNT) {
        bool nonzero = false;
        // With n at or below 0 the scan starts at sample 0; it ends at the first non-zero value.
        for (std::int32_t i = processed; i < SAMPLE_COUNT && !nonzero; ++i) {
            const auto at = static_cast<std::size_t>(i);
            nonzero = call.feature[at] != 0 || call.weight[at] != 0;
        }
        hits_[samples_past_n_nonzero] += nonzero;
    }
    previous_n_ = n;
    ++calls_;
}

std::vector<coverage_point> histogram_counter::points() const {
    std::vector<coverage_point> points;
    for (std::size_t p = 0; p < point_count; ++p) {
        points.push_back({std::string(NAMES[p]), hits_[p], 1});
    }
    // add() leaves the bins_hit counter at 0; its value is taken from the flags here, and its goal
    // is every bin rather than one hit.
    points[bins_hit].hits =
        static_cast<std::uint64_t>(std::count(bins_named_.begin(), bins_named_.end(), true));
    points[bins_hit].goal = SAMPLE_COUNT;
    return points;
}

}  // namespace

std::unique_ptr<kernel_coverage> histogram_coverage() {
    return std::make_unique<histogram_counter>();
}
