// A kernel added as a user adds one: the project's sources copied into a tree of the test's own,
// a kernel's folder copied in (tests/cmake/kernel_tree/vadd: sum[i] = a[i] + b[i] over 64
// elements, a correct circuit and a broken one, no terms of its own in the harness) and its name
// added to kernels/KERNELS, the one line outside it. The tree is configured and the programs that
// the steps need are built; then the kernel is recorded, checked, replayed, listed in the helps
// beside the others, and co-simulated: its circuit equal, the broken one caught and shrunk.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr int LENGTH = 64;

// Each file of a tree (its path relative to the tree) with its content.
using tree_files = std::map<fs::path, std::string>;

// The files under from, each at `under` / its path from `from`, leaving out version control and
// build folders (any folder with a CMakeCache.txt).
void add_files(tree_files& files, const fs::path& from, const fs::path& under = {}) {
    for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& path = it->path();
        if (it->is_directory() && (path.filename() == ".git" || fs::exists(path / "CMakeCache.txt"))) {
            it.disable_recursion_pending();
        } else if (it->is_regular_file()) {
            files[under / fs::relative(path, from)] = read_file(path);
        }
    }
}

// Makes the folder `to` hold exactly these files, writing only those whose content differs, so
// that a build of it from an earlier run rebuilds only what changed. Returns the paths written.
std::vector<fs::path> sync_tree(const tree_files& files, const fs::path& to) {
    std::vector<fs::path> written;
    for (const auto& [path, content] : files) {
        const fs::path target = to / path;
        if (!fs::exists(target) || read_file(target) != content) {
            fs::create_directories(target.parent_path());
            write_file(target, content);
            written.push_back(path);
        }
    }
    std::vector<fs::path> stale;
    for (const auto& entry : fs::recursive_directory_iterator(to)) {
        const fs::path path = fs::relative(entry.path(), to);
        const auto after = files.lower_bound(path);
        const bool holds_a_file =
            after != files.end() &&
            (after->first == path || after->first.string().starts_with(path.string() + "/"));
        if (!holds_a_file) stale.push_back(entry.path());
    }
    for (const fs::path& path : stale) fs::remove_all(path);
    return written;
}

// The lines of text longer than 100 columns.
std::string lines_over_100(const std::string& text) {
    std::istringstream lines(text);
    std::string over;
    for (std::string line; std::getline(lines, line);) {
        if (line.size() > 100) over += line + "\n";
    }
    return over;
}

// The values of a vector file's transactions, in order, read without the project's reader.
std::vector<std::int32_t> values_of(const fs::path& file) {
    std::vector<std::int32_t> values;
    for (const auto& transaction : transactions_of(read_file(file))) {
        for (const std::string& line : transaction) {
            values.push_back(static_cast<std::int32_t>(std::stoull(line.substr(2), nullptr, 16)));
        }
    }
    return values;
}

