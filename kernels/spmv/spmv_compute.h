#pragma once
// The spmv kernel: a sparse N x N matrix in compressed rows times a dense vector, in signed 32-bit
// integers that wrap as 32-bit hardware does. Row i holds the entries j from row_delimiters[i] to
// row_delimiters[i + 1] - 1, each the value val[j] in the column cols[j]. Holds no state and
// records nothing.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "recording/kernel_declaration.h"

// N, NNZ, PORTS and RESULT, from the kernel's .def file.
namespace spmv_kernel {
#define KERNEL_DEF "kernels/spmv/spmv.def"
#include "recording/kernel_table.h"
}  // namespace spmv_kernel

// The arrays of one call, each of its declared length.
using spmv_entries = std::span<const std::int32_t, spmv_kernel::NNZ>;       // val, cols
using spmv_delimiters = std::span<const std::int32_t, spmv_kernel::N + 1>;  // row_delimiters
using spmv_vector = std::span<const std::int32_t, spmv_kernel::N>;          // vec
using spmv_output = std::span<std::int32_t, spmv_kernel::N>;                // out

// A way in which a call breaks the kernel's limits.
struct spmv_violation {
    enum class kind {
        first_delimiter_not_zero,  // row_delimiters[0] is not 0
        delimiter_decreases,       // row_delimiters[index] below row_delimiters[index - 1]
        delimiter_above_nnz,       // row_delimiters[index] above NNZ
        column_outside,            // cols[index], an entry in use, names no column
    };
    kind what;
    std::int32_t index;     // of the offending row delimiter or entry
    std::int32_t value;     // the offending value
    std::int32_t previous;  // row_delimiters[index - 1] for delimiter_decreases, else 0
};

// The first way in which a call breaks the limits, walking row_delimiters from 0 to N (not 0 at
// 0, below the one before, above NNZ), then cols below row_delimiters[N] (outside 0 to N - 1).
// Empty when the call is within them; val, vec and the entries from row_delimiters[N] on are free.
std::optional<spmv_violation> find_spmv_violation(spmv_entries cols, spmv_delimiters row_delimiters);

// One line of text for a person, naming the index and the value, without a line feed, e.g.
// "cols[12] is 494, which names no column (columns are 0 to 493)".
std::string describe(const spmv_violation& violation);

// out[i] = the sum over row i's entries j of val[j] * vec[cols[j]], products and sums modulo
// 2^32; every out[i] is written, 0 for an empty row. A call outside the limits changes nothing
// and returns the violation.
std::optional<spmv_violation> spmv_compute(spmv_entries val, spmv_entries cols,
                                           spmv_delimiters row_delimiters, spmv_vector vec, spmv_output out);

// The kernel as the tools know it: "spmv", its ports, no result, and limits and compute over
// kernel_values that reach the ports by name.
const kernel_declaration& spmv_declaration();
