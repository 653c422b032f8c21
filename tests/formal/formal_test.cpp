// The proof's scripts and kernel_counterexample: bad command lines and work folders refused
// before anything is touched, a work folder of an earlier proof reused without losing a file the
// user left in it, and a trace turned into the vector set byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr int USAGE = 2;

struct script_case {
    const char* script;
    std::vector<std::string> args;  // "{dir}" is a folder of the test's, "{full}" one holding a
                                    // file of the user's, "{file}" a regular file
    int exit_code;
    std::string stderr_start;  // the start of stderr (or of stdout, for the usage on --help)
};

const std::string PROVE_USAGE = "usage: formal/prove.sh HAZARD WORK_DIR";
const std::string CIRCUIT_USAGE = "usage: prove_circuit.sh --top MODULE";
const std::string CORE = std::string(PROJECT_SOURCE_DIR) + "/kernels/histogram/histogram_core.sv";

const script_case SCRIPT_CASES[] = {
    {PROVE_SCRIPT, {}, USAGE, PROVE_USAGE},
    {PROVE_SCRIPT, {"--help"}, 0, PROVE_USAGE},
    {PROVE_SCRIPT, {"2"}, USAGE, "prove: HAZARD and WORK_DIR are needed"},
    {PROVE_SCRIPT, {"3", "{dir}"}, USAGE, "prove: HAZARD must be 0, 1 or 2, not '3'"},
    {PROVE_SCRIPT, {"forward", "{dir}"}, USAGE, "prove: HAZARD must be 0, 1 or 2, not 'forward'"},
    {PROVE_SCRIPT, {"", "{dir}"}, USAGE, "prove: HAZARD must be 0, 1 or 2, not ''"},
    {PROVE_SCRIPT, {"2", "{dir}", "--expect"}, USAGE, "prove: unknown argument '--expect'"},
    {PROVE_SCRIPT, {"2", "{dir}", "--expect-counterexample", "x"}, USAGE, "prove: HAZARD and WORK_DIR are needed"},
    {PROVE_SCRIPT, {"2", "{full}"}, USAGE, "prove: {full} holds files that this proof did not write"},
    {PROVE_SCRIPT, {"2", "{file}"}, USAGE, "prove: {file} is not a folder"},
    {CIRCUIT_SCRIPT, {}, USAGE, CIRCUIT_USAGE},
    {CIRCUIT_SCRIPT, {"--top", "m", "--read-latency", "2", "{dir}"}, USAGE, "prove: WORK_DIR and at least one SOURCE"},
    {CIRCUIT_SCRIPT, {"--read-latency", "2", "{dir}", CORE}, USAGE, "prove: --top needs a module name, not ''"},
    {CIRCUIT_SCRIPT, {"--top", "m", "{dir}", CORE}, USAGE, "prove: --read-latency must be 1 to 8, not ''"},
    {CIRCUIT_SCRIPT, {"--top", "m", "--read-latency", "9", "{dir}", CORE}, USAGE, "prove: --read-latency must be 1 to 8, not '9'"},
    {CIRCUIT_SCRIPT, {"--top", "m", "--read-latency", "1", "--depth", "5", "{dir}", CORE}, USAGE, "prove: --depth must be 6 to 250, not '5'"},
    {CIRCUIT_SCRIPT, {"--top", "m", "--read-latency", "1", "--depth"}, USAGE, "prove: --depth needs a value"},
    {CIRCUIT_SCRIPT, {"--top", "m", "--read-latency", "1", "--parameter", "HAZARD", "{dir}", CORE}, USAGE, "prove: --parameter needs NAME=VALUE, not 'HAZARD'"},
    {CIRCUIT_SCRIPT, {"--top", "m", "--read-latency", "1", "--parameter", "HAZARD=2;echo", "{dir}", CORE}, USAGE,
     "prove: --parameter HAZARD needs a number or a plain string (letters, digits, _ ' . + -), not '2;echo'"},
    {CIRCUIT_SCRIPT, {"--top", "m", "--read-latency", "1", "--bogus", "{dir}", CORE}, USAGE, "prove: unknown option --bogus"},
    {CIRCUIT_SCRIPT, {"--top", "m", "--read-latency", "1", "{dir}", "missing.sv"}, USAGE, "prove: no source file missing.sv"},
    {CIRCUIT_SCRIPT, {"--top", "m", "--read-latency", "1", "{full}", CORE}, USAGE, "prove: {full} holds files that this proof did not write"},
};