class KernelTree : public testing::Test {
protected:
    // The tree, its folder added and its line, configured and its programs built, once for the
    // tests of this suite.
    static void SetUpTestSuite() {
        const fs::path tree = fs::path(TREE_DIR), source = tree / "source";
        tree_files files;
        add_files(files, PROJECT_SOURCE_DIR);
        add_files(files, fs::path(PROJECT_SOURCE_DIR) / "tests/cmake/kernel_tree/vadd", "kernels/vadd");
        add_files(files, fs::path(PROJECT_SOURCE_DIR) / "tests/cmake/kernel_tree/vaddd", "kernels/vaddd");
        add_files(files, fs::path(PROJECT_SOURCE_DIR) / "tests/cmake/kernel_tree/vscan", "kernels/vscan");
        add_files(files, fs::path(PROJECT_SOURCE_DIR) / "tests/cmake/kernel_tree/vwide", "kernels/vwide");
        files["kernels/KERNELS"] += "vadd\nvaddd\nvscan\nvwide\n";
        fs::create_directories(source);
        const std::vector<fs::path> written = sync_tree(files, source);

        std::vector<std::string> configure = {CMAKE_COMMAND,
                                              "-S",
                                              source.string(),
                                              "-B",
                                              (tree / "build").string(),
                                              "-DBUILD_TESTING=OFF",
                                              "-DCMAKE_BUILD_TYPE=Debug"};
        run_options options;
        if (std::string(CCACHE).size() > 0) {
            configure.push_back("-DCMAKE_CXX_COMPILER_LAUNCHER=" + std::string(CCACHE));
            options.environment.push_back("CCACHE_BASEDIR=" + tree.string());
        }
        // A build folder of an earlier run configures itself again where the tree changed, but a
        // kernel added to the list brings targets that its old makefiles do not know yet.
        if (!fs::exists(tree / "build/CMakeCache.txt") ||
            std::find(written.begin(), written.end(), fs::path("kernels/KERNELS")) != written.end()) {
            configured_ = run(configure, options);
            if (configured_.exit_code != 0) return;
        } else {
            configured_.exit_code = 0;
        }
        const unsigned jobs = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
        built_ = run({CMAKE_COMMAND, "--build", (tree / "build").string(), "-j", std::to_string(jobs),
                      "--target", "vadd_testbench", "record_stimuli", "vectors", "kernel_interface",
                      "cosim_vadd", "cosim_vadd_broken", "vaddd_testbench", "cosim_vaddd",
                      "cosim_vaddd_broken", "vscan_testbench", "cosim_vscan", "cosim_vscan_broken",
                      "vwide_testbench", "cosim_vwide", "cosim_vwide_broken"},
                     options);
    }

    void SetUp() override {
        ASSERT_EQ(configured_.exit_code, 0) << configured_.out << configured_.err;
        ASSERT_EQ(built_.exit_code, 0) << built_.out << built_.err;
        work_ = make_run_layout(dir_.path());
    }

    static std::string program(const std::string& path) {
        return (fs::path(TREE_DIR) / "build" / path).string();
    }

    run_result in_work(std::vector<std::string> argv) { return run(argv, in(work_)); }

    // The test bench's call, then `calls` calls of the class suite.
    void record(int calls) {
        const run_result testbench = in_work({program("kernels/vadd/vadd_testbench")});
        ASSERT_EQ(testbench.exit_code, 0) << testbench.err;
        const run_result suite =
            in_work({program("driver/record_stimuli"), "--kernel", "vadd", "suite", std::to_string(calls)});
        ASSERT_EQ(suite.exit_code, 0) << suite.err;
    }

    static inline run_result configured_, built_;
    temp_dir dir_;
    fs::path work_;
};

// Its files follow from its declaration, its test bench records its test case, and the tools
// that read recordings take it as any kernel's.
TEST_F(KernelTree, RecordedCheckedAndReplayedAsAnyKernel) {
    ASSERT_NO_FATAL_FAILURE(record(2));
    std::vector<std::int32_t> sums;
    for (int i = 0; i < LENGTH; ++i) sums.push_back(3 * i + 2);  // (i + 1) + (2i + 1)
    const std::string sum_file = read_file(dir_ / "C_OUT/output_sum.dat");
    EXPECT_EQ(sum_file.substr(0, reference_transaction(0, sums).size()), reference_transaction(0, sums));
    EXPECT_EQ(transactions_of(sum_file).size(), 3u);
    for (const char* file : {"INPUT_VECTORS/input_a.dat", "INPUT_VECTORS/input_b.dat"}) {
        EXPECT_EQ(transactions_of(read_file(dir_ / file)).size(), 3u) << file;
    }

    const std::string vectors = program("vectors/vectors");
    const run_result check = in_work({vectors, "check", "../INPUT_VECTORS", "../C_OUT"});
    EXPECT_EQ(check.exit_code, 0) << check.err;
    EXPECT_NE(
        check.out.find("../INPUT_VECTORS/input_a.dat: 3 transactions of 64 values, numbers 0 to 1 in 2 runs"),
        std::string::npos)
        << check.out;
    const run_result replay = in_work({vectors, "replay", "../INPUT_VECTORS", "../REPLAY"});
    EXPECT_EQ(replay.out, "replay: 3 transactions of vadd from ../INPUT_VECTORS into ../REPLAY\n")
        << replay.err;
    EXPECT_EQ(read_file(dir_ / "REPLAY/output_sum.dat"), sum_file);
    const run_result coverage = in_work({vectors, "coverage", "../INPUT_VECTORS"});
    EXPECT_EQ(coverage.exit_code, 0) << coverage.out;
    EXPECT_NE(coverage.out.find("sum_first_changed"), std::string::npos) << coverage.out;
}

