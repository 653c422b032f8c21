// vadd's test bench: its default test case, one call, recorded (../INPUT_VECTORS/input_a.dat,
// input_b.dat, ../C_OUT/output_sum.dat). Exits 0 recorded, 1 recording failed.

#include <cstdio>
#include <cstdlib>

#include "kernels/vadd/support.h"
#include "recording/failure.h"
#include "recording/port_recording.h"

int main() {
    static kernel_values call(vadd_support().declaration);
    vadd_support().default_test_case(call);
    set_recording_notice([](const std::string& line) { std::fprintf(stderr, "vadd: %s\n", line.c_str()); });
    try {
        record_call(call);
    } catch (const failure& f) {
        std::fprintf(stderr, "vadd: %s\n", f.what());
        return f.kind() == failure_kind::limits ? EXIT_LIMIT_VIOLATION : EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