std::string substitute(std::string text, const std::vector<std::pair<std::string, std::string>>& marks) {
    for (const auto& [mark, value] : marks) {
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size())) {
            text.replace(at, mark.size(), value);
        }
    }
    return text;
}

void PrintTo(const script_case& c, std::ostream* out) {
    *out << fs::path(c.script).filename().string();
    for (const auto& arg : c.args) *out << " '" << fs::path(arg).filename().string() << "'";
}

class ProofScripts : public testing::TestWithParam<script_case> {};

// Every refusal comes before the tools are looked for, so it holds with or without yosys; the
// folders handed in are left exactly as they were.
TEST_P(ProofScripts, RefuseBadCommandLinesAndForeignFolders) {
    const script_case& c = GetParam();
    temp_dir dir;
    const fs::path work = dir / "work", full = dir / "full", file = dir / "file";
    fs::create_directories(full);
    write_file(full / "keep.txt", "the user's\n");
    write_file(file, "not a folder\n");
    const std::vector<std::pair<std::string, std::string>> marks = {
        {"{dir}", work.string()}, {"{full}", full.string()}, {"{file}", file.string()}};
    std::vector<std::string> argv{c.script};
    for (const auto& arg : c.args) argv.push_back(substitute(arg, marks));
    const run_result r = run(argv);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    const std::string& shown = c.exit_code == 0 ? r.out : r.err;
    EXPECT_EQ(shown.substr(0, substitute(c.stderr_start, marks).size()), substitute(c.stderr_start, marks))
        << shown;
    EXPECT_FALSE(fs::exists(work));
    EXPECT_EQ(read_file(full / "keep.txt"), "the user's\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(full), fs::directory_iterator()), 1);
    EXPECT_EQ(read_file(file), "not a folder\n");
}

INSTANTIATE_TEST_SUITE_P(EveryRefusal, ProofScripts, testing::ValuesIn(SCRIPT_CASES), printed_name());

bool have_the_proof_tools() {
    return run({"/bin/sh", "-c", "command -v yosys && command -v yosys-smtbmc && command -v z3"}).exit_code == 0;
}

// A work folder that an earlier proof made is the proof's again: its own files are replaced,
// a file the user put there stays. The broken circuit fails within a second.
TEST(ProofWorkFolder, AnEarlierProofsFolderIsReusedKeepingTheUsersFiles) {
    if (!have_the_proof_tools()) GTEST_SKIP() << "yosys, yosys-smtbmc or z3 missing";
    temp_dir dir;
    const fs::path work = dir / "work";
    const run_result first = run({PROVE_SCRIPT, "0", work.string(), "--expect-counterexample"});
    ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
    ASSERT_TRUE(fs::exists(work / "counterexample.vcd"));
    write_file(work / "notes.txt", "mine\n");
    const run_result again = run({PROVE_SCRIPT, "0", work.string(), "--expect-counterexample"});
    EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
    EXPECT_EQ(read_file(work / "notes.txt"), "mine\n");
    EXPECT_TRUE(fs::exists(work / "counterexample.vcd"));
}

// Every file, folder and link under root, but not under skip, with each file's size and a hash of
// its content: what a run must leave as it was.
std::map<std::string, std::string> files_under(const fs::path& root, const fs::path& skip) {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::file_status status = it->symlink_status();
        if (it->path() == skip) {
            it.disable_recursion_pending();
        } else if (fs::is_symlink(status)) {
            files[it->path().string()] = "(a link to " + fs::read_symlink(it->path()).string() + ")";
        } else {
            const std::string content = fs::is_regular_file(status) ? read_file(it->path()) : "";
            files[it->path().string()] = fs::is_regular_file(status)
                                             ? std::to_string(content.size()) + " bytes, hash " +
                                                   std::to_string(std::hash<std::string>{}(content))
                                             : "(not a file)";
        }
    }
    return files;
}

