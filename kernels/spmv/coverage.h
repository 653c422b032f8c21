#pragma once
// Functional coverage of spmv calls, in the kernel's terms: which row lengths, empty rows where,
// which columns, repeats and wraps a recording's inputs exercise. Each point counts occurrences
// of what it names, over every call added:
//   row_empty                 rows with no entry
//   row_of_one                rows with one entry
//   row_full                  rows that name every column (0 to N - 1) at least once
//   row_all_nnz               rows that hold all NNZ entries
//   first_row_empty           calls whose row 0 is empty
//   last_row_empty            calls whose row N - 1 is empty
//   last_row_nonempty         calls whose row N - 1 holds entries
//   consecutive_empty_rows    empty rows right after an empty row
//   row_empty_after_nonempty  empty rows that held entries in the call before
//   no_entries                calls with row_delimiters[N] == 0
//   last_row_ends_at_nnz      calls with row_delimiters[N] == NNZ
//   entries_past_end_nonzero  calls with a non-zero val or cols at an index from row_delimiters[N] on
//   column_repeated_in_row    entries whose column an earlier entry of the same row names
//   columns_named             columns named by an entry of any call (goal N, the others 1)
//   product_wraps             entries whose val * vec lies outside the signed 32-bit range
//   sum_wraps_up              entries whose product, added to the row's wrapped sum so far,
//   sum_wraps_down              exceeds INT32_MAX, or falls below INT32_MIN
//   back_to_back              calls after the first
// spmv_support().coverage() counts out_first_changed and out_last_changed after them
// (with_declared_points(), kernels/declared_coverage.h).

#include <cstdint>
#include <memory>
#include <vector>

#include "kernels/kernel_support.h"

// Counts spmv's coverage points over calls of spmv_declaration().
class spmv_coverage : public kernel_coverage {
public:
    spmv_coverage();

    // Counts one call within the limits, after the calls added before.
    void add(const kernel_values& call) override;

    // Every point with its hits, in the order of the table above.
    std::vector<coverage_point> points() const override;

private:
    std::uint64_t calls_ = 0;
    std::vector<std::uint64_t> hits_;
    std::vector<bool> columns_named_;
    std::vector<std::int32_t> previous_lengths_;  // of each row in the call before
};

// A counter of spmv's coverage points, none hit yet.
std::unique_ptr<kernel_coverage> make_spmv_coverage();
