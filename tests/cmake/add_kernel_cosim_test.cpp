// add_kernel_cosim as a user meets it: copies of the circuit of one's own (examples/history, read
// latency 3) in a project of their own that adds this one with add_subdirectory, in a scratch
// folder. Only CMake runs, nothing is compiled: a copy whose ports break the kernel interface is
// refused before that, and the tests a circuit gets are read from CTest's list and its lint run.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

using edit = std::pair<std::string, std::string>;  // every occurrence of first becomes second

std::string edited_circuit(const std::vector<edit>& edits) {
    std::string text = read_file(fs::path(PROJECT_SOURCE_DIR) / "examples/history/histogram_history.sv");
    for (const auto& [from, to] : edits) {
        EXPECT_NE(text.find(from), std::string::npos) << "no longer in examples/history: " << from;
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
    }
    return text;
}

// A project of one's own in a scratch folder: histogram_history.sv and a CMakeLists.txt that adds
// this project and then the given add_kernel_cosim calls.
struct own_project {
    temp_dir dir;
    fs::path build = dir / "build";

    explicit own_project(const std::string& circuits) {
        write_file(dir / "CMakeLists.txt",
                   "cmake_minimum_required(VERSION 3.25)\n"
                   "project(own LANGUAGES CXX)\n"
                   "include(CTest)\n"
                   "add_subdirectory(" PROJECT_SOURCE_DIR " histogram)\n" +
                       circuits);
        write_circuit({});
    }
    void write_circuit(const std::vector<edit>& edits) {
        write_file(dir / "histogram_history.sv", edited_circuit(edits));
        // Newer than anything the configuration wrote, whatever the file system's time resolution.
        fs::last_write_time(dir / "histogram_history.sv", fs::file_time_type::clock::now() + std::chrono::hours(1));
    }
    run_result cmake(std::vector<std::string> args) const {
        args.insert(args.begin(), CMAKE_COMMAND);
        run_options in;
        in.working_directory = dir.path();
        return run(args, in);
    }
    run_result configure() const { return cmake({"-S", dir.path().string(), "-B", build.string()}); }
    run_result ctest(std::vector<std::string> args) const {
        args.insert(args.begin(), {CTEST_COMMAND, "--test-dir", build.string()});
        run_options in;
        in.working_directory = dir.path();
        return run(args, in);
    }
};

const std::string one_copy =
    "add_kernel_cosim(NAME cosim_copy TOP histogram_history SOURCES histogram_history.sv READ_LATENCY 3)\n";

struct refused_case {
    const char* name;
    std::vector<edit> edits;
    std::vector<std::string> lines;  // every line about a port, in the interface's order
};

void PrintTo(const refused_case& c, std::ostream* out) { *out << c.name; }

class RefusedCopy : public testing::TestWithParam<refused_case> {};

// The copy configures as it is; edited, the build runs CMake again, which stops with one line per
// port that breaks the interface (and none about the others), and nothing is compiled.
TEST_P(RefusedCopy, StopsTheBuildWithOneLinePerPortBeforeAnythingIsCompiled) {
    const refused_case& c = GetParam();
    own_project project(one_copy);
    const run_result configured = project.configure();
    ASSERT_EQ(configured.exit_code, 0) << configured.out << configured.err;

    project.write_circuit(c.edits);
    const run_result built = project.cmake({"--build", project.build.string(), "--target", "cosim_copy"});
    EXPECT_NE(built.exit_code, 0);
    const std::string output = built.out + built.err;
    EXPECT_NE(output.find("cosim_copy: the top module histogram_history does not have the kernel interface"),
              std::string::npos)
        << output;
    std::vector<std::string> found;
    const std::regex port_line(R"(\n    ([io]_[a-z_]+: [^\n]*))");
    for (std::sregex_iterator it(output.begin(), output.end(), port_line), end; it != end; ++it) {
        found.push_back((*it)[1]);
    }
    EXPECT_EQ(found, c.lines) << output;
    for (const auto& entry : fs::recursive_directory_iterator(project.build)) {
        EXPECT_NE(entry.path().extension(), ".o") << entry.path();
    }
}

