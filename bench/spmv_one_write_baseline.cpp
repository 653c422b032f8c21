// Baseline for spmv's test bench's whole-process cost: the same test case and the same bytes in
// the same five files, each rendered with snprintf into memory and appended with a single write.

#include "bench/one_write.h"
#include "kernels/spmv/spmv_compute.h"
#include "kernels/spmv/test_case.h"

int main() {
    kernel_values call(spmv_declaration());
    fill_spmv_test_case(call);
    append_in_one_write("../INPUT_VECTORS/input_val.dat", call["val"]);
    append_in_one_write("../INPUT_VECTORS/input_cols.dat", call["cols"]);
    append_in_one_write("../INPUT_VECTORS/input_row_delimiters.dat", call["row_delimiters"]);
    append_in_one_write("../INPUT_VECTORS/input_vec.dat", call["vec"]);
    const auto rows = call["row_delimiters"];
    const auto val = call["val"], cols = call["cols"], vec = call["vec"];
    auto out = call["out"];
    for (std::size_t r = 0; r + 1 < rows.size(); ++r) {
        std::uint32_t sum = 0;
        for (std::int32_t j = rows[r]; j < rows[r + 1]; ++j) {
            sum += static_cast<std::uint32_t>(val[j]) * static_cast<std::uint32_t>(vec[cols[j]]);
        }
        out[r] = static_cast<std::int32_t>(sum);
    }
    append_in_one_write("../C_OUT/output_out.dat", out);
    return 0;
}
