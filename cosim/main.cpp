// The co-simulation harness: drives a circuit that implements the kernel interface from recorded
// input vectors, one call at a time, writes its results as vector files and checks them against
// the C++ kernel's recorded outputs.

#include <cstdio>
#include <cstring>
#include <optional>

#include "calls/output_file.h"
#include "calls/recording_lock.h"
#include "calls/text.h"
#include "cosim/coverage/line_coverage.h"
#include "cosim/simulate/circuit.h"
#include "cosim/harness_run.h"
#include "cosim/terms/terms_table.h"
#include "cosim/read/options.h"
#include "cosim/read/recording_check.h"
#include "recording/failure.h"

namespace {

// A run: read, simulate and compare each call; shrink the first failing one; report.
int run(const char* program, const cosim_options& opt) {
    const kernel_terms& terms = run_terms(opt);
    // The whole run reads one state of the recording: calls recorded meanwhile wait for it.
    const recording_read_lock reading({opt.inputs, opt.expected});
    check_recording(terms.kernel.declaration, opt);
    harness_run harness(program, terms, opt);
    while (const recorded_call* recorded = harness.read()) {
        const double seconds = harness.simulate(recorded->call);
        if (harness.broke_rule()) {
            harness.compare_broken(*recorded);
            std::optional<report_failure> first = harness.shrink_first();
            return harness.report_broken(*recorded, std::move(*first), seconds);
        }
        harness.compare(*recorded, seconds);
        if (opt.first_failure && harness.failed()) break;
    }
    harness.finish_calls();
    return harness.report(harness.shrink_first());
}

}  // namespace

int main(int argc, char** argv) {
    try {
        cosim_options opt;
        const std::optional<int> answered = parse_options(argc, argv, opt);
        int status = 0;
        if (answered) {
            status = *answered;
        } else if (!opt.coverage_summary.empty()) {
            const std::string& info = opt.coverage_summary;
            std::printf("%s\n", coverage_summary(parse_lcov_info(read_coverage_file(info), info)).c_str());
        } else {
            status = run(argv[0], opt);
        }
        if (const int error = finish_stdout()) {
            std::fprintf(stderr, "%s: write error on standard output: %s\n", HARNESS_NAME, std::strerror(error));
            return TROUBLE;
        }
        return status;
    } catch (const failure& f) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", HARNESS_NAME, terminal_text(f.what()).c_str());
        return TROUBLE;
    }
}