// Every port of the copy written with an ascending range ([0:31], [0:ADDR_WIDTH-1]), o_end as
// given (its width as in the interface, or another), and the select of a port's bits to match.
std::vector<edit> ascending_ports(const std::string& end_range) {
    return {{"input  wire logic signed [31:0]    i_n", "input  wire logic signed [0:31]    i_n"},
            {"output logic signed [31:0]         o_end", "output logic signed " + end_range + "         o_end"},
            {"output logic      [ADDR_WIDTH-1:0] o_", "output logic      [0:ADDR_WIDTH-1] o_"},
            {"input  wire logic [31:0]           i_", "input  wire logic [0:31]           i_"},
            {"output logic      [31:0]           o_", "output logic      [0:31]           o_"},
            {"i_feature_read_data[ADDR_WIDTH-1:0]", "i_feature_read_data[32-ADDR_WIDTH:31]"}};  // its low bits
}

INSTANTIATE_TEST_SUITE_P(
    AddKernelCosim, RefusedCopy,
    testing::Values(
        refused_case{"ascending_ranges_narrow_end", ascending_ports("[0:15]"), {"o_end: 16 bits, the interface needs 32"}},
        refused_case{"narrow_end",
                     {{"output logic signed [31:0]         o_end", "output logic signed [15:0]         o_end"}},
                     {"o_end: 16 bits, the interface needs 32"}},
        refused_case{"addresses_one_bit_short",
                     {{"localparam int ADDR_WIDTH = $clog2(SAMPLE_COUNT)", "localparam int ADDR_WIDTH = $clog2(SAMPLE_COUNT) - 1"}},
                     {"o_feature_read_addr: 9 bits, the interface needs 10",
                      "o_feature_write_addr: 9 bits, the interface needs 10",
                      "o_weight_read_addr: 9 bits, the interface needs 10",
                      "o_weight_write_addr: 9 bits, the interface needs 10",
                      "o_hist_read_addr: 9 bits, the interface needs 10",
                      "o_hist_write_addr: 9 bits, the interface needs 10"}},
        refused_case{"renamed_turned_and_narrow",
                     {{"i_start", "i_go"},
                      {"input  wire logic                  i_rst,", "output logic                       i_rst,"},
                      {"input  wire logic [31:0]           i_hist_read_data", "input  wire logic [15:0]           i_hist_read_data"},
                      {"output logic                       o_done,", "output logic [1:0]                 o_done,"}},
                     {"i_rst: an output, the interface needs an input",
                      "i_start: missing, the interface needs an input of 1 bit",
                      "o_done: 2 bits, the interface needs 1",
                      "i_hist_read_data: 16 bits, the interface needs 32",
                      "i_go: an input that the interface does not have (the harness would not drive it)"}}),
    [](const testing::TestParamInfo<refused_case>& info) { return std::string(info.param.name); });

// A circuit whose ports are written with ascending ranges, one of them a packed array of two
// ascending halves ([0:1][0:15]), has the interface's widths: it configures (Verilator's warning
// about the style waived, as its author would), and its tests are registered.
TEST(AddKernelCosim, PortsWithAscendingRangesHaveTheirWidths) {
    own_project project(
        "add_kernel_cosim(NAME cosim_copy TOP histogram_history SOURCES histogram_history.sv READ_LATENCY 3\n"
        "                 VERILATOR_ARGS -Wno-LITENDIAN)\n");
    std::vector<edit> edits = ascending_ports("[0:31]");
    edits.push_back({"output logic      [0:31]           o_hist_write_data",
                     "output logic      [0:1][0:15]      o_hist_write_data"});
    project.write_circuit(edits);
    const run_result configured = project.configure();
    EXPECT_EQ(configured.exit_code, 0) << configured.out << configured.err;
    EXPECT_EQ((configured.out + configured.err).find("does not have the kernel interface"), std::string::npos)
        << configured.out << configured.err;
    const run_result listed = project.ctest({"-N"});
    EXPECT_NE(listed.out.find(": cosim_copy.suite.seed1\n"), std::string::npos) << listed.out;
}