// Three kernels' helps, each line within 100 columns, each naming the new kernel's files and
// classes beside the others'.
TEST_F(KernelTree, HelpsListTheThreeKernelsWithin100Columns) {
    const run_result record_help = run({program("driver/record_stimuli"), "--help"});
    ASSERT_EQ(record_help.exit_code, 0);
    EXPECT_EQ(lines_over_100(record_help.out), "");
    for (const char* listed :
         {"stimulus classes of histogram (the default):", "stimulus classes of spmv:",
          "stimulus classes of vadd:\n  ramp ", "histogram, spmv, gemm, vadd, vaddd, vscan or vwide"}) {
        EXPECT_NE(record_help.out.find(listed), std::string::npos) << listed << " in\n" << record_help.out;
    }
    const run_result interface_help = run({program("interface/kernel_interface"), "--help"});
    ASSERT_EQ(interface_help.exit_code, 0);
    EXPECT_EQ(lines_over_100(interface_help.out), "");
    EXPECT_NE(interface_help.out.find("histogram, spmv, gemm, vadd, vaddd, vscan or vwide"), std::string::npos)
        << interface_help.out;
    for (const char* command : {"check", "replay", "coverage"}) {
        const run_result help = run({program("vectors/vectors"), command, "--help"});
        ASSERT_EQ(help.exit_code, 0) << command;
        EXPECT_EQ(lines_over_100(help.out), "") << command;
        for (const char* listed : {"  histogram: ", "  spmv: ", "  vadd: input_a.dat (64)"}) {
            EXPECT_NE(help.out.find(listed), std::string::npos) << command << ": " << listed << " in\n"
                                                                << help.out;
        }
    }
}

// The circuit written for it has the interface that its declaration gives.
TEST_F(KernelTree, CircuitHasTheInterfaceOfItsDeclaration) {
    const std::string circuit =
        (fs::path(PROJECT_SOURCE_DIR) / "tests/cmake/kernel_tree/vadd/vadd_core.sv").string();
    const run_result r = run({program("interface/kernel_interface"), "vadd", "--check", circuit});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, circuit + ": vadd_core has the kernel interface of vadd\n") << r.err;
}

TEST_F(KernelTree, CorrectCircuitEqual) {
    ASSERT_NO_FATAL_FAILURE(record(4));
    const run_result r = in_work({program("cosim/cosim_vadd")});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("cosim_vadd: 5 transactions"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(": equal to ../C_OUT\n"), std::string::npos) << r.out;
}

// The broken circuit writes a[i] | b[i]: every difference is named by port and index with the
// inputs there, and the first failing call shrinks to one element where a and b share a bit.
TEST_F(KernelTree, BrokenCircuitCaughtExplainedAndShrunk) {
    ASSERT_NO_FATAL_FAILURE(record(1));
    const run_result r = in_work({program("cosim/cosim_vadd_broken")});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    // Element 0 of the test case: a = 1, b = 1, so 1 | 1 = 1 where the sum is 2.
    EXPECT_NE(
        r.out.find("transaction 0, sum[0]: expected 2 (0x00000002), actual 1 (0x00000001); inputs a[0] = 1, "
                   "b[0] = 1"),
        std::string::npos)
        << r.out;
    EXPECT_NE(
        r.out.find("\nshrunk transaction 0 from a with 64 non-zero values and b with 64 non-zero values to a "
                   "with 1 non-zero value and b with 1 non-zero value\n"),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("transaction 0 is the first to fail; ../RTL_OUT/repro holds just it."),
              std::string::npos)
        << r.out;

    const std::vector<std::int32_t> a = values_of(dir_ / "RTL_OUT/repro/INPUT_VECTORS/input_a.dat");
    const std::vector<std::int32_t> b = values_of(dir_ / "RTL_OUT/repro/INPUT_VECTORS/input_b.dat");
    ASSERT_EQ(a.size(), static_cast<std::size_t>(LENGTH));
    ASSERT_EQ(b.size(), static_cast<std::size_t>(LENGTH));
    std::vector<std::size_t> failing;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if ((a[i] | b[i]) !=
            static_cast<std::int32_t>(static_cast<std::uint32_t>(a[i]) + static_cast<std::uint32_t>(b[i]))) {
            failing.push_back(i);
        }
    }
    EXPECT_EQ(failing.size(), 1u) << "the shrunk call fails at one element";
    EXPECT_EQ(std::count(a.begin(), a.end(), 0) + std::count(b.begin(), b.end(), 0), 2 * LENGTH - 2)
        << "every other value shrunk to 0";

    // Its rerun fails in the same way, on that element alone.
    const run_result rerun =
        in_work({program("cosim/cosim_vadd_broken"), "--inputs", "../RTL_OUT/repro/INPUT_VECTORS",
                 "--expected", "../RTL_OUT/repro/C_OUT", "--output", "../RTL_OUT/again"});
    EXPECT_EQ(rerun.exit_code, 1) << rerun.out << rerun.err;
    EXPECT_NE(rerun.out.find("1 difference in 1 transaction"), std::string::npos) << rerun.out;
}