// Spaces, quotes and ';' in the project's folder (a copy of the scripts, the wrapper and the
// circuit), in the work folder and in the circuit's folder and name are data: the broken
// circuit's proof fails as expected and makes its vector set, and nothing outside the work folder
// is written, not even the file that a path cut at its space names.
TEST(ProofPaths, SpacesQuotesAndSemicolonsInEveryPathAreData) {
    if (!have_the_proof_tools()) GTEST_SKIP() << "yosys, yosys-smtbmc or z3 missing";
    temp_dir dir;
    const fs::path project = dir / "my proj's; \"dir\"", circuits = dir / "src; it's \"here\"", cwd = dir / "cwd";
    for (const char* file : {"formal/prove.sh", "formal/prove_circuit.sh", "formal/kernel_formal.sv",
                             "kernels/histogram/histogram_core.sv"}) {
        fs::create_directories((project / file).parent_path());
        fs::copy_file(fs::path(PROJECT_SOURCE_DIR) / file, project / file);
    }
    fs::create_directories(project / "build/formal");
    fs::create_symlink(KERNEL_COUNTEREXAMPLE, project / "build/formal/kernel_counterexample");
    fs::create_directories(circuits);
    fs::create_directories(cwd);
    const fs::path odd_copy = circuits / "histogram core's; \"copy\".sv";
    fs::copy_file(CORE, odd_copy);
    write_file(circuits / "broken.sv", "this is not a module\n");
    write_file(dir / "my", "the user's\n");  // "my work" cut at its space

    struct proof {
        std::vector<std::string> argv;
        fs::path work;
    };
    const auto by_circuit = [&](const std::string& script, const fs::path& work, const fs::path& source) {
        return proof{{script, "--top", "histogram_core", "--read-latency", "1", "--depth", "16", "--parameter",
                      "HAZARD=0", "--counterexample-tool", KERNEL_COUNTEREXAMPLE, "--expect-counterexample", "--",
                      work.string(), source.string()},
                     work};
    };
    const fs::path by_prove = dir / "my work; it's \"w\"";
    const std::vector<proof> proofs = {
        {{(project / "formal/prove.sh").string(), "0", by_prove.string(), "--expect-counterexample"}, by_prove},
        by_circuit(CIRCUIT_SCRIPT, dir / "my work", CORE),
        by_circuit((project / "formal/prove_circuit.sh").string(), dir / "work", odd_copy),
    };
    for (const proof& p : proofs) {
        SCOPED_TRACE(p.work.filename().string());
        const auto before = files_under(dir.path(), p.work);
        const run_result r = run(p.argv, in(cwd));
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("prove: histogram_core fails as expected\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("trace in " + p.work.string() + "/counterexample.vcd\n"), std::string::npos) << r.out;
        EXPECT_TRUE(fs::exists(p.work / "counterexample/INPUT_VECTORS/input_n.dat"));
        EXPECT_EQ(files_under(dir.path(), p.work), before);
    }
    EXPECT_EQ(read_file(dir / "my"), "the user's\n");

    // yosys's complaint names the file by its own path.
    const run_result r = run({(project / "formal/prove_circuit.sh").string(), "--top", "m", "--read-latency", "1",
                              (dir / "refused; it's").string(), (circuits / "broken.sv").string()},
                             in(cwd));
    EXPECT_EQ(r.exit_code, USAGE) << r.out << r.err;
    EXPECT_EQ(r.err.rfind("prove: yosys cannot read the circuit:\n" + (circuits / "broken.sv").string() + ":1: ", 0),
              0u)
        << r.err;
    EXPECT_TRUE(fs::is_empty(cwd));
}

struct circuit_refusal {
    const char* name;
    std::string source;  // written as circuit.sv; empty for the project's circuit
    std::string top;
    std::vector<std::string> extra;
    std::string stderr_start;
};

class ProofCircuitRefusal : public testing::TestWithParam<circuit_refusal> {};

// A circuit the proof cannot take is refused with status 2 and one line that says why, before
// any proving.
TEST_P(ProofCircuitRefusal, NamesWhatTheCircuitLacks) {
    if (!have_the_proof_tools()) GTEST_SKIP() << "yosys, yosys-smtbmc or z3 missing";
    const circuit_refusal& c = GetParam();
    temp_dir dir;
    std::string source = CORE;
    if (!c.source.empty()) {
        source = (dir / "circuit.sv").string();
        write_file(source, c.source);
    }
    std::vector<std::string> argv{CIRCUIT_SCRIPT, "--top", c.top, "--read-latency", "1"};
    argv.insert(argv.end(), c.extra.begin(), c.extra.end());
    argv.insert(argv.end(), {(dir / "work").string(), source});
    const run_result r = run(argv);
    EXPECT_EQ(r.exit_code, USAGE) << r.out << r.err;
    EXPECT_EQ(r.err.substr(0, c.stderr_start.size()), c.stderr_start) << r.err;
    EXPECT_FALSE(fs::exists(dir / "work/smtbmc.log"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProofCircuitRefusal,
    testing::Values(
        circuit_refusal{"NoSampleCount", "module fixed(input wire logic i_clk, output logic o_done);\n  assign o_done = i_clk;\nendmodule\n", "fixed", {},
                        "prove: fixed has no parameter SAMPLE_COUNT"},
        circuit_refusal{"UnknownParameter", "", "histogram_core", {"--parameter", "STALLS=1"},
                        "prove: histogram_core has no parameter STALLS"},
        circuit_refusal{"MissingPorts",
                        "module bare #(parameter int SAMPLE_COUNT = 8) (input wire logic i_clk,\n"
                        "    output logic [$clog2(SAMPLE_COUNT)-1:0] o_feature_read_addr);\n"
                        "  assign o_feature_read_addr = '0;\nendmodule\n",
                        "bare", {}, "prove: yosys cannot elaborate bare in the proof's wrapper"},
        circuit_refusal{"NoSuchTop", "", "histogram_cor", {}, "prove: no module histogram_cor in "},
        circuit_refusal{"NotVerilog", "this is not a module\n", "anything", {}, "prove: yosys cannot read the circuit"}),
    [](const auto& info) { return std::string(info.param.name); });

struct proof_file_limit {
    const char* name;
    rlim_t limit;          // bytes
    bool sigxfsz_default;  // else the limit's signal is ignored and the writes fail
    std::string file;      // the work folder's file that reaches the limit first
};

class ProofFileSizeLimit : public testing::TestWithParam<proof_file_limit> {};

// Under a file size limit, whether its signal ends the tools or their writes fail, the proof
// stops with status 2 and names the work folder's file it could not write, never a circuit that
// cannot be read.
TEST_P(ProofFileSizeLimit, NamesTheFileNotWritten) {
    if (!have_the_proof_tools()) GTEST_SKIP() << "yosys, yosys-smtbmc or z3 missing";
    const proof_file_limit& c = GetParam();
    temp_dir dir;
    run_options limited;
    limited.file_size_limit = c.limit;
    limited.sigxfsz_default = c.sigxfsz_default;
    const fs::path work = dir / "work";
    const run_result r = run({PROVE_SCRIPT, "2", work.string()}, limited);
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
    const std::string line = "prove: cannot write " + (work / c.file).string() + ": File too large\n";
    EXPECT_TRUE(r.err.size() >= line.size() && r.err.substr(r.err.size() - line.size()) == line) << r.err;
    EXPECT_EQ(r.err.find("cannot read the circuit"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProofFileSizeLimit,
    testing::Values(proof_file_limit{"ParametersLogEnded", 1024, true, "parameters.log"},
                    proof_file_limit{"ParametersLogFailing", 1024, false, "parameters.log"},
                    proof_file_limit{"DesignEnded", 100 * 1024, true, "design.smt2"},
                    proof_file_limit{"DesignFailing", 100 * 1024, false, "design.smt2"}),
    [](const auto& info) { return std::string(info.param.name); });

// A proof whose depth is shorter than a call fails on the deadline for done and says so; its
// counterexample is a correct call, on which the harness (when built) finds the circuit equal.
TEST(ProofDepth, ACallLongerThanTheDepthIsNamedNotBlamedOnTheCircuit) {
    if (!have_the_proof_tools()) GTEST_SKIP() << "yosys, yosys-smtbmc or z3 missing";
    temp_dir dir;
    std::vector<std::string> argv{CIRCUIT_SCRIPT, "--top", "histogram_core", "--read-latency", "1", "--depth", "10",
                                  "--parameter", "HAZARD=2", "--counterexample-tool", KERNEL_COUNTEREXAMPLE};
#ifdef COSIM
    argv.insert(argv.end(), {"--harness", COSIM});
#endif
    argv.insert(argv.end(), {(dir / "work").string(), CORE});
    const run_result r = run(argv);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("failing done_in_time"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("prove: done did not come within 10 cycles: a longer call needs a larger --depth"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(fs::exists(dir / "work/counterexample/INPUT_VECTORS/input_n.dat"));
#ifdef COSIM
    EXPECT_NE(r.out.find("prove: the harness finds the circuit equal on it"), std::string::npos) << r.out;
#endif
}

// A proof stopped by its time limit names the depth it reached, after a line per finished depth.
TEST(ProofTimeLimit, AStoppedProofNamesTheDepthReached) {
    if (!have_the_proof_tools()) GTEST_SKIP() << "yosys, yosys-smtbmc or z3 missing";
    temp_dir dir;
    const std::string fsm = std::string(PROJECT_SOURCE_DIR) + "/examples/fsm/";
    const run_result r = run({CIRCUIT_SCRIPT, "--top", "histogram_fsm", "--read-latency", "2", "--time-limit", "5",
                              (dir / "work").string(), fsm + "histogram_fsm.sv", fsm + "histogram_fsm_core.sv"});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("prove: depth 1 of 51: "), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("prove: histogram_fsm: stopped at the time limit of 5 s, after "), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(" of 51 depths (each depth's time above;"), std::string::npos) << r.err;
}

// The value of fields, most significant first, as a VCD binary value: "b" and the bits, the
// leading zeros dropped as a VCD writer may.
std::string vcd_bits(const std::vector<std::pair<std::uint32_t, int>>& fields_msb_first) {
    std::string bits;
    for (const auto& [value, width] : fields_msb_first) {
        for (int i = width - 1; i >= 0; --i) bits += (value >> i) & 1U ? '1' : '0';
    }
    const auto first_one = bits.find('1');
    return "b" + (first_one == std::string::npos ? "0" : bits.substr(first_one));
}

// A trace of the wrapper: n = 3 over samples on bins 1, 1, 2 (and others past n), with weights that
// wrap a bin; a nested scope's `n` must not be taken for the wrapper's.
std::string fixture_trace() {
    const std::uint32_t features[8] = {1, 1, 2, 7, 0, 0, 0, 5};
    const std::uint32_t weights[8] = {5, 0xffffffffU, 0x7fffffffU, 0, 0, 0, 0, 9};
    const std::uint32_t hist[8] = {0, 10, 1, 0, 0, 0, 0, 0x80000000U};
    std::vector<std::pair<std::uint32_t, int>> f, w, h;
    for (int i = 7; i >= 0; --i) {
        f.emplace_back(features[i], 3);
        w.emplace_back(weights[i], 32);
        h.emplace_back(hist[i], 32);
    }
    return "$version Generated by Yosys-SMTBMC $end\n$timescale 1ns $end\n"
           "$var integer 32 t smt_step $end\n$scope module kernel_formal $end\n"
           "$scope module circuit $end\n$var wire 32 n1 n $end\n$upscope $end\n"
           "$var wire 24 n2 features $end\n$var wire 32 n3 n $end\n$var wire 256 n4 hist_start $end\n"
           "$var wire 256 n5 weights $end\n$var wire 1 n6 rst $end\n$upscope $end\n$enddefinitions $end\n"
           "#0\n1n6\nb111 n1\n" +
           vcd_bits({{3, 32}}) + " n3\n" + vcd_bits(f) + " n2\n" + vcd_bits(h) + " n4\n" + vcd_bits(w) +
           " n5\n#5\n0n6\nb0 n3\n";
}

std::vector<std::int32_t> padded(std::vector<std::int32_t> values) {
    values.resize(1000, 0);
    return values;
}

TEST(KernelCounterexample, ATraceBecomesTheCallWithTheKernelsOutputs) {
    temp_dir dir;
    write_file(dir / "trace.vcd", fixture_trace());
    const fs::path set = dir / "set";
    const run_result r = run({KERNEL_COUNTEREXAMPLE, (dir / "trace.vcd").string(), set.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("counterexample: n = 3\n"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(set / "INPUT_VECTORS/input_feature.dat"), reference_transaction(0, padded({1, 1, 2, 7, 0, 0, 0, 5})));
    EXPECT_EQ(read_file(set / "INPUT_VECTORS/input_weight.dat"),
              reference_transaction(0, padded({5, -1, 2147483647, 0, 0, 0, 0, 9})));
    EXPECT_EQ(read_file(set / "INPUT_VECTORS/input_hist.dat"),
              reference_transaction(0, padded({0, 10, 1, 0, 0, 0, 0, INT32_MIN})));
    EXPECT_EQ(read_file(set / "INPUT_VECTORS/input_n.dat"), reference_transaction(0, {3}));
    // Bin 1: 10 + 5 - 1; bin 2: 1 + 2147483647 wraps; samples 3 and 7 lie past n.
    EXPECT_EQ(read_file(set / "C_OUT/output_hist.dat"),
              reference_transaction(0, padded({0, 14, INT32_MIN, 0, 0, 0, 0, INT32_MIN})));
    EXPECT_EQ(read_file(set / "C_OUT/output_end.dat"), reference_transaction(0, {2}));
}

// Under a file size limit as `ulimit -f` sets it (SIGXFSZ at its default action), a file that
// cannot be written is one line naming it and the status of a file not written, 1.
TEST(KernelCounterexample, AFileSizeLimitIsAFileNotWritten) {
    temp_dir dir;
    write_file(dir / "trace.vcd", fixture_trace());
    const fs::path set = dir / "set";
    run_options limited;
    limited.file_size_limit = 4096;  // below a port file of 1000 values
    limited.sigxfsz_default = true;
    const run_result r = run({KERNEL_COUNTEREXAMPLE, (dir / "trace.vcd").string(), set.string()}, limited);
    EXPECT_EQ(r.term_signal, 0);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "kernel_counterexample: cannot write " + (set / "INPUT_VECTORS/input_feature.dat").string() +
                         ": File too large\n");
}

struct refusal_case {
    const char* name;
    std::string trace;  // written as trace.vcd unless empty
    bool output_exists;
    std::string stderr_part;
};

class KernelCounterexampleRefusal : public testing::TestWithParam<refusal_case> {};

TEST_P(KernelCounterexampleRefusal, ExitsOneNamingThePathAndWritesNothing) {
    const refusal_case& c = GetParam();
    temp_dir dir;
    if (!c.trace.empty()) write_file(dir / "trace.vcd", c.trace);
    const fs::path set = dir / "set";
    if (c.output_exists) fs::create_directories(set);
    const run_result r = run({KERNEL_COUNTEREXAMPLE, (dir / "trace.vcd").string(), set.string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(c.stderr_part), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("kernel_counterexample: "), 0u) << r.err;
    EXPECT_FALSE(fs::exists(set / "INPUT_VECTORS"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KernelCounterexampleRefusal,
    testing::Values(refusal_case{"NoTrace", "", false, "trace.vcd: No such file or directory"},
                    refusal_case{"NotTheWrappersTrace",
                                 "$scope module other $end\n$var wire 32 n1 n $end\n$upscope $end\n#0\nb1 n1\n",
                                 false, "no value of kernel_formal."},
                    refusal_case{"OutputExists", fixture_trace(), true, "cannot create "}),
    [](const auto& info) { return std::string(info.param.name); });


// Traces made to break the reader, up to 128 MiB (16 MiB under a sanitizer), streamed to the
// program's standard input as its TRACE and read under a 64 MiB address-space limit (none under a
// sanitizer, whose shadow memory needs more): each is refused with status 1 and one line, never a
// crash, in bounded memory.
#ifdef UNDER_SANITIZER
constexpr std::size_t HOSTILE_SIZE = std::size_t{16} << 20;
#else
constexpr std::size_t HOSTILE_SIZE = std::size_t{128} << 20;
#endif

run_result counterexample_under_limit(const std::string& trace, const fs::path& set) {
    run_options options;
    options.standard_input = trace;
#ifdef UNDER_SANITIZER
    const std::string limit = "true";
#else
    const std::string limit = "ulimit -v 65536";  // KiB: setrlimit(RLIMIT_AS)
#endif
    return run({"/bin/sh", "-c", limit + " && exec \"$0\" \"$@\"", KERNEL_COUNTEREXAMPLE, "/dev/stdin", set.string()},
               options);
}

// The fixture with its first `from` replaced.
std::string fixture_with(const std::string& from, const std::string& to) {
    std::string trace = fixture_trace();
    const auto at = trace.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? trace : trace.replace(at, from.size(), to);
}

// text repeated, numbered by `mark` where it holds one ("{i}", in base 36), to HOSTILE_SIZE.
std::string repeated(const std::string& before, const std::string& text) {
    std::string out = before;
    out.reserve(HOSTILE_SIZE + 64);
    const auto mark = text.find("{i}");
    for (std::size_t i = 0; out.size() < HOSTILE_SIZE; ++i) {
        if (mark == std::string::npos) {
            out += text;
            continue;
        }
        std::string number;
        for (std::size_t n = i; number.empty() || n > 0; n /= 36) number += "0123456789abcdefghijklmnopqrstuvwxyz"[n % 36];
        out.append(text, 0, mark).append(number).append(text, mark + 3, std::string::npos);
    }
    return out;
}

const std::string WRAPPER_SCOPE = "$scope module kernel_formal $end\n";

struct hostile_case {
    const char* name;
    std::string (*trace)();
    std::string stderr_part;
};

void PrintTo(const hostile_case& c, std::ostream* out) { *out << c.name; }

const hostile_case HOSTILE_CASES[] = {
    {"NegativeWidth", [] { return fixture_with("$var wire 32 n3 n $end", "$var wire -1 n3 n $end"); },
     "kernel_formal.n is declared -1 bits wide, not 1 to 32000: not the trace of a failed proof"},
    {"HugeWidth", [] { return fixture_with("$var wire 256 n4 hist_start $end", "$var wire 99999999999 n4 hist_start $end"); },
     "kernel_formal.hist_start is declared 99999999999 bits wide, not 1 to 32000"},
    {"WidthPastEveryInteger", [] { return fixture_with("$var wire 24 n2 features $end", "$var wire 184467440737095516170000 n2 features $end"); },
     "kernel_formal.features is declared 18446744073709551617... bits wide"},
    {"ZeroWidth", [] { return fixture_with("$var wire 32 n3 n $end", "$var wire 0 n3 n $end"); },
     "kernel_formal.n is declared 0 bits wide"},
    {"HugeIdentifier", [] { return repeated(WRAPPER_SCOPE + "$var wire 32 ", "!") + " n $end\n"; },
     "the identifier of kernel_formal.n is longer than 65536 characters"},
    {"HugeValueOfAnInput", [] { return repeated(WRAPPER_SCOPE + "$var wire 32 n3 n $end\n$upscope $end\n#0\nb", "1") + " n3\n"; },
     "a value of 65536 digits or more for an input of 32 bits"},
    {"NoWhitespace", [] { return repeated("", "b"); }, "no value of kernel_formal.features"},
    {"EndlessScopes", [] { return repeated("", "$scope module m $end\n"); }, "no value of kernel_formal.features"},
    {"EndlessDeclarations", [] { return repeated(WRAPPER_SCOPE, "$var wire 32 {i} n $end\n"); },
     "no value of kernel_formal.features"},
};

class KernelCounterexampleHostileTrace : public testing::TestWithParam<hostile_case> {};

TEST_P(KernelCounterexampleHostileTrace, ExitsOneWithOneLineInBoundedMemory) {
    temp_dir dir;
    const fs::path set = dir / "set";
    const run_result r = counterexample_under_limit(GetParam().trace(), set);
    EXPECT_EQ(r.term_signal, 0) << r.err;
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.err.rfind("kernel_counterexample: /dev/stdin: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(GetParam().stderr_part), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(set));
}

INSTANTIATE_TEST_SUITE_P(Cases, KernelCounterexampleHostileTrace, testing::ValuesIn(HOSTILE_CASES), printed_name());

// A value of another signal longer than any input (a wide register of the circuit) is passed
// over in the same bounded memory, and the trace is turned into the same vector set.
TEST(KernelCounterexampleHostileTrace, ALongValueOfAnotherSignalIsPassedOver) {
    temp_dir dir;
    const fs::path set = dir / "set";
    const std::string trace = fixture_with("#0\n", repeated("$var wire 999999999 w1 wide $end\n#0\nb", "1") + " w1\n");
    const run_result r = counterexample_under_limit(trace, set);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(set / "INPUT_VECTORS/input_n.dat"), reference_transaction(0, {3}));
    EXPECT_EQ(read_file(set / "C_OUT/output_hist.dat"),
              reference_transaction(0, padded({0, 14, INT32_MIN, 0, 0, 0, 0, INT32_MIN})));
    EXPECT_EQ(read_file(set / "C_OUT/output_end.dat"), reference_transaction(0, {2}));
}

}  // namespace
