/*
 * Builds a sparse matrix row by row, one running index j serving as both entry position and row
 * offset, then the vector.
 */
#include "kernels/spmv/test_case.h"

#include "kernels/spmv/spmv_compute.h"

using spmv_kernel::N;

void fill_spmv_test_case(kernel_values& call) {
    const auto val = call["val"], cols = call["cols"], row_delimiters = call["row_delimiters"],
               vec = call["vec"];
    std::size_t j = 0;
    const auto add = [&](std::int32_t column) {
        val[j] = (static_cast<std::int32_t>(j) % 9 + 1) * (j % 3 == 2 ? -1 : 1);
        cols[j++] = column;
    };
    for (std::int32_t r = 0; r < N; ++r) {
        // Stored before the row's entries, so an empty row shares its successor's offset: rows 3
        // and 4 both get 8.
        row_delimiters[static_cast<std::size_t>(r)] = static_cast<std::int32_t>(j);
        // Tested first because 247 % 4 is 3, which would leave this row empty.
        if (r == 247) {
            for (std::int32_t c = 0; c < N; ++c) add(c);
        } else if (r % 4 != 3) {
            for (std::int32_t c = r - 1; c <= r + 1; ++c) {
                if (c >= 0 && c < N) add(c);
            }
            if (r % 8 == 6) add(r);
        }
    }
    row_delimiters[static_cast<std::size_t>(N)] = static_cast<std::int32_t>(j);
    for (std::int32_t c = 0; c < N; ++c) vec[static_cast<std::size_t>(c)] = c % 13 - 6;
}