// The word of a double as the vector files write it, "0x%08llx", built here on its own.
std::string double_line(double value) {
    char line[32];
    std::snprintf(line, sizeof line, "0x%08llx\n", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)));
    return line;
}

// vaddd, a kernel of double ports and an int16 scalar (tests/cmake/kernel_tree/vaddd): its test
// bench's call recorded by the values' bit patterns, checked, replayed and minimized byte for
// byte, its circuit co-simulated equal, and the circuit one unit in the last place off caught
// with the values named as doubles, shrunk, and shown on its page.
TEST_F(KernelTree, DoublePortsRecordedReplayedAndCosimulated) {
    const run_result testbench = in_work({program("kernels/vaddd/vaddd_testbench")});
    ASSERT_EQ(testbench.exit_code, 0) << testbench.err;
    const run_result suite =
        in_work({program("driver/record_stimuli"), "--kernel", "vaddd", "suite", "2"});
    ASSERT_EQ(suite.exit_code, 0) << suite.err;
    std::string x = "[[transaction]] 0\n", z = x;
    for (int i = 0; i < 16; ++i) {
        x += double_line(i + 0.5);
        z += double_line((i + 0.5) + -0.25 * i + -3.0);
    }
    x += "[[/transaction]]\n";
    z += "[[/transaction]]\n";
    const std::string z_file = read_file(dir_ / "C_OUT/output_z.dat");
    EXPECT_EQ(read_file(dir_ / "INPUT_VECTORS/input_x.dat").substr(0, x.size()), x);
    EXPECT_EQ(z_file.substr(0, z.size()), z);
    const std::string bias = "[[transaction]] 0\n0xfffffffffffffffd\n[[/transaction]]\n";  // -3, sign-extended
    EXPECT_EQ(read_file(dir_ / "INPUT_VECTORS/input_bias.dat").substr(0, bias.size()), bias);
    EXPECT_EQ(transactions_of(z_file).size(), 3u);

    const std::string vectors = program("vectors/vectors");
    const run_result check = in_work({vectors, "check", "../INPUT_VECTORS", "../C_OUT"});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    const run_result replay = in_work({vectors, "replay", "../INPUT_VECTORS", "../REPLAY"});
    EXPECT_EQ(replay.exit_code, 0) << replay.err;
    EXPECT_EQ(read_file(dir_ / "REPLAY/output_z.dat"), z_file);
    // The test bench's call reaches both of the declaration's points: the suite is that call.
    const run_result minimize = in_work({vectors, "minimize", "../INPUT_VECTORS", "../SUITE"});
    EXPECT_EQ(minimize.exit_code, 0) << minimize.out << minimize.err;
    EXPECT_EQ(read_file(dir_ / "SUITE/INPUT_VECTORS/input_x.dat"), x);
    EXPECT_EQ(read_file(dir_ / "SUITE/C_OUT/output_z.dat"), z);

    const run_result equal = in_work({program("cosim/cosim_vaddd")});
    EXPECT_EQ(equal.exit_code, 0) << equal.out << equal.err;
    EXPECT_NE(equal.out.find(": equal to ../C_OUT\n"), std::string::npos) << equal.out;
    EXPECT_EQ(read_file(dir_ / "RTL_OUT/output_z.dat"), z_file);

    const run_result broken = in_work({program("cosim/cosim_vaddd_broken")});
    EXPECT_EQ(broken.exit_code, 1) << broken.out << broken.err;
    EXPECT_NE(broken.out.find("transaction 0, z[0]: expected -2.5 (0xc004000000000000), actual -2.5000000000000004 "
                              "(0xc004000000000001) (1 ulp; compared exactly); inputs x[0] = 0.5, y[0] = -0, "
                              "bias = -3"),
              std::string::npos)
        << broken.out;
    EXPECT_NE(broken.out.find("shrunk transaction 0"), std::string::npos) << broken.out;
    // Every value shrunk to +0, where the sum's pattern plus one is the smallest subnormal.
    const std::string repro_x = read_file(dir_ / "RTL_OUT/repro/INPUT_VECTORS/input_x.dat");
    std::string zeros = "[[transaction]] 0\n";
    for (int i = 0; i < 16; ++i) zeros += "0x00000000\n";
    EXPECT_EQ(repro_x, zeros + "[[/transaction]]\n");

    // Its page tables the inputs as doubles.
    const run_result page = in_work({program("cosim/cosim_vaddd_broken"), "--report", "../page.html"});
    EXPECT_EQ(page.exit_code, 1) << page.out << page.err;
    const std::string html = read_file(dir_ / "page.html");
    EXPECT_NE(html.find("<td class=\"number\">2.5</td><td class=\"number\">-0.5</td>"), std::string::npos);
}

