// vwide's test bench: its default test case, one call, recorded (../INPUT_VECTORS/input_octets.dat,
// input_shorts.dat, input_ushorts.dat, ../C_OUT/output_wraps.dat, output_products.dat,
// output_words.dat). Exits 0 recorded, 1 recording failed.

#include <cstdio>
#include <cstdlib>

#include "kernels/vwide/support.h"
#include "recording/failure.h"
#include "recording/port_recording.h"

int main() {
    static kernel_values call(vwide_support().declaration);
    vwide_support().default_test_case(call);
    set_recording_notice([](const std::string& line) { std::fprintf(stderr, "vwide: %s\n", line.c_str()); });
    try {
        record_call(call);
    } catch (const failure& f) {
        std::fprintf(stderr, "vwide: %s\n", f.what());
        return f.kind() == failure_kind::limits ? EXIT_LIMIT_VIOLATION : EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
