/*
 * Turns the inputs of recorded calls into hit counts, one counter per coverage point. add() raises
 * the counters in hits_, and it also carries state from call to call: the number of calls, the
 * columns named so far and the row lengths of the call before. The order of the calls therefore
 * matters. points() pairs the counters with their names and fills in columns_named, which add()
 * does not count in hits_.
 */
#include "kernels/spmv/coverage.h"

#include <algorithm>
#include <array>
#include <climits>
#include <string_view>

#include "kernels/spmv/spmv_compute.h"

using spmv_kernel::N;
using spmv_kernel::NNZ;

namespace {

// Each enumerator indexes both NAMES and hits_, so the two lists must keep the same order.
// point_count stays last because it sizes both; an enumerator added without its name still
// compiles and shifts or blanks names.
enum point_index : std::size_t {
    row_empty,
    row_of_one,
    row_full,
    row_all_nnz,
    first_row_empty,
    last_row_empty,
    last_row_nonempty,
    consecutive_empty_rows,
    row_empty_after_nonempty,
    no_entries,
    last_row_ends_at_nnz,
    entries_past_end_nonzero,
    column_repeated_in_row,
    columns_named,
    product_wraps,
    sum_wraps_up,
    sum_wraps_down,
    back_to_back,
    point_count,
};

constexpr std::array<std::string_view, point_count> NAMES = {
    "row_empty",
    "row_of_one",
    "row_full",
    "row_all_nnz",
    "first_row_empty",
    "last_row_empty",
    "last_row_nonempty",
    "consecutive_empty_rows",
    "row_empty_after_nonempty",
    "no_entries",
    "last_row_ends_at_nnz",
    "entries_past_end_nonzero",
    "column_repeated_in_row",
    "columns_named",
    "product_wraps",
    "sum_wraps_up",
    "sum_wraps_down",
    "back_to_back",
};

}  // namespace

spmv_coverage::spmv_coverage()
    : hits_(point_count, 0),
      columns_named_(static_cast<std::size_t>(N), false),
      previous_lengths_(static_cast<std::size_t>(N), 0) {}

void spmv_coverage::add(const kernel_values& call) {
    const auto val = call["val"], cols = call["cols"], row_delimiters = call["row_delimiters"],
               vec = call["vec"];
    // Within the limits end lies in 0 to NNZ and the columns in use in 0 to N - 1; the indexing
    // below relies on both.
    const std::int32_t end = row_delimiters[static_cast<std::size_t>(N)];
    hits_[back_to_back] += calls_ != 0;
    hits_[no_entries] += end == 0;
    hits_[last_row_ends_at_nnz] += end == NNZ;
    bool past_end_nonzero = false;
    // Stops at the first non-zero, so a call counts once however many such entries it has.
    for (auto j = static_cast<std::size_t>(end); j < static_cast<std::size_t>(NNZ) && !past_end_nonzero;
         ++j) {
        past_end_nonzero = val[j] != 0 || cols[j] != 0;
    }
    hits_[entries_past_end_nonzero] += past_end_nonzero;

    // The latest row that named each column, or -1: a column named again in the same row repeats.
    std::vector<std::int32_t> named_in_row(static_cast<std::size_t>(N), -1);
    // Row 0 has no row before it. A run of three empty rows counts two.
    bool empty_before = false;
    for (std::int32_t i = 0; i < N; ++i) {
        const auto r = static_cast<std::size_t>(i);
        const std::int32_t length = row_delimiters[r + 1] - row_delimiters[r];
        const bool empty = length == 0;
        hits_[row_empty] += empty;
        hits_[row_of_one] += length == 1;
        hits_[row_all_nnz] += length == NNZ;
        hits_[consecutive_empty_rows] += empty && empty_before;
        // previous_lengths_[r] still holds the length from the call before; it is overwritten only
        // at the end of this row's pass.
        hits_[row_empty_after_nonempty] += calls_ != 0 && empty && previous_lengths_[r] != 0;
        if (i == 0) hits_[first_row_empty] += empty;
        if (i == N - 1) {
            hits_[last_row_empty] += empty;
            hits_[last_row_nonempty] += !empty;
        }

        std::int32_t distinct = 0;
        std::int32_t sum = 0;
        for (auto j = static_cast<std::size_t>(row_delimiters[r]);
             j < static_cast<std::size_t>(row_delimiters[r + 1]); ++j) {
            const auto c = static_cast<std::size_t>(cols[j]);
            // Storing the row number instead of a flag saves clearing the vector for each row. A
            // row naming columns 4, 4, 4 adds two repeats and one distinct column.
            if (named_in_row[c] == i) {
                ++hits_[column_repeated_in_row];
            } else {
                named_in_row[c] = i;
                ++distinct;
            }
            columns_named_[c] = true;
            const std::int64_t product = static_cast<std::int64_t>(val[j]) * vec[c];
            hits_[product_wraps] += product < INT_MIN || product > INT_MAX;
            // Keeps the low 32 bits, as the kernel does. 65536 * 65536 is 2^32: it counts as a
            // wrapped product but adds 0 to the sum.
            const auto wrapped = static_cast<std::int32_t>(static_cast<std::uint32_t>(product));
            const std::int64_t exact = static_cast<std::int64_t>(sum) + wrapped;
            // With sum and wrapped both INT_MAX, exact is 4294967294: one upward wrap, and the sum
            // goes on from -2.
            hits_[sum_wraps_up] += exact > INT_MAX;
            hits_[sum_wraps_down] += exact < INT_MIN;
            sum = static_cast<std::int32_t>(static_cast<std::uint32_t>(exact));
        }
        // Compares distinct columns, not length: N entries with one repeat name only N - 1
        // columns.
        hits_[row_full] += distinct == N;
        previous_lengths_[r] = length;
        empty_before = empty;
    }
    ++calls_;
}

std::vector<coverage_point> spmv_coverage::points() const {
    std::vector<coverage_point> points;
    for (std::size_t p = 0; p < point_count; ++p) {
        points.push_back({std::string(NAMES[p]), hits_[p], 1});
    }
    points[columns_named].hits =
        static_cast<std::uint64_t>(std::count(columns_named_.begin(), columns_named_.end(), true));
    points[columns_named].goal = static_cast<std::uint64_t>(N);
    return points;
}

std::unique_ptr<kernel_coverage> make_spmv_coverage() {
    return std::make_unique<spmv_coverage>();
}
