// spmv's test bench: builds its default test case, calls the kernel once and so records one
// transaction in each of its vector files (../INPUT_VECTORS/input_val.dat, input_cols.dat,
// input_row_delimiters.dat, input_vec.dat and ../C_OUT/output_out.dat). Exits as histogram's test
// bench does: 0 recorded, 1 recording failed, EXIT_LIMIT_VIOLATION when the test case breaks the
// kernel's limits, with one line on stderr.

#include <cstdio>
#include <cstdlib>

#include "kernels/spmv/spmv.h"
#include "kernels/spmv/test_case.h"
#include "recording/failure.h"
#include "recording/port_recording.h"

int main() {
    static kernel_values call(spmv_declaration());
    fill_spmv_test_case(call);
    set_recording_notice([](const std::string& line) { std::fprintf(stderr, "spmv: %s\n", line.c_str()); });
    try {
        spmv(call["val"].data(), call["cols"].data(), call["row_delimiters"].data(), call["vec"].data(),
             call["out"].data());
    } catch (const failure& f) {
        std::fprintf(stderr, "spmv: %s\n", f.what());
        return f.kind() == failure_kind::limits ? EXIT_LIMIT_VIOLATION : EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