// The names of the vector files in a folder, in order (not the recorder's own, which start with a dot).
std::vector<std::string> file_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.path().filename().string().starts_with("."))
            names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// vscan (tests/cmake/kernel_tree/vscan): 2 x 4 steps of int16 scanned into a scratch array of int64,
// a uint16 scalar output (spread) and a double result (mean). Its test bench's call is recorded as
// the words built here, with no file for the scratch array, checked and replayed byte for byte; its
// interface has o_spread and o_mean of their types' widths; its circuit, which sums through its
// scratch memory, is equal, and the broken one caught naming the scalar in its type.
TEST_F(KernelTree, ScalarOutputTypedResultAndScratchArray) {
    const run_result testbench = in_work({program("kernels/vscan/vscan_testbench")});
    ASSERT_EQ(testbench.exit_code, 0) << testbench.err;
    const run_result suite = in_work({program("driver/record_stimuli"), "--kernel", "vscan", "suite", "3"});
    ASSERT_EQ(suite.exit_code, 0) << suite.err;
    // Steps -3 .. 4: partial sums -3 -5 -6 -6 -5 -3 0 4, spread 4 - (-6) = 10, mean -24 / 8.
    std::string steps = "[[transaction]] 0\n";
    for (int i = 0; i < 8; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "0x%08llx\n",
                      static_cast<unsigned long long>(static_cast<std::int64_t>(i - 3)));
        steps += line;
    }
    steps += "[[/transaction]]\n";
    const std::string spread = "[[transaction]] 0\n0x0000000a\n[[/transaction]]\n";
    const std::string mean = "[[transaction]] 0\n" + double_line(-3.0) + "[[/transaction]]\n";
    EXPECT_EQ(file_names(dir_ / "INPUT_VECTORS"), std::vector<std::string>{"input_steps.dat"});
    EXPECT_EQ(file_names(dir_ / "C_OUT"), (std::vector<std::string>{"output_mean.dat", "output_spread.dat"}));
    EXPECT_EQ(read_file(dir_ / "INPUT_VECTORS/input_steps.dat").substr(0, steps.size()), steps);
    const std::string spread_file = read_file(dir_ / "C_OUT/output_spread.dat");
    const std::string mean_file = read_file(dir_ / "C_OUT/output_mean.dat");
    EXPECT_EQ(spread_file.substr(0, spread.size()), spread);
    EXPECT_EQ(mean_file.substr(0, mean.size()), mean);
    EXPECT_EQ(transactions_of(mean_file).size(), 4u);

    const std::string vectors = program("vectors/vectors");
    const run_result check = in_work({vectors, "check", "../INPUT_VECTORS", "../C_OUT"});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    const run_result replay = in_work({vectors, "replay", "../INPUT_VECTORS", "../REPLAY"});
    EXPECT_EQ(replay.exit_code, 0) << replay.err;
    EXPECT_EQ(read_file(dir_ / "REPLAY/output_spread.dat"), spread_file);
    EXPECT_EQ(read_file(dir_ / "REPLAY/output_mean.dat"), mean_file);
    // dump and compare read the result as a double; dump shows the steps, 2 x 4, by their indices.
    const run_result dump = in_work({vectors, "dump", "../C_OUT/output_mean.dat"});
    EXPECT_NE(dump.out.find("     0  -3 (0xc008000000000000)\n"), std::string::npos) << dump.out << dump.err;
    const run_result dump_steps = in_work({vectors, "dump", "../INPUT_VECTORS/input_steps.dat", "--transaction", "0"});
    EXPECT_EQ(dump_steps.out.substr(0, dump_steps.out.find("transaction 0", 1)),
              "transaction 0 (line 1): 8 values\n"
              "(0, 0)  -3\n(0, 1)  -2\n(0, 2)  -1\n(0, 3)  0\n(1, 0)  1\n(1, 1)  2\n(1, 2)  3\n(1, 3)  4\n")
        << dump_steps.err;
    fs::copy(dir_ / "C_OUT", dir_ / "OFF");
    std::string off = read_file(dir_ / "OFF/output_mean.dat");
    off.replace(off.find("0xc008000000000000"), 18, "0xc008000000000001");
    write_file(dir_ / "OFF/output_mean.dat", off);
    const run_result diff = in_work({vectors, "compare", "../C_OUT", "../OFF"});
    EXPECT_EQ(diff.exit_code, 1) << diff.err;
    EXPECT_NE(
        diff.out.find("transaction 0, value 0: expected -3 (0xc008000000000000), actual -3.0000000000000004 "
                      "(0xc008000000000001) (1 ulp; compared exactly)\n"),
        std::string::npos)
        << diff.out;

    const run_result interface = run({program("interface/kernel_interface"), "vscan"});
    EXPECT_EQ(interface.exit_code, 0) << interface.err;
    for (const char* port :
         {"    output logic      [63:0]        o_mean,\n", "    output logic      [15:0]        o_spread,\n",
          "    // partial: LENGTH = 8 words of int64, 3-bit addresses, the kernel's scratch"}) {
        EXPECT_NE(interface.out.find(port), std::string::npos) << port << " in\n" << interface.out;
    }
    const std::string circuit =
        (fs::path(PROJECT_SOURCE_DIR) / "tests/cmake/kernel_tree/vscan/vscan_core.sv").string();
    const run_result checked = run({program("interface/kernel_interface"), "vscan", "--check", circuit});
    EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;

    const run_result equal = in_work({program("cosim/cosim_vscan")});
    EXPECT_EQ(equal.exit_code, 0) << equal.out << equal.err;
    EXPECT_NE(equal.out.find(": equal to ../C_OUT\n"), std::string::npos) << equal.out;
    EXPECT_EQ(read_file(dir_ / "RTL_OUT/output_spread.dat"), spread_file);
    EXPECT_EQ(read_file(dir_ / "RTL_OUT/output_mean.dat"), mean_file);
    EXPECT_FALSE(fs::exists(dir_ / "RTL_OUT/output_partial.dat"));

    const run_result broken = in_work({program("cosim/cosim_vscan_broken")});
    EXPECT_EQ(broken.exit_code, 1) << broken.out << broken.err;
    EXPECT_NE(broken.out.find("transaction 0, spread: expected 10 (0x0000000a), actual 11 (0x0000000b)\n"),
              std::string::npos)
        << broken.out;
}