// READ_LATENCY and SAMPLE_COUNT come from add_kernel_cosim; PARAMETERS that disagree are refused.
TEST(AddKernelCosim, RefusesParametersThatDisagreeWithTheDeclaredLatency) {
    own_project project(
        "add_kernel_cosim(NAME cosim_copy TOP histogram_history SOURCES histogram_history.sv READ_LATENCY 3\n"
        "                 PARAMETERS READ_LATENCY=1)\n");
    const run_result configured = project.configure();
    EXPECT_NE(configured.exit_code, 0);
    EXPECT_NE(configured.err.find("cosim_copy: PARAMETERS sets READ_LATENCY=1, but the circuit runs with"),
              std::string::npos)
        << configured.err;
}

// A KERNEL that is no kernel's stops the configuration, naming every kernel once.
TEST(AddKernelCosim, RefusesAKernelThatIsNoneNamingEachKernelOnce) {
    own_project project("add_kernel_cosim(NAME cosim_copy KERNEL histogrm TOP histogram_history\n"
                        "                 SOURCES histogram_history.sv READ_LATENCY 3)\n");
    const run_result configured = project.configure();
    EXPECT_NE(configured.exit_code, 0);
    std::smatch listed;
    ASSERT_TRUE(std::regex_search(configured.err, listed,
                                  std::regex("add_kernel_cosim: KERNEL histogrm is no kernel \\(kernels: ([^)]*)\\)")))
        << configured.err;
    std::vector<std::string> kernels;
    std::istringstream names(std::regex_replace(listed[1].str(), std::regex(","), " "));  // CMake may wrap it
    for (std::string name; names >> name;) kernels.push_back(name);
    EXPECT_EQ(std::count(kernels.begin(), kernels.end(), "histogram"), 1) << listed[1];
    EXPECT_EQ(std::count(kernels.begin(), kernels.end(), "spmv"), 1) << listed[1];
}

// CYCLE_LIMIT takes what --cycle-limit takes, a whole number from 1 to 2^40: anything else stops
// the configuration, naming the value.
TEST(AddKernelCosim, RefusesACycleLimitThatIsNoNumberOfCycles) {
    for (const std::string limit : {"0", "20k", "1099511627777"}) {
        own_project project("add_kernel_cosim(NAME cosim_copy TOP histogram_history SOURCES histogram_history.sv "
                            "READ_LATENCY 3\n                 CYCLE_LIMIT " + limit + ")\n");
        const run_result configured = project.configure();
        EXPECT_NE(configured.exit_code, 0) << limit;
        EXPECT_NE(configured.err.find("add_kernel_cosim: CYCLE_LIMIT must be a whole number of cycles from 1 to "
                                      "1099511627776, not '" + limit + "'"),
                  std::string::npos)
            << configured.err;
    }
}

