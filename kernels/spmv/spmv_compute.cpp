/*
 * Checks a call's row delimiters and columns, then multiplies the matrix by the vector.
 * spmv_compute() runs find_spmv_violation() before it writes anything, and describe() words what
 * was found. The adapters limits() and compute() fetch the ports by name from kernel_values and
 * are what the declaration SPMV hands out.
 */
#include "kernels/spmv/spmv_compute.h"

using spmv_kernel::N;
using spmv_kernel::NNZ;

// The second loop depends on the first: once the delimiters are known to rise from 0 to at most
// NNZ, every j below row_delimiters[N] is a valid index into cols. A negative delimiter needs no
// test of its own: 0 followed by -1 is reported as delimiter_decreases with index 1, value -1 and
// previous 0.
std::optional<spmv_violation> find_spmv_violation(spmv_entries cols, spmv_delimiters row_delimiters) {
    using kind = spmv_violation::kind;
    for (std::int32_t i = 0; i <= N; ++i) {
        const std::int32_t at = row_delimiters[static_cast<std::size_t>(i)];
        if (i == 0 && at != 0) {
            return spmv_violation{kind::first_delimiter_not_zero, 0, at, 0};
        }
        if (i > 0) {
            const std::int32_t before = row_delimiters[static_cast<std::size_t>(i - 1)];
            if (at < before) {
                return spmv_violation{kind::delimiter_decreases, i, at, before};
            }
        }
        if (at > NNZ) {
            return spmv_violation{kind::delimiter_above_nnz, i, at, 0};
        }
    }
    for (std::int32_t j = 0; j < row_delimiters[N]; ++j) {
        const std::int32_t column = cols[static_cast<std::size_t>(j)];
        if (column < 0 || column >= N) {
            return spmv_violation{kind::column_outside, j, column, 0};
        }
    }
    return std::nullopt;
}

std::string describe(const spmv_violation& violation) {
    const std::string index = std::to_string(violation.index);
    const std::string value = std::to_string(violation.value);
    switch (violation.what) {
        case spmv_violation::kind::first_delimiter_not_zero:
            return "row_delimiters[0] is " + value + ", not 0";
        case spmv_violation::kind::delimiter_decreases:
            return "row_delimiters[" + index + "] is " + value + ", below row_delimiters[" +
                   std::to_string(violation.index - 1) + "] (" + std::to_string(violation.previous) + ")";
        case spmv_violation::kind::delimiter_above_nnz:
            return "row_delimiters[" + index + "] is " + value + ", above NNZ (" + std::to_string(NNZ) + ")";
        // Leaves the switch for the return below, so that the function ends in a return on every
        // path.
        case spmv_violation::kind::column_outside:
            break;
    }
    return "cols[" + index + "] is " + value + ", which names no column (columns are 0 to " +
           std::to_string(N - 1) + ")";
}

std::optional<spmv_violation> spmv_compute(spmv_entries val, spmv_entries cols,
                                           spmv_delimiters row_delimiters, spmv_vector vec, spmv_output out) {
    if (auto violation = find_spmv_violation(cols, row_delimiters)) {
        return violation;
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(N); ++i) {
        // Unsigned arithmetic is defined to wrap modulo 2^32, whereas signed overflow would be
        // undefined. INT_MAX * 2 gives 4294967294, stored in out as -2.
        std::uint32_t sum = 0;
        for (auto j = static_cast<std::size_t>(row_delimiters[i]);
             j < static_cast<std::size_t>(row_delimiters[i + 1]); ++j) {
            sum += static_cast<std::uint32_t>(val[j]) *
                   static_cast<std::uint32_t>(vec[static_cast<std::size_t>(cols[j])]);
        }
        out[i] = static_cast<std::int32_t>(sum);
    }
    return std::nullopt;
}

namespace {

// Gives the port the fixed length that the span types demand; the port must hold at least NNZ
// values.
spmv_entries entries(const kernel_values& call, std::string_view port) {
    return call[port].first<NNZ>();
}

std::optional<std::string> limits(const kernel_values& call) {
    if (const auto violation =
            find_spmv_violation(entries(call, "cols"), call["row_delimiters"].first<N + 1>())) {
        return describe(*violation);
    }
    return std::nullopt;
}

// Drops the violation that spmv_compute() returns: a call outside the limits leaves out as it was,
// and only limits() tells the caller why.
void compute(kernel_values& call) {
    const kernel_values& in = call;
    spmv_compute(entries(in, "val"), entries(in, "cols"), in["row_delimiters"].first<N + 1>(),
                 in["vec"].first<N>(), call["out"].first<N>());
}

constexpr kernel_declaration SPMV = {"spmv", spmv_kernel::PORTS, spmv_kernel::RESULT, limits, compute};

}  // namespace

const kernel_declaration& spmv_declaration() {
    return SPMV;
}
