// Speed of each kernel alone, of one recorded kernel call, and of a whole test bench run (histogram's
// and spmv's) against a baseline process that writes the same bytes with one write per file.
// Prints the ratios.
// Programs named after the benchmark options (another build of the test bench, say one from
// before a change) are timed as whole runs too, against the same baseline in the same run.

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kernels/histogram/test_case.h"
#include "kernels/histogram/histogram.h"
#include "kernels/histogram/ports.h"
#include "kernels/spmv/spmv.h"
#include "kernels/spmv/test_case.h"

namespace fs = std::filesystem;

namespace {

// The constructor hands its own fields to fill_test_case, so an object is ready for kernel calls
// once it is built.
struct test_case {
    std::int32_t n;
    std::int32_t feature[SAMPLE_COUNT], weight[SAMPLE_COUNT], hist[SAMPLE_COUNT];
    test_case() { fill_test_case(n, feature, weight, hist); }
};

// A run layout in a fresh temporary directory; the working directory is its work/ folder.
class run_layout {
public:
    run_layout() {
        // mkdtemp replaces the X's in place, so the pattern has to be a writable array, not a
        // pointer to a literal.
        char pattern[] = "/tmp/histogram-bench-XXXXXX";
        root_ = mkdtemp(pattern);
        fs::create_directories(root_ / "work");
        previous_ = fs::current_path();
        // The baselines write to paths such as ../INPUT_VECTORS, which from work/ lead into root_.
        // The previous directory must be read before this change, or the destructor could not go
        // back to it.
        fs::current_path(root_ / "work");
        clear();
    }
    ~run_layout() {
        // Leaves the tree before deleting it, so that the process is not left in a directory that
        // no longer exists.
        fs::current_path(previous_);
        fs::remove_all(root_);
    }
    // Empties both recording directories by removing and creating them again. Removing a missing
    // directory is no error, so the constructor can use this for the first creation too.
    void clear() const {
        for (const std::string_view dir : {INPUT_DIRECTORY_NAME, OUTPUT_DIRECTORY_NAME}) {
            fs::remove_all(root_ / dir);
            fs::create_directory(root_ / dir);
        }
    }

private:
    fs::path root_, previous_;
};

void kernel_compute(benchmark::State& state) {
    test_case t;
    for (auto _ : state) {
        benchmark::DoNotOptimize(histogram_compute(t.feature, t.weight, t.hist, t.n));
        // Makes the compiler treat memory as read here, so the kernel's stores cannot be dropped
        // as unused.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(kernel_compute);

void recorded_call(benchmark::State& state) {
    test_case t;
    run_layout layout;
    std::int64_t calls = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(histogram(t.feature, t.weight, t.hist, t.n));
        // Recordings pile up in the layout, so the directories are emptied after calls 512, 1024
        // and so on, which bounds the disk space used. The clock is stopped meanwhile, to keep the
        // deletion out of the time per call.
        if (++calls % 512 == 0) {
            state.PauseTiming();
            layout.clear();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(recorded_call)->Unit(benchmark::kMicrosecond);

// Runs the compute function of the declaration directly on the values, as the denominator for
// spmv_recorded_call's ratio.
void spmv_kernel_compute(benchmark::State& state) {
    kernel_values call(spmv_declaration());
    fill_spmv_test_case(call);
    for (auto _ : state) {
        spmv_declaration().compute(call);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(spmv_kernel_compute);

void spmv_recorded_call(benchmark::State& state) {
    kernel_values call(spmv_declaration());
    fill_spmv_test_case(call);
    run_layout layout;
    std::int64_t calls = 0;
    for (auto _ : state) {
        // The pointers lead into the storage of call, which therefore has to outlive the loop. The
        // directories are emptied on the same schedule as in recorded_call, so the two recorded
        // figures are taken alike.
        spmv(call["val"].data(), call["cols"].data(), call["row_delimiters"].data(), call["vec"].data(),
             call["out"].data());
        if (++calls % 512 == 0) {
            state.PauseTiming();
            layout.clear();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(spmv_recorded_call)->Unit(benchmark::kMicrosecond);

// Times a program from fork to exit, process start included. The child inherits work/ as its
// working directory, and execl searches no PATH, so program must be an absolute path or one that
// is valid from work/.
void run_process(benchmark::State& state, const char* program) {
    run_layout layout;
    std::int64_t runs = 0;
    for (auto _ : state) {
        const pid_t child = fork();
        if (child == 0) {
            execl(program, program, nullptr);
            // Reached only when execl fails. Without it the child would carry on in the benchmark
            // loop as a second copy of this process; _exit also skips the exit handlers and stdio
            // buffers inherited from the parent. Status 127 then shows up as a failed run below.
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // Death by a signal and a nonzero exit status both stop the benchmark, so the time of a
        // failed run is not reported as a result.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the program failed");
            break;
        }
        if (++runs % 256 == 0) {
            state.PauseTiming();
            layout.clear();
            state.ResumeTiming();
        }
    }
}
// The second argument becomes part of the benchmark's name, as in run_process/testbench; main
// looks the times up by these names, so a change here needs one there.
BENCHMARK_CAPTURE(run_process, testbench, TESTBENCH)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(run_process, one_write_baseline, BASELINE)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(run_process, spmv_testbench, SPMV_TESTBENCH)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(run_process, spmv_one_write_baseline, SPMV_BASELINE)->Unit(benchmark::kMicrosecond);

// Console output as usual, plus each run's time per iteration for the ratios.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // A run without iterations would divide by zero; left out of the map, it also drops
            // out of the ratios.
            if (run.iterations > 0) {
                // This is wall time in seconds whatever unit is displayed, so entries can be
                // divided by each other. Wall time also covers the wait for a child process. A
                // name reported again replaces its earlier entry.
                seconds[run.benchmark_name()] =
                    run.real_accumulated_time / static_cast<double>(run.iterations);
            }
        }
    }
    std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
    // Takes the library's own options out of argv, so what is left after argv[0] is read as
    // program paths.
    benchmark::Initialize(&argc, argv);
    std::vector<std::string> others;
    for (int i = 1; i < argc; ++i) {
        others.push_back(argv[i]);
        // The lambda keeps its own copy of the path, because a later push_back may move the
        // strings in others. Registration has to come before the benchmarks are run.
        benchmark::RegisterBenchmark(("run_process/" + others.back()).c_str(), [program = others.back()](
                                                                                   benchmark::State& state) {
            run_process(state, program.c_str());
        })->Unit(benchmark::kMicrosecond);
    }
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& s = reporter.seconds;
    const auto ratio = [&](const char* a, const char* b) {
        // Both benchmarks must have a time, so a ratio is left out when a filter or a failure
        // removed either one. Times of 30 and 20 microseconds print 1.50.
        if (s.count(a) && s.count(b)) {
            std::printf("%-42s %.2f\n", (std::string(a) + " / " + b).c_str(), s.at(a) / s.at(b));
        }
    };
    ratio("recorded_call", "kernel_compute");
    ratio("run_process/testbench", "run_process/one_write_baseline");
    ratio("spmv_recorded_call", "spmv_kernel_compute");
    ratio("run_process/spmv_testbench", "run_process/spmv_one_write_baseline");
    for (const std::string& program : others) {
        ratio(("run_process/" + program).c_str(), "run_process/one_write_baseline");
    }
    benchmark::Shutdown();
    return 0;
}
