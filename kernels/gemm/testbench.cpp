// gemm's test bench: builds its default test case, calls the kernel once and so records one
// transaction in each of its vector files (../INPUT_VECTORS/input_m1.dat, input_m2.dat and
// ../C_OUT/output_prod.dat). Exits 0 recorded, 1 recording failed, with one line on stderr.

#include <cstdio>
#include <cstdlib>

#include "kernels/gemm/gemm.h"
#include "kernels/gemm/test_case.h"
#include "recording/failure.h"
#include "recording/port_recording.h"

int main() {
    static kernel_values call(gemm_declaration());
    fill_gemm_test_case(call);
    set_recording_notice([](const std::string& line) { std::fprintf(stderr, "gemm: %s\n", line.c_str()); });
    // The kernel takes its matrices as arrays of rows: the call's row-major blocks of N * N doubles.
    using row = const double[gemm_kernel::N];
    const auto rows = [&](const char* port) { return reinterpret_cast<row*>(call.typed<double>(port).data()); };
    try {
        gemm(rows("m1"), rows("m2"), reinterpret_cast<double(*)[gemm_kernel::N]>(call.typed<double>("prod").data()));
    } catch (const failure& f) {
        std::fprintf(stderr, "gemm: %s\n", f.what());
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