// WAIVE takes the names of the interface's rules: another stops the configuration, naming it and
// every rule of cosim/simulate/rules.def.
TEST(AddKernelCosim, RefusesToWaiveARuleOfNoName) {
    own_project project("add_kernel_cosim(NAME cosim_copy TOP histogram_history SOURCES histogram_history.sv "
                        "READ_LATENCY 3\n                 WAIVE done_once done_twice)\n");
    const run_result configured = project.configure();
    EXPECT_NE(configured.exit_code, 0);
    std::smatch listed;
    ASSERT_TRUE(std::regex_search(
        configured.err, listed,
        std::regex("add_kernel_cosim: WAIVE done_twice is no rule of the interface \\(the rules: ([^)]*)\\)\n")))
        << configured.err;
    const std::string rules = read_file(fs::path(PROJECT_SOURCE_DIR) / "cosim/simulate/rules.def");
    std::istringstream names(std::regex_replace(listed[1].str(), std::regex(","), " "));
    std::size_t count = 0;
    for (std::string name; names >> name; ++count) {
        EXPECT_NE(rules.find("\nPROTOCOL_RULE(" + name + ", "), std::string::npos) << name;
    }
    std::size_t lines = 0;
    for (std::size_t at = rules.find("\nPROTOCOL_RULE("); at != std::string::npos; at = rules.find("\nPROTOCOL_RULE(", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(count, lines);
}

// COMPARE takes a rule for an array that the kernel writes, a tolerance only for a float or double
// one: histogram's int32 hist compares exactly, and weight is only read.
TEST(AddKernelCosim, RefusesACompareThatTheKernelCannotTake) {
    for (const auto& [rule, message] :
         {std::pair<std::string, std::string>{"hist=ulp:4", "add_kernel_cosim: COMPARE hist=ulp:4: hist holds int32 "
                                                            "values, which compare exactly: a tolerance is for float "
                                                            "and double outputs"},
          {"weight=exact", "add_kernel_cosim: COMPARE weight=exact: weight is no output of histogram"}}) {
        own_project project("add_kernel_cosim(NAME cosim_copy TOP histogram_history SOURCES histogram_history.sv "
                            "READ_LATENCY 3\n                 COMPARE " + rule + ")\n");
        const run_result configured = project.configure();
        EXPECT_NE(configured.exit_code, 0) << rule;
        EXPECT_NE(configured.err.find(message), std::string::npos) << configured.err;
    }
}

// COVERAGE verilates the circuit with line and user coverage (toggle: toggle coverage too) and
// adds its target name.coverage; a circuit without it gets no coverage flag, no coverage runtime
// and no such target, unless KERNEL_COSIM_COVERAGE asks it for every circuit. COVERAGE takes
// nothing or toggle.
TEST(AddKernelCosim, CoverageIsVerilatedOnlyIntoTheCircuitsThatAskForIt) {
    own_project project(
        "add_kernel_cosim(NAME cosim_lines TOP histogram_history SOURCES histogram_history.sv READ_LATENCY 3\n"
        "                 COVERAGE SEEDS 1)\n"
        "add_kernel_cosim(NAME cosim_toggles TOP histogram_history SOURCES histogram_history.sv READ_LATENCY 3\n"
        "                 COVERAGE toggle SEEDS 1)\n" +
        one_copy);
    ASSERT_EQ(project.configure().exit_code, 0);
    const auto model = [&](const std::string& name, const std::string& file) {
        return read_file(project.build / "CMakeFiles" / (name + ".dir") / ("V" + name + ".dir") / file);
    };
    const auto verilated = [&](const std::string& name) { return model(name, "verilator_args.txt"); };
    EXPECT_NE(verilated("cosim_lines").find(";--coverage-line;--coverage-user;"), std::string::npos);
    EXPECT_EQ(verilated("cosim_lines").find("--coverage-toggle"), std::string::npos);
    EXPECT_NE(verilated("cosim_toggles").find(";--coverage-line;--coverage-user;--coverage-toggle;"),
              std::string::npos);
    EXPECT_EQ(verilated("cosim_copy").find("--coverage"), std::string::npos) << verilated("cosim_copy");
    EXPECT_NE(model("cosim_copy", "Vcosim_copy.cmake").find("set(Vcosim_copy_COVERAGE 0)"), std::string::npos);
    const run_result targets = project.cmake({"--build", project.build.string(), "--target", "help"});
    EXPECT_NE(targets.out.find("cosim_lines.coverage"), std::string::npos) << targets.out;
    EXPECT_NE(targets.out.find("cosim_toggles.coverage"), std::string::npos) << targets.out;
    EXPECT_EQ(targets.out.find("cosim_copy.coverage"), std::string::npos) << targets.out;

    ASSERT_EQ(project.cmake({"-S", project.dir.path().string(), "-B", project.build.string(),
                             "-DKERNEL_COSIM_COVERAGE=ON"})
                  .exit_code,
              0);
    EXPECT_NE(verilated("cosim_copy").find(";--coverage-line;--coverage-user;"), std::string::npos);

    own_project refused("add_kernel_cosim(NAME cosim_copy TOP histogram_history SOURCES histogram_history.sv "
                        "READ_LATENCY 3 COVERAGE fast)\n");
    const run_result configured = refused.configure();
    EXPECT_NE(configured.exit_code, 0);
    EXPECT_NE(configured.err.find("add_kernel_cosim: COVERAGE takes nothing or toggle, not 'fast'"), std::string::npos)
        << configured.err;
}

// QUALIFY: yosys's mutants written at configure time and a test name.qualify; a circuit that
// yosys cannot read (a simulation model's `real`) configures, and its name.qualify refuses at
// once, naming the file, the line and what yosys could not read.
TEST(AddKernelCosim, QualifyListsTheMutantsOrRefusesACircuitThatYosysCannotRead) {
    own_project project(
        "add_kernel_cosim(NAME cosim_qualified TOP histogram_history SOURCES histogram_history.sv READ_LATENCY 3\n"
        "                 QUALIFY MUTANTS 7 SEED 3 NO_LINT SEEDS 1)\n");
    ASSERT_EQ(project.configure().exit_code, 0);
    const std::string listed = read_file(project.build / "cosim_qualified.qualify/mutants.txt");
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 7) << listed;
    EXPECT_NE(listed.find("mutate -ctrl kernel_cosim_mutant 16 7 -mode "), std::string::npos) << listed;
    EXPECT_NE(project.ctest({"-N"}).out.find(": cosim_qualified.qualify\n"), std::string::npos);

    project.write_circuit({{"    logic               busy;\n", "    logic               busy;\n    real scale = 1.5;\n"}});
    ASSERT_EQ(project.configure().exit_code, 0);
    const run_result refused = project.ctest({"-R", "qualify", "--output-on-failure"});
    EXPECT_NE(refused.exit_code, 0);
    EXPECT_NE(refused.out.find("cosim_qualified.qualify: refused: yosys cannot read the circuit"), std::string::npos)
        << refused.out;
    EXPECT_NE(refused.out.find("histogram_history.sv:50: ERROR: syntax error, unexpected TOK_REAL"), std::string::npos)
        << refused.out;

    own_project wrong("add_kernel_cosim(NAME cosim_copy TOP histogram_history SOURCES histogram_history.sv "
                      "READ_LATENCY 3 QUALIFY MUTANTS 0)\n");
    const run_result configured = wrong.configure();
    EXPECT_NE(configured.exit_code, 0);
    EXPECT_NE(configured.err.find("add_kernel_cosim: MUTANTS must be 1 to 999, not '0'"), std::string::npos)
        << configured.err;
}

// A circuit with a lint warning: its NAME.lint fails, even when VERILATOR_ARGS make warnings not
// fatal; waived in VERILATOR_ARGS it passes; NO_LINT leaves the test out. Every circuit has a
// test on the suite class and joins the regression of the project that adds this one.
TEST(AddKernelCosim, LintsEachCircuitAndRegistersTheSuiteAndTheRegression) {
    own_project project(
        "add_kernel_cosim(NAME cosim_warns TOP histogram_history SOURCES histogram_history.sv READ_LATENCY 3\n"
        "                 VERILATOR_ARGS -Wno-fatal SEEDS 1)\n"
        "add_kernel_cosim(NAME cosim_waived TOP histogram_history SOURCES histogram_history.sv READ_LATENCY 3\n"
        "                 VERILATOR_ARGS -Wno-UNUSEDSIGNAL SEEDS 1)\n"
        "add_kernel_cosim(NAME cosim_unlinted TOP histogram_history SOURCES histogram_history.sv READ_LATENCY 3\n"
        "                 NO_LINT SEEDS 1)\n");
    project.write_circuit({{"    logic               busy;\n", "    logic               busy;\n    logic spare = 1'b0;\n"}});
    const run_result configured = project.configure();
    ASSERT_EQ(configured.exit_code, 0) << configured.out << configured.err;

    const run_result listed = project.ctest({"-N"});
    for (const char* test : {"cosim_warns.lint", "cosim_waived.lint", "cosim_warns.suite.seed1",
                             "cosim_unlinted.suite.seed1", "regress.record", "regress.cosim.cosim_warns",
                             "regress.cosim.cosim_unlinted"}) {
        EXPECT_NE(listed.out.find(std::string(": ") + test + "\n"), std::string::npos) << test << "\n" << listed.out;
    }
    EXPECT_EQ(listed.out.find("cosim_unlinted.lint"), std::string::npos) << listed.out;
    // The histogram project's own circuits are not built for a project that adds it.
    EXPECT_EQ(listed.out.find("regress.cosim.cosim_broken"), std::string::npos) << listed.out;

    const run_result linted = project.ctest({"-R", "\\.lint$", "--output-on-failure"});
    EXPECT_NE(linted.exit_code, 0);
    EXPECT_NE(linted.out.find("%Warning-UNUSEDSIGNAL"), std::string::npos) << linted.out;
    EXPECT_NE(linted.out.find("cosim_warns.lint"), std::string::npos) << linted.out;
    EXPECT_NE(linted.out.find("50% tests passed, 1 tests failed out of 2"), std::string::npos) << linted.out;
}

// A circuit of one's own in a folder named as a user may name one, a space and a quote in it, one
// copy beside the CMakeLists and one in a subfolder with a space and a double quote: each lint
// passes (Verilator would lint them under names cut at the space), and the proof of a circuit
// there (the project's broken one, copied in, which fails it at once) runs and fails as expected.
TEST(AddKernelCosim, ACircuitInAFolderWithASpaceAndAQuoteIsLintedAndProvenThere) {
    temp_dir dir;
    const fs::path folder = dir / "my proj's circuit", build = folder / "build";
    const fs::path sub = folder / "rtl \"v2\"";
    fs::create_directories(sub);
    const std::string circuit = edited_circuit({});
    write_file(folder / "histogram_history.sv", circuit);
    write_file(sub / "histogram_history.sv", circuit);
    fs::copy_file(fs::path(PROJECT_SOURCE_DIR) / "kernels/histogram/histogram_core.sv", folder / "histogram_core.sv");
    write_file(folder / "CMakeLists.txt",
               "cmake_minimum_required(VERSION 3.25)\n"
               "project(own LANGUAGES CXX)\n"
               "include(CTest)\n"
               "add_subdirectory(" PROJECT_SOURCE_DIR " histogram)\n"
               "add_kernel_cosim(NAME cosim_here TOP histogram_history SOURCES histogram_history.sv READ_LATENCY 3\n"
               "                 SEEDS 1)\n"
               "add_kernel_cosim(NAME cosim_below TOP histogram_history SOURCES \"rtl \\\"v2\\\"/histogram_history.sv\"\n"
               "                 READ_LATENCY 3 SEEDS 1)\n"
               "add_kernel_proof(NAME broken_here TOP histogram_core SOURCES histogram_core.sv READ_LATENCY 1 DEPTH 16\n"
               "                 PARAMETERS HAZARD=0 EXPECT_FAILURE)\n");
    run_options in;
    in.working_directory = folder;
    const run_result configured = run({CMAKE_COMMAND, "-S", folder.string(), "-B", build.string()}, in);
    ASSERT_EQ(configured.exit_code, 0) << configured.out << configured.err;
    const run_result tested =
        run({CTEST_COMMAND, "--test-dir", build.string(), "-R", "\\.(lint|proof)$", "--output-on-failure"}, in);
    EXPECT_EQ(tested.exit_code, 0) << tested.out << tested.err;
    for (const std::string test : {"cosim_here.lint", "cosim_below.lint", "broken_here.proof"}) {
        const std::regex passed("Test +#[0-9]+: " + std::regex_replace(test, std::regex("\\."), "\\.") +
                                " \\.+ +Passed");
        EXPECT_TRUE(std::regex_search(tested.out, passed)) << test << "\n" << tested.out;
    }
}

// A circuit of spmv of one's own (a copy of the project's) with KERNEL spmv: its tests are spmv's
// classes, and it joins spmv's regression, in steps of their own. A copy whose row delimiters'
// addresses are a bit short is refused with the sizes of every memory.
TEST(AddKernelCosim, ACircuitOfAnotherKernelFollowsItsDeclaration) {
    temp_dir dir;
    const std::string spmv = read_file(fs::path(PROJECT_SOURCE_DIR) / "kernels/spmv/spmv_core.sv");
    write_file(dir / "spmv_copy.sv", spmv);
    write_file(dir / "CMakeLists.txt",
               "cmake_minimum_required(VERSION 3.25)\n"
               "project(own LANGUAGES CXX)\n"
               "include(CTest)\n"
               "add_subdirectory(" PROJECT_SOURCE_DIR " histogram)\n"
               "add_kernel_cosim(NAME cosim_spmv_copy KERNEL spmv TOP spmv_core SOURCES spmv_copy.sv SEEDS 1)\n");
    run_options in;
    in.working_directory = dir.path();
    const fs::path build = dir / "build";
    const run_result configured = run({CMAKE_COMMAND, "-S", dir.path().string(), "-B", build.string()}, in);
    ASSERT_EQ(configured.exit_code, 0) << configured.out << configured.err;
    const run_result listed = run({CTEST_COMMAND, "--test-dir", build.string(), "-N"}, in);
    for (const char* test : {"cosim_spmv_copy.lint", "cosim_spmv_copy.default.seed1", "cosim_spmv_copy.one_row_all.seed1",
                             "cosim_spmv_copy.suite.seed1", "regress.spmv.record", "regress.spmv.coverage",
                             "regress.spmv.replay", "regress.cosim.cosim_spmv_copy"}) {
        EXPECT_NE(listed.out.find(std::string(": ") + test + "\n"), std::string::npos) << test << "\n" << listed.out;
    }
    EXPECT_EQ(listed.out.find("cosim_spmv_copy.driver."), std::string::npos) << listed.out;  // histogram's class
    EXPECT_EQ(listed.out.find(": regress.record\n"), std::string::npos) << listed.out;     // no histogram circuit

    std::string short_addresses = spmv;
    const std::string width = "localparam int BOUNDS_ADDR_WIDTH = $clog2(N + 1)";
    ASSERT_NE(short_addresses.find(width), std::string::npos);
    short_addresses.replace(short_addresses.find(width), width.size(), width + " - 1");
    write_file(dir / "spmv_copy.sv", short_addresses);
    fs::last_write_time(dir / "spmv_copy.sv", fs::file_time_type::clock::now() + std::chrono::hours(1));
    const run_result refused = run({CMAKE_COMMAND, "-S", dir.path().string(), "-B", build.string()}, in);
    EXPECT_NE(refused.exit_code, 0);
    const std::string output = refused.out + refused.err;
    EXPECT_NE(output.find("addresses of 11 bits for 1666 words (val, cols); 9 bits for 495 words "
                          "(row_delimiters); 9 bits for 494 words (vec, out)"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("o_row_delimiters_read_addr: 8 bits, the interface needs 9"), std::string::npos) << output;
    EXPECT_NE(output.find("o_row_delimiters_write_addr: 8 bits, the interface needs 9"), std::string::npos) << output;
}

// The names of the classes that record_stimuli's help lists under heading.
std::string classes_listed(const std::string& heading) {
    const run_result help = run({RECORD_STIMULI, "--help"});
    EXPECT_EQ(help.exit_code, 0) << help.err;
    const std::size_t list = help.out.find(heading + "\n");
    EXPECT_NE(list, std::string::npos) << help.out;
    if (list == std::string::npos) return "";
    std::istringstream lines(help.out.substr(list));
    std::string line;
    std::getline(lines, line);
    std::string recorded;
    while (std::getline(lines, line) && line.rfind("  ", 0) == 0) {
        std::istringstream words(line);
        std::string name;
        words >> name;
        recorded += (recorded.empty() ? "" : " ") + name;
    }
    return recorded;
}

// The classes that every circuit is tested on are those that record_stimuli records for its
// kernel, suite too: for every kernel (STIMULUS_CLASSES, "KERNEL=CLASS ...|KERNEL=CLASS ...", as
// add_kernel_cosim reads each kernel's classes.def), the first one the default.
TEST(AddKernelCosim, TestsEveryCircuitOnEveryClassThatRecordStimuliHas) {
    std::istringstream kernels(STIMULUS_CLASSES);
    bool first = true;
    for (std::string entry; std::getline(kernels, entry, '|'); first = false) {
        const std::string kernel = entry.substr(0, entry.find('='));
        EXPECT_EQ(classes_listed("stimulus classes of " + kernel + (first ? " (the default):" : ":")),
                  entry.substr(entry.find('=') + 1));
    }
    EXPECT_FALSE(first) << "no kernel";
}

}  // namespace

namespace {

// The test names and the TIMING that each hands the harness, from CTest's list of a build.
std::vector<std::pair<std::string, std::string>> timed_tests(const own_project& project, const std::string& prefix) {
    const run_result listed = project.ctest({"--show-only=json-v1"});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    std::vector<std::pair<std::string, std::string>> tests;
    // Each test's object: its "command" array, then its "name".
    static const std::regex test(R"re("command"\s*:\s*\[([^\]]*)\][^{}]*?"name"\s*:\s*"([^"]*)")re");
    static const std::regex timing(R"re("-DTIMING=([^"]*)")re");
    for (auto it = std::sregex_iterator(listed.out.begin(), listed.out.end(), test); it != std::sregex_iterator();
         ++it) {
        const std::string name = (*it)[2], command = (*it)[1];
        if (name.rfind(prefix, 0) != 0 || name.ends_with(".lint")) continue;
        std::smatch found;
        tests.emplace_back(name, std::regex_search(command, found, timing) ? found[1].str() : "none");
    }
    std::sort(tests.begin(), tests.end());
    return tests;
}

}  // namespace

// A circuit of request and stream ports runs each class without stalls at the smallest and at the
// largest LATENCY (at the first seed) and with its STALL, BURST and LATENCY at every seed, each
// test named after its timing; one of streams alone has no latency, and one timing without stalls;
// a circuit of memories keeps its tests as they were.
TEST(AddKernelCosim, RegistersEveryClassOfACircuitWithRequestAndStreamPortsAtThreeTimings) {
    // A circuit of spmv with streams and memories alone (nothing is compiled: its ports suffice).
    std::string streams = "module streams (input wire i_clk, input wire i_rst, input wire i_start, output logic o_done";
    for (const char* in : {"val", "cols"}) {
        streams += std::string(", input wire i_") + in + "_valid, input wire [31:0] i_" + in + "_data, output logic o_" +
                   in + "_ready";
    }
    for (const auto& [memory, bits] : {std::pair{"row_delimiters", 9}, std::pair{"vec", 9}}) {
        const std::string m = memory, address = "[" + std::to_string(bits - 1) + ":0]";
        streams += ", output logic o_" + m + "_read_en, output logic " + address + " o_" + m +
                   "_read_addr, input wire [31:0] i_" + m + "_read_data, output logic o_" + m +
                   "_write_en, output logic " + address + " o_" + m + "_write_addr, output logic [31:0] o_" + m +
                   "_write_data";
    }
    streams += ", output logic o_out_valid, output logic [31:0] o_out_data, input wire i_out_ready);\nendmodule\n";
    own_project project(
        "add_kernel_cosim(NAME streams KERNEL spmv TOP streams SOURCES streams.sv\n"
        "                 PORTS val=stream:n cols=stream:n out=stream CLASSES empty SEEDS 4 5 NO_LINT)\n"
        "add_kernel_cosim(NAME timed TOP streamed_histogram SOURCES " PROJECT_SOURCE_DIR
        "/tests/cosim/ports/streamed_histogram.sv\n"
        "                 PORTS feature=stream:n weight=stream:n hist=request STALL 0.1 BURST 2 LATENCY 2..6\n"
        "                 CLASSES empty suite SEEDS 4 5 NO_LINT)\n"
        "add_kernel_cosim(NAME plain TOP histogram_history SOURCES histogram_history.sv READ_LATENCY 3\n"
        "                 CLASSES suite SEEDS 4 NO_LINT)\n");
    write_file(project.dir / "streams.sv", streams);
    const run_result configured = project.configure();
    ASSERT_EQ(configured.exit_code, 0) << configured.out << configured.err;
    // Without request ports, no latency: one timing without stalls.
    EXPECT_EQ(timed_tests(project, "streams."),
              (std::vector<std::pair<std::string, std::string>>{{"streams.empty.seed4.nostall", "--stall=0"},
                                                                {"streams.empty.seed4.random", "--stall=0.2 --burst=1..4"},
                                                                {"streams.empty.seed5.random", "--stall=0.2 --burst=1..4"}}));
    const std::string random = "--stall=0.1 --burst=2..2 --latency=2..6";
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"timed.empty.seed4.nostall_latency2", "--stall=0 --latency=2"},
        {"timed.empty.seed4.nostall_latency6", "--stall=0 --latency=6"},
        {"timed.empty.seed4.random", random},
        {"timed.empty.seed5.random", random},
        {"timed.suite.seed4.nostall_latency2", "--stall=0 --latency=2"},
        {"timed.suite.seed4.nostall_latency6", "--stall=0 --latency=6"},
        {"timed.suite.seed4.random", random},
        {"timed.suite.seed5.random", random}};
    EXPECT_EQ(timed_tests(project, "timed."), expected);
    EXPECT_EQ(timed_tests(project, "plain."),
              (std::vector<std::pair<std::string, std::string>>{{"plain.suite.seed4", ""}}));
}
