// vscan's test bench: its default test case, one call, recorded (../INPUT_VECTORS/input_steps.dat,
// ../C_OUT/output_spread.dat and output_mean.dat; its scratch array is not recorded). Exits 0
// recorded, 1 recording failed.

#include <cstdio>
#include <cstdlib>

#include "kernels/vscan/support.h"
#include "recording/failure.h"
#include "recording/port_recording.h"

int main() {
    static kernel_values call(vscan_support().declaration);
    vscan_support().default_test_case(call);
    set_recording_notice([](const std::string& line) { std::fprintf(stderr, "vscan: %s\n", line.c_str()); });
    try {
        record_call(call);
    } catch (const failure& f) {
        std::fprintf(stderr, "vscan: %s\n", f.what());
        return f.kind() == failure_kind::limits ? EXIT_LIMIT_VIOLATION : EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