// A vector file of one transaction, numbered 0, of these words, written here as "0x%08llx".
std::string words_file(const std::vector<std::uint64_t>& words) {
    std::string text = "[[transaction]] 0\n";
    for (const std::uint64_t word : words) {
        char line[32];
        std::snprintf(line, sizeof line, "0x%08llx\n", static_cast<unsigned long long>(word));
        text += line;
    }
    return text + "[[/transaction]]\n";
}

// vwide (tests/cmake/kernel_tree/vwide): memories of 8, 16 and 64 bits, signed and unsigned. Its
// test bench's call is recorded as the words worked out here (the sign extension of an int8, an
// int16 and an int64, the zero extension of a uint16 and a uint64), and checked; its circuit is
// equal and writes the outputs back byte for byte; the circuit that takes an octet as unsigned is
// caught where one is negative, the values named in their types, and shrunk.
TEST_F(KernelTree, NarrowAndWideIntegerMemoriesCosimulated) {
    const run_result testbench = in_work({program("kernels/vwide/vwide_testbench")});
    ASSERT_EQ(testbench.exit_code, 0) << testbench.err;
    const run_result suite = in_work({program("driver/record_stimuli"), "--kernel", "vwide", "suite", "2"});
    ASSERT_EQ(suite.exit_code, 0) << suite.err;
    const std::map<std::string, std::vector<std::uint64_t>> first_call = {
        {"INPUT_VECTORS/input_octets.dat",
         {0xffffffffffffff80, 0x7f, 0xffffffffffffffff, 0, 1, 0xfffffffffffffffd, 5, 0xffffffffffffff9c}},
        {"INPUT_VECTORS/input_shorts.dat",
         {0xffffffffffff8000, 0x7fff, 0xffffffffffffffff, 0, 300, 128, 0xfffffffffffffffe, 1000}},
        {"INPUT_VECTORS/input_ushorts.dat", {0xffff, 0, 1, 0x8000, 40000, 2, 7, 0xfffe}},
        // -32896 cut to 16 bits is 32640; 127 + 32767 is -32642.
        {"C_OUT/output_wraps.dat", {0x7f80, 0xffffffffffff807e, 0xfffffffffffffffe, 0, 301, 125, 3, 900}},
        {"C_OUT/output_products.dat",
         {0x3fffc000000000, 0, 0x10000, 0, 0xb71b000000, 0xfffffffffd000000, 0xffffffffffba0000,
          0xfffe79630d400000}},
        {"C_OUT/output_words.dat",
         {0xffff800000000080, 0x7fff0000007f, 0x1ffff000000ff, 0x8000000000000000, 0x9c40012c00000001,
          0x20080000000fd, 0x7fffe00000005, 0xfffe03e80000009c}},
    };
    for (const auto& [file, words] : first_call) {
        const std::string expected = words_file(words);
        EXPECT_EQ(read_file(dir_ / file).substr(0, expected.size()), expected) << file;
    }
    const run_result check = in_work({program("vectors/vectors"), "check", "../INPUT_VECTORS", "../C_OUT"});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;

    const run_result equal = in_work({program("cosim/cosim_vwide")});
    EXPECT_EQ(equal.exit_code, 0) << equal.out << equal.err;
    EXPECT_NE(equal.out.find("cosim_vwide: 3 transactions"), std::string::npos) << equal.out;
    for (const char* file : {"output_wraps.dat", "output_products.dat", "output_words.dat"}) {
        EXPECT_EQ(read_file(dir_ / "RTL_OUT" / file), read_file(dir_ / "C_OUT" / file)) << file;
    }

    const run_result broken = in_work({program("cosim/cosim_vwide_broken")});
    EXPECT_EQ(broken.exit_code, 1) << broken.out << broken.err;
    // 128 in place of -128: the product's sign turned.
    EXPECT_NE(broken.out.find("transaction 0, products[0]: expected 18014123631575040 (0x3fffc000000000), actual "
                              "-18014123631575040 (0xffc0004000000000); inputs octets[0] = -128, shorts[0] = "
                              "-32768, ushorts[0] = 65535"),
              std::string::npos)
        << broken.out;
    EXPECT_EQ(broken.out.find("wraps["), std::string::npos) << broken.out;
    EXPECT_NE(broken.out.find("shrunk transaction 0"), std::string::npos) << broken.out;
}

}  // namespace
