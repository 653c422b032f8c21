// The qualification of a circuit by its mutants (add_kernel_cosim QUALIFY, run_kernel_cosim.cmake's
// step qualify): each mutant of yosys's list run on the suite, killed or surviving, and the
// refusal when the circuit without any mutant already fails.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// The step qualify on the mutants' harness with the mutations of list, in work, three at a time
// (four mutants: a batch of three, then one), with the further arguments more, for the circuit
// name of kernel; its result.
run_result qualify(const std::string& harness, const fs::path& list, const fs::path& work,
                   const std::vector<std::string>& more = {}, const std::string& kernel = "histogram",
                   const std::string& name = "cosim") {
    std::vector<std::string> argv = {CMAKE, "-DSTEP=qualify", "-DTEST=t", "-DNAME=" + name, "-DHARNESS=" + harness,
                                     "-DPROGRAM=" RECORD_STIMULI, "-DKERNEL=" + kernel, "-DCALLS=12", "-DSEED=1",
                                     "-DLIST=" + list.string(), "-DTIME_LIMIT=0", "-DJOBS=3",
                                     "-DWORK=" + work.string()};
    argv.insert(argv.end(), more.begin(), more.end());
    argv.insert(argv.end(), {"-P", RUNNER});
    return run(argv);
}

// The first `count` lines of a file, each with its line feed.
std::string first_lines(const fs::path& path, int count) {
    std::istringstream in(read_file(path));
    std::string line, lines;
    for (int k = 0; k < count && std::getline(in, line); ++k) lines += line + "\n";
    return lines;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The first four of the project circuit's mutants (QUALIFY, seed 1). 1 and 2 stop it issuing any
// sample (next_index starts at 2^20, beyond n; `next_index < n` inverted), 3 ties update_valid's
// next value to 0 (no bin is ever written): each fails the first call of the suite with a sample.
// 4 forwards whenever the bin matches the one written the cycle before, written or not: within a
// call that issues a sample every cycle, written_valid is low only at its first update, where a
// match with a bin left from before the call is rare; the suite's 12 calls (seed 1) have none.
const std::string MUTATIONS =
    "mutate -ctrl kernel_cosim_mutant 16 1 -mode inv -module histogram_core -cell $procdff$317 -port Q -portbit 20 "
    "-wire next_index -wirebit 20 -src SRC/histogram_core.sv:55.28-55.38 -src SRC/histogram_core.sv:97.5-119.8\n"
    "mutate -ctrl kernel_cosim_mutant 16 2 -mode inv -module histogram_core -cell $lt$SRC/histogram_core.sv:70$172 "
    "-port Y -portbit 0 -src SRC/histogram_core.sv:70.26-70.40\n"
    "mutate -ctrl kernel_cosim_mutant 16 3 -mode const0 -module histogram_core -cell $procdff$333 -port D -portbit 0 "
    "-src SRC/histogram_core.sv:132.5-149.8\n"
    "mutate -ctrl kernel_cosim_mutant 16 4 -mode const1 -module histogram_core -cell "
    "$logic_and$SRC/histogram_core.sv:81$185 -port A -portbit 0 -wire written_valid -wirebit 0 "
    "-src SRC/histogram_core.sv:64.28-64.41 -src SRC/histogram_core.sv:81.20-81.77\n";

TEST(Qualify, MutantsOfTheProjectCircuitAreKilledOrSurviveAsTheirChangeAndTheSuiteSay) {
    const std::string source_dir = std::string(PROJECT_SOURCE_DIR) + "/kernels/histogram";
    const fs::path listed = fs::path(COSIM_QUALIFY_DIR) / "mutants.txt";
    const std::string first = first_lines(listed, 4);
    ASSERT_EQ(replaced(first, source_dir, "SRC"), MUTATIONS) << "yosys's mutants of the circuit have changed";
    const temp_dir dir;
    write_file(dir.path() / "mutants.txt", first);
    const run_result r = qualify(COSIM_MUTANTS, dir.path() / "mutants.txt", dir.path() / "work");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string report =
        "killed   mutant 1: histogram_core.sv:97, next_index[20] inverted\n"
        "killed   mutant 2: histogram_core.sv:70, port Y[0] of a $lt cell inverted\n"
        "killed   mutant 3: histogram_core.sv:132, port D[0] of a $procdff cell tied to 0\n"
        "survived mutant 4: histogram_core.sv:81, written_valid[0] tied to 1\n"
        "           wire forward = HAZARD == 2 && written_valid && written_bin == update_bin;\n"
        "cosim: 3 of 4 mutants killed (75%), 1 survived\n";
    EXPECT_EQ(read_file(dir.path() / "work/report.txt"), report);
    EXPECT_EQ(r.err.substr(0, report.size()), report);
}

// The bounded proof of each survivor: mutant 4 of the list above differs on some inputs (a first
// sample naming the bin left in written_bin), mutant 9 (bit 7 of next_index set while no sample
// issues, which happens only once next_index has reached n) differs on none.
TEST(Qualify, ASurvivorIsProvenEquivalentOrNotAndTheScoreLeavesTheEquivalentOnesOut) {
    const fs::path qualify_dir(COSIM_QUALIFY_DIR);
    std::istringstream in(read_file(qualify_dir / "mutants.txt"));
    std::string line, chosen;
    for (int k = 1; std::getline(in, line); ++k) {
        if (k <= 4 || k == 9) chosen += line + "\n";
    }
    ASSERT_NE(chosen.find("16 9 -mode const1 -module histogram_core -cell $procmux$263 -port A -portbit 7 "),
              std::string::npos)
        << chosen;
    const temp_dir dir;
    write_file(dir.path() / "mutants.txt", chosen);
    const run_result r = qualify(COSIM_MUTANTS, dir.path() / "mutants.txt", dir.path() / "work",
                                 {"-DPROVE_DEPTH=12", "-DYOSYS=" YOSYS,
                                  "-DEQUIVALENCE=" + (qualify_dir / "equivalence.v").string(),
                                  "-DMUTANTS_V=" + (qualify_dir / "mutants.v").string()});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(read_file(dir.path() / "work/report.txt"),
              "killed   mutant 1: histogram_core.sv:97, next_index[20] inverted\n"
              "killed   mutant 2: histogram_core.sv:70, port Y[0] of a $lt cell inverted\n"
              "killed   mutant 3: histogram_core.sv:132, port D[0] of a $procdff cell tied to 0\n"
              "survived mutant 4: histogram_core.sv:81, written_valid[0] tied to 1\n"
              "           wire forward = HAZARD == 2 && written_valid && written_bin == update_bin;\n"
              "           not equivalent: an output differs within 12 cycles of a reset\n"
              "survived mutant 9: histogram_core.sv:106, port A[7] of a $procmux cell tied to 1\n"
              "           if (issue) begin\n"
              "           equivalent: no output differs within 12 cycles of a reset\n"
              "cosim: 3 of 5 mutants killed (60%), 2 survived, 1 of them equivalent within 12 cycles: 3 of 4 "
              "others killed (75%)\n");
}

// The same proof of a circuit that holds a memory (spmv's queue of delimiters), which yosys's sat
// reads only as registers: mutant 28 sets bit 14 of the sum that a call starts from, which the
// first token of row 0 always clears; mutant 38 closes a row whose last entry has an even index a
// cycle late, with an empty token, so its outputs come later.
TEST(Qualify, ASurvivorOfACircuitWithAMemoryIsProvenToo) {
    const fs::path qualify_dir(COSIM_SPMV_QUALIFY_DIR);
    std::istringstream in(read_file(qualify_dir / "mutants.txt"));
    std::string line, chosen;
    for (int k = 1; std::getline(in, line); ++k) {
        if (k == 1 || k == 28 || k == 38) chosen += line + "\n";
    }
    const std::string source = std::string(PROJECT_SOURCE_DIR) + "/kernels/spmv/spmv_core.sv";
    ASSERT_NE(chosen.find("16 28 -mode const1 -module spmv_core -cell $procmux$910 -port B -portbit 14 -src " +
                          source + ":329."),
              std::string::npos)
        << chosen;
    ASSERT_NE(chosen.find("16 38 -mode const0 -module spmv_core -cell $add$" + source + ":136$607 -port Y -portbit 0 "),
              std::string::npos)
        << chosen;
    const temp_dir dir;
    write_file(dir.path() / "mutants.txt", chosen);
    const run_result r = qualify(COSIM_SPMV_MUTANTS, dir.path() / "mutants.txt", dir.path() / "work",
                                 {"-DPROVE_DEPTH=8", "-DYOSYS=" YOSYS,
                                  "-DEQUIVALENCE=" + (qualify_dir / "equivalence.v").string(),
                                  "-DMUTANTS_V=" + (qualify_dir / "mutants.v").string()},
                                 "spmv", "cosim_spmv");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(read_file(dir.path() / "work/report.txt"),
              "killed   mutant 1: spmv_core.sv:316, sum_valid[0] tied to 0\n"
              "survived mutant 28: spmv_core.sv:329, port B[14] of a $procmux cell tied to 1\n"
              "           if (i_start && !busy) begin\n"
              "           equivalent: no output differs within 8 cycles of a reset\n"
              "survived mutant 38: spmv_core.sv:136, port Y[0] of a $add cell tied to 0\n"
              "           wire row_closes = issue && {1'b0, next_nonzero} + 1'b1 >= {1'b0, row_end};\n"
              "           not equivalent: an output differs within 8 cycles of a reset\n"
              "cosim_spmv: 1 of 3 mutants killed (33%), 2 survived, 1 of them equivalent within 8 cycles: 1 of 2 "
              "others killed (50%)\n");
}

// A recording given in place of the suite: three calls of no sample. Mutant 2 issues a sample
// exactly when none is due, and is killed; 1, 3 and 4 change only calls that process samples.
TEST(Qualify, AGivenRecordingIsWhatTheMutantsRun) {
    const std::string source_dir = std::string(PROJECT_SOURCE_DIR) + "/kernels/histogram";
    const temp_dir dir;
    record_calls(RECORD_STIMULI, dir.path() / "given", "empty", 3);
    write_file(dir.path() / "mutants.txt", replaced(MUTATIONS, "SRC", source_dir));
    const run_result r = qualify(COSIM_MUTANTS, dir.path() / "mutants.txt", dir.path() / "work",
                                 {"-DRECORDING=" + (dir.path() / "given").string()});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(read_file(dir.path() / "work/report.txt"),
              "survived mutant 1: histogram_core.sv:97, next_index[20] inverted\n"
              "           always_ff @(posedge i_clk) begin\n"
              "killed   mutant 2: histogram_core.sv:70, port Y[0] of a $lt cell inverted\n"
              "survived mutant 3: histogram_core.sv:132, port D[0] of a $procdff cell tied to 0\n"
              "           always_ff @(posedge i_clk) begin\n"
              "survived mutant 4: histogram_core.sv:81, written_valid[0] tied to 1\n"
              "           wire forward = HAZARD == 2 && written_valid && written_bin == update_bin;\n"
              "cosim: 1 of 4 mutants killed (25%), 3 survived\n");
    EXPECT_NE(r.err.find("(the recording " + (dir.path() / "given").string() + " of 3 calls, seed 1; "),
              std::string::npos)
        << r.err;
}

// A folder that is no recording (no C_OUT beside its inputs) is refused before any mutant runs.
TEST(Qualify, AGivenFolderWithoutTheKernelOutputsIsRefused) {
    const temp_dir dir;
    fs::create_directories(dir.path() / "given/INPUT_VECTORS");
    write_file(dir.path() / "mutants.txt", "");
    const run_result r = qualify(COSIM_MUTANTS, dir.path() / "mutants.txt", dir.path() / "work",
                                 {"-DRECORDING=" + (dir.path() / "given").string()});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.err.find("t: refused: " + (dir.path() / "given").string() +
                         " is no recording: it needs INPUT_VECTORS and C_OUT (vectors replay INPUT_VECTORS C_OUT "
                         "makes the outputs)"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir.path() / "work/report.txt"));
}

TEST(Qualify, ACircuitThatFailsWithoutAnyMutantIsRefusedWithTheHarnessVerdict) {
    const temp_dir dir;
    write_file(dir.path() / "mutants.txt", "");
    const run_result r = qualify(BROKEN_MUTANTS, dir.path() / "mutants.txt", dir.path() / "work");
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.err.find("t: refused: the circuit itself (no mutant) fails its suite of 12 calls, the harness exited 1"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("+mutant=0"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.path() / "work/report.txt"));
}

// --first-failure, which each mutant runs with: the transactions after the first failing one are
// not run, and the summary counts those that were.
TEST(Qualify, TheHarnessStopsAtTheFirstFailingTransactionWhenAsked) {
    const temp_dir dir;
    const fs::path work = record_calls(RECORD_STIMULI, dir.path(), "suite", 12);
    const run_result whole = run({BROKEN_MUTANTS, "--no-shrink"}, in(work));
    ASSERT_EQ(whole.exit_code, 1) << whole.out << whole.err;
    ASSERT_NE(whole.out.find(": 12 transactions,"), std::string::npos) << whole.out;
    const std::size_t at = whole.out.find(" is the first to fail");
    ASSERT_NE(at, std::string::npos) << whole.out;
    const std::size_t from = whole.out.rfind("transaction ", at) + std::string("transaction ").size();
    const int first = std::stoi(whole.out.substr(from, at - from));
    ASSERT_LT(first, 11);
    const run_result stopped = run({BROKEN_MUTANTS, "--no-shrink", "--first-failure"}, in(work));
    EXPECT_EQ(stopped.exit_code, 1) << stopped.out << stopped.err;
    EXPECT_NE(stopped.out.find(": " + std::to_string(first + 1) + " transaction"), std::string::npos) << stopped.out;
    EXPECT_NE(stopped.out.find("transaction " + std::to_string(first) + " is the first to fail"), std::string::npos)
        << stopped.out;
}

}  // namespace
