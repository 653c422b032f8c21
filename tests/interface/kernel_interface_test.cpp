// kernel_interface: the skeleton of every registered kernel declares the ports that its
// declaration gives (worked out here from the registry), passes its own port check and Verilator's
// lint; a circuit whose ports break the interface fails --check with a line naming each port; a
// file that cannot be read or holds no single top module is trouble.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "kernels/kernel_support.h"
#include "tests/support/test_support.h"

namespace {

// The tool's exit statuses besides 0. MISMATCH means the circuit was read and its ports differ,
// with the report on stdout and nothing on stderr; TROUBLE means no verdict was reached, with the
// reason on stderr and nothing on stdout. The tests hold each failure to its own stream.
constexpr int MISMATCH = 1;
constexpr int TROUBLE = 2;

// name, direction ("input" or "output"), width in bits
using port_line = std::tuple<std::string, std::string, int>;

// The ports that the interface's rules give a kernel's declaration, in its order: the handshake,
// each scalar input, done, the result, each scalar output, then six ports for each array, their
// addresses the fewest bits that reach every word (at least one); data as wide as its type.
std::vector<port_line> expected_ports(const kernel_declaration& k) {
    // Order is part of the expectation: the result is compared as a whole vector with what
    // declared_ports reads from the skeleton, so a port in the wrong place fails just as a missing
    // one does.
    std::vector<port_line> ports = {{"i_clk", "input", 1}, {"i_rst", "input", 1}, {"i_start", "input", 1}};
    const auto bits = [](element_type type) { return static_cast<int>(type_bits(type)); };
    for (const kernel_port& p : k.ports) {
        // A scalar that is both read and written appears twice, as an i_ port from this loop and
        // as an o_ port from the loop after o_done.
        if (p.shape == port_shape::scalar && p.read())
            ports.emplace_back("i_" + std::string(p.name), "input", bits(p.type));
    }
    ports.emplace_back("o_done", "output", 1);
    if (k.returns_value()) ports.emplace_back("o_" + std::string(k.result), "output", bits(k.result.type));
    for (const kernel_port& p : k.ports) {
        if (p.shape == port_shape::scalar && p.written())
            ports.emplace_back("o_" + std::string(p.name), "output", bits(p.type));
    }
    for (const kernel_port& p : k.ports) {
        if (p.shape != port_shape::array) continue;
        // Starting at 1 gives an array of one word an address port too. An array of 494 words
        // stops at 9 bits, as 256 < 494 <= 512; one of exactly 512 words also gets 9, since the
        // highest address is 511.
        int address = 1;
        while ((std::size_t{1} << address) < p.length) ++address;
        const std::string m(p.name);
        // An array gets all six ports whether the kernel reads it, writes it or both; read() and
        // written() are asked only of scalars.
        ports.insert(ports.end(), {{"o_" + m + "_read_en", "output", 1},
                                   {"o_" + m + "_read_addr", "output", address},
                                   {"i_" + m + "_read_data", "input", bits(p.type)},
                                   {"o_" + m + "_write_en", "output", 1},
                                   {"o_" + m + "_write_addr", "output", address},
                                   {"o_" + m + "_write_data", "output", bits(p.type)}});
    }
    return ports;
}

// The port declarations of a module header, one a line as the skeleton writes them.
std::vector<port_line> declared_ports(const std::string& text) {
    // Group 1 is the direction, group 2 the high bound of the range if there is one, group 3 the
    // name. The pattern must match a whole line, so parameters and the module line drop out, and
    // the comma is optional for the last port. A port written in another style, such as with a
    // parameter in its range, is not collected and shows up as a difference in the comparison.
    static const std::regex declaration(
        R"(^ *(input|output) +(?:wire +)?logic +(?:signed +)?(?:\[([0-9]+):0\] +)?([A-Za-z_][A-Za-z0-9_]*),?$)");
    std::vector<port_line> ports;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, declaration)) {
            // The range gives the highest bit, so the width is one more: [9:0] gives 10. Without a
            // range group 2 is unmatched and the port is one bit wide.
            ports.emplace_back(m[3], m[1], m[2].matched ? std::stoi(m[2]) + 1 : 1);
        }
    }
    return ports;
}

// Feeds the EveryKernel suite from the registry, so a newly registered kernel gets both of its
// tests with no change here.
std::vector<std::string> registered_kernels() {
    std::vector<std::string> names;
    for (const kernel_support* k : all_kernels()) names.emplace_back(k->declaration.name);
    return names;
}

// The skeleton of a kernel, written to dir/NAME_core.sv; fails the test unless it is printed alone.
std::filesystem::path write_skeleton(const std::string& kernel, const temp_dir& dir) {
    // The checks here are EXPECT and not ASSERT because GoogleTest's ASSERT macros need a function
    // that returns void. After a failure the file is therefore still written, with whatever was
    // printed, and the caller goes on.
    const run_result printed = run({KERNEL_INTERFACE, kernel});
    EXPECT_EQ(printed.exit_code, 0) << printed.err;
    EXPECT_EQ(printed.err, "");
    const std::filesystem::path file = dir / (kernel + "_core.sv");
    write_file(file, printed.out);
    return file;
}

class EveryKernel : public testing::TestWithParam<std::string> {};

// Tests one printed skeleton in three independent ways: its text against ports worked out from the
// registry, the tool's own --check, and Verilator. The first matters because a mistake shared by
// the tool's printing and checking would pass the second.
TEST_P(EveryKernel, SkeletonDeclaresTheDeclarationsPortsAndPassesItsOwnCheckAndTheLint) {
    const std::string kernel = GetParam();
    const temp_dir dir;
    const std::filesystem::path file = write_skeleton(kernel, dir);
    const std::string text = read_file(file);
    // rfind with position 0 can match only at the start of the text, so a result of 0 means that
    // the text begins with this line.
    EXPECT_EQ(text.rfind("`default_nettype none\n", 0), 0u) << text;
    EXPECT_NE(text.find("module " + kernel + "_core #(\n    parameter int READ_LATENCY = 1"), std::string::npos)
        << text;
    // The port list is followed at once by endmodule: the skeleton has no body. That is why the
    // lint below has to silence the warnings on unused inputs and undriven outputs.
    EXPECT_NE(text.find("\n);\nendmodule\n"), std::string::npos) << text;
    EXPECT_EQ(declared_ports(text), expected_ports(find_kernel(kernel)->declaration)) << text;

    // Runs inside the folder with the bare file name, because the tool repeats the name as given;
    // the line expected below would otherwise have to contain the temporary folder's path.
    const run_result checked = run({KERNEL_INTERFACE, kernel, "--check", file.filename().string()}, in(dir.path()));
    EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
    EXPECT_EQ(checked.out, kernel + "_core.sv: " + kernel + "_core has the kernel interface of " + kernel + "\n");

    // Every warning but those that an empty body must raise (inputs unread, outputs undriven).
    const run_result linted = run({VERILATOR, "--lint-only", "-Wall", "-Wno-UNUSEDSIGNAL", "-Wno-UNDRIVEN",
                                   "-Wno-UNUSEDPARAM", file.string()});
    EXPECT_EQ(linted.exit_code, 0) << linted.err;
    // Verilator's output must be empty on both streams, so a message fails the test even when the
    // exit status is 0.
    EXPECT_EQ(linted.out + linted.err, "");
}

TEST_P(EveryKernel, ProjectsOwnCircuitHasTheInterfaceThatConfigureChecked) {
    const std::string kernel = GetParam();
    const std::string circuit = std::string(PROJECT_SOURCE_DIR) + "/kernels/" + kernel + "/" + kernel + "_core.sv";
    // A kernel may be registered without a circuit in the source tree; its test is then reported
    // as skipped, not failed. The path is fixed as kernels/NAME/NAME_core.sv, so a circuit kept
    // under another name is skipped as well.
    if (!std::filesystem::exists(circuit)) GTEST_SKIP() << "no circuit of the project for " << kernel;
    const run_result checked = run({KERNEL_INTERFACE, kernel, "--check", circuit});
    EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
}

// The kernel's name is used unchanged as the test's name, so it must be unique and hold only what
// GoogleTest accepts there: letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Registered, EveryKernel, testing::ValuesIn(registered_kernels()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

// One edit of a good skeleton and the complaints it must cause. The original text is matched
// exactly, run of spaces included, so a change to the skeleton's column alignment means updating
// these cases.
struct broken_port {
    std::string name;
    std::string kernel;
    std::string original;  // a line of the skeleton
    std::string replacement;
    std::vector<std::string> lines;  // what --check says of the ports, after its first line
};

class BrokenPort : public testing::TestWithParam<broken_port> {};

TEST_P(BrokenPort, FailsTheCheckWithALineNamingThePort) {
    const broken_port& c = GetParam();
    const temp_dir dir;
    const std::filesystem::path file = write_skeleton(c.kernel, dir);
    std::string text = read_file(file);
    const std::size_t at = text.find(c.original);
    // Has to be an ASSERT: with at equal to npos the replace below would throw std::out_of_range
    // instead of showing the skeleton that no longer matches.
    ASSERT_NE(at, std::string::npos) << c.original << " is no longer in the skeleton:\n" << text;
    text.replace(at, c.original.size(), c.replacement);
    write_file(file, text);

    const run_result checked = run({KERNEL_INTERFACE, c.kernel, "--check", file.filename().string()}, in(dir.path()));
    EXPECT_EQ(checked.exit_code, MISMATCH) << checked.err;
    EXPECT_EQ(checked.err, "");
    std::istringstream out(checked.out);
    std::string first;
    std::getline(out, first);
    // Only the start of the first line is fixed, up to the semicolon; what the tool writes after
    // it is free to change without breaking this test.
    EXPECT_EQ(first.rfind(c.kernel + "_core.sv: the top module " + c.kernel +
                              "_core does not have the kernel interface (README, \"The kernel interface\"; ",
                          0),
              0u)
        << checked.out;
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    // The remaining lines must equal the list exactly, so a single broken port that sets off
    // complaints about other ports fails too.
    EXPECT_EQ(lines, c.lines) << checked.out;
}

// Each case breaks one property and leaves the others alone, so one line is expected. In
// narrow_address the range [8:0] makes 9 bits where 10 are needed; in output_as_input o_done stays
// one bit wide, so only its direction is reported.
INSTANTIATE_TEST_SUITE_P(
    Skeletons, BrokenPort,
    testing::Values(
        broken_port{"narrow_address", "histogram", "[9:0]         o_hist_write_addr",
                    "[8:0]         o_hist_write_addr",
                    {"  o_hist_write_addr: 9 bits, the interface needs 10"}},
        broken_port{"missing_scalar", "histogram", "    input  wire logic signed [31:0] i_n,\n", "",
                    {"  i_n: missing, the interface needs an input of 32 bits"}},
        broken_port{"output_as_input", "histogram", "output logic                    o_done",
                    "input  wire logic               o_done",
                    {"  o_done: an input, the interface needs an output"}},
        broken_port{"extra_input", "histogram", "    input  wire logic               i_start,\n",
                    "    input  wire logic               i_start,\n    input  wire logic               i_go,\n",
                    {"  i_go: an input that the interface does not have (the harness would not drive it)"}},
        broken_port{"narrow_data_of_another_kernel", "spmv", "[31:0]        i_vec_read_data",
                    "[15:0]        i_vec_read_data", {"  i_vec_read_data: 16 bits, the interface needs 32"}}),
    [](const testing::TestParamInfo<broken_port>& info) { return info.param.name; });

// With two top modules in one file the tool does not choose by the kernel's name, though spmv_core
// is there: it stops with TROUBLE until --top decides.
TEST(Check, AFileOfTwoModulesNeedsTheTopNamedAndIsCheckedOnIt) {
    const temp_dir dir;
    const std::string histogram = read_file(write_skeleton("histogram", dir));
    const std::string spmv = read_file(write_skeleton("spmv", dir));
    write_file(dir / "both.sv", histogram + spmv);

    const run_result unnamed = run({KERNEL_INTERFACE, "spmv", "--check", "both.sv"}, in(dir.path()));
    EXPECT_EQ(unnamed.exit_code, TROUBLE);
    EXPECT_EQ(unnamed.err,
              "kernel_interface: both.sv: 2 top modules, histogram_core, spmv_core: name the circuit's with --top\n");

    const run_result named = run({KERNEL_INTERFACE, "spmv", "--check", "both.sv", "--top", "spmv_core"}, in(dir.path()));
    EXPECT_EQ(named.exit_code, 0) << named.out << named.err;
    EXPECT_EQ(named.out, "both.sv: spmv_core has the kernel interface of spmv\n");

    // The named module exists and can be read, but it has the ports of histogram, so asking for
    // spmv is a MISMATCH and not TROUBLE.
    const run_result other = run({KERNEL_INTERFACE, "spmv", "--check", "both.sv", "--top", "histogram_core"},
                                 in(dir.path()));
    EXPECT_EQ(other.exit_code, MISMATCH) << other.err;
}

TEST(Check, ACircuitSplitOverFilesIsReadWhole) {
    const temp_dir dir;
    const std::string skeleton = read_file(write_skeleton("histogram", dir));
    // The module's parameter SAMPLE_COUNT from a package in a file of its own.
    std::string text = skeleton;
    // Moving the value into a package makes histogram_core.sv unreadable by itself, which proves
    // that the files are read together. The value stays 1000, so the interface is unchanged.
    const std::string parameter = "parameter int SAMPLE_COUNT = 1000";
    ASSERT_NE(text.find(parameter), std::string::npos);
    text.replace(text.find(parameter), parameter.size(), "parameter int SAMPLE_COUNT = sizes::SAMPLES");
    write_file(dir / "histogram_core.sv", text);
    write_file(dir / "sizes.sv", "package sizes;\n    localparam int SAMPLES = 1000;\nendpackage\n");

    // The package's file is given first because SystemVerilog needs a package compiled before the
    // code that refers to it. The success line lists the files in the order given.
    const run_result checked = run({KERNEL_INTERFACE, "histogram", "--check", "sizes.sv", "--check", "histogram_core.sv"},
                                   in(dir.path()));
    EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
    EXPECT_EQ(checked.out, "sizes.sv, histogram_core.sv: histogram_core has the kernel interface of histogram\n");
}

// --top replaces the default NAME_core and --read-latency becomes the default of READ_LATENCY. The
// kernel's own sizes follow as further parameters, and the text is matched through to the opening
// of the port list.
TEST(Skeleton, TakesTheModulesNameAndReadLatency) {
    const run_result printed = run({KERNEL_INTERFACE, "spmv", "--top", "my_spmv", "--read-latency", "3"});
    EXPECT_EQ(printed.exit_code, 0) << printed.err;
    EXPECT_NE(printed.out.find("module my_spmv #(\n    parameter int READ_LATENCY = 3,\n    parameter int N = 494,\n"
                               "    parameter int NNZ = 1666\n) (\n"),
              std::string::npos)
        << printed.out;
}

struct trouble_case {
    std::string name;
    std::string file;  // written to the folder before the check, "" for none
    std::string content;
    // Only the first line is compared, since more may follow it, as the colon ending the
    // syntax_error case suggests.
    std::string first_line;  // of stderr
};

class Trouble : public testing::TestWithParam<trouble_case> {};

TEST_P(Trouble, IsStatus2WithALineThatSaysWhy) {
    const trouble_case& c = GetParam();
    const temp_dir dir;
    if (!c.file.empty()) write_file(dir / c.file, c.content);
    // The command names circuit.sv in every case; the cases differ only in what, if anything, was
    // written there beforehand.
    const run_result checked = run({KERNEL_INTERFACE, "histogram", "--check", "circuit.sv"}, in(dir.path()));
    EXPECT_EQ(checked.exit_code, TROUBLE);
    EXPECT_EQ(checked.out, "");
    // If stderr holds no newline, find returns npos and substr takes the whole text, so the
    // comparison still works.
    EXPECT_EQ(checked.err.substr(0, checked.err.find('\n')), c.first_line) << checked.err;
}

INSTANTIATE_TEST_SUITE_P(
    Circuits, Trouble,
    testing::Values(
        trouble_case{"missing_file", "", "", "kernel_interface: cannot read circuit.sv: No such file or directory"},
        trouble_case{"syntax_error", "circuit.sv", "module histogram_core(input wire i_clk\n",
                     "kernel_interface: circuit.sv: Verilator cannot read circuit.sv:"},
        trouble_case{"no_module", "circuit.sv", "package p;\nendpackage\n",
                     "kernel_interface: circuit.sv: holds no module"}),
    [](const testing::TestParamInfo<trouble_case>& info) { return info.param.name; });

// A kernel's arrays reached through other kinds of port (--interface, --ports): the skeleton
// declares each kind's ports, spelled out here, passes its own check with the same kinds and the
// lint; the memory skeleton fails that check, naming the ports that the kinds lack.
struct kind_case {
    std::string name;
    std::string kernel;
    std::vector<std::string> kinds;  // the options
    std::vector<port_line> arrays;   // the ports after o_done (and the result), in order
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// kind_case. Without it a failure would print the parameter as raw bytes.
void PrintTo(const kind_case& c, std::ostream* os) {
    *os << c.name;
}

class PortKinds : public testing::TestWithParam<kind_case> {};

TEST_P(PortKinds, SkeletonDeclaresEachKindsPortsAndPassesItsOwnCheckWhichTheMemoriesFail) {
    const kind_case& c = GetParam();
    const temp_dir dir;
    // Kept as the common start of the printing and checking commands, so that both are sure to use
    // the same kinds.
    std::vector<std::string> argv = {KERNEL_INTERFACE, c.kernel};
    argv.insert(argv.end(), c.kinds.begin(), c.kinds.end());
    const run_result printed = run(argv);
    ASSERT_EQ(printed.exit_code, 0) << printed.err;
    // In a folder of its own, named as the lint wants, beside the memories' skeleton.
    const std::filesystem::path kinds = dir / "kinds" / (c.kernel + "_core.sv");
    std::filesystem::create_directories(kinds.parent_path());
    write_file(kinds, printed.out);
    // The arrays' ports: everything after done and the result.
    std::vector<port_line> arrays;
    bool past_done = false;
    for (const port_line& p : declared_ports(printed.out)) {
        // The flag is read before it is updated, so o_done itself is not collected, and o_end is
        // passed over by name. Scalar outputs come after o_done as well, so a kernel that has them
        // would find them in this list.
        if (past_done && std::get<0>(p) != "o_end") arrays.push_back(p);
        past_done = past_done || std::get<0>(p) == "o_done";
    }
    EXPECT_EQ(arrays, c.arrays) << printed.out;

    std::vector<std::string> check = argv;
    check.insert(check.end(), {"--check", kinds.string()});
    const run_result checked = run(check, in(dir.path()));
    EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
    const run_result linted = run({VERILATOR, "--lint-only", "-Wall", "-Wno-UNUSEDSIGNAL", "-Wno-UNDRIVEN",
                                   "-Wno-UNUSEDPARAM", kinds.string()});
    EXPECT_EQ(linted.out + linted.err, "");

    const std::filesystem::path memories = write_skeleton(c.kernel, dir);
    // Replaces the path given to --check, which works only while that path is the last argument.
    // The kinds stay in the command, so the memories' skeleton is measured against an interface it
    // was not printed for.
    check.back() = memories.filename().string();
    const run_result refused = run(check, in(dir.path()));
    EXPECT_EQ(refused.exit_code, MISMATCH) << refused.out << refused.err;
    for (const port_line& p : c.arrays) {
        const std::string& name = std::get<0>(p);
        // Arrays left as memories have the same ports in both skeletons, so those are not reported
        // missing. The filter goes by name alone.
        if (name.find("_read_") != std::string::npos || name.find("_write_") != std::string::npos) continue;
        // The newline and two spaces tie the name to the start of a report line; ending at "an "
        // lets the text fit both an input and an output.
        EXPECT_NE(refused.out.find("\n  " + name + ": missing, the interface needs an "), std::string::npos)
            << name << "\n" << refused.out;
    }
}

// The six ports of an array kept as memory, in the order that expected_ports uses. Data is fixed
// at 32 bits, so it suits only arrays of 32-bit elements, and the caller states the address width
// instead of having it computed.
std::vector<port_line> memory_lines(const std::string& m, int address) {
    return {{"o_" + m + "_read_en", "output", 1},     {"o_" + m + "_read_addr", "output", address},
            {"i_" + m + "_read_data", "input", 32},   {"o_" + m + "_write_en", "output", 1},
            {"o_" + m + "_write_addr", "output", address}, {"o_" + m + "_write_data", "output", 32}};
}

std::vector<port_line> joined(std::vector<std::vector<port_line>> parts) {
    std::vector<port_line> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The two cases reach different forms of each kind. hist is written, so its request ports include
// write_en and write_data, while vec has none. A stream's valid and data are inputs for feature
// but outputs for out, with ready the other way. In the spmv case vec is named in no --ports
// option and takes its kind from --interface; the others override it.
INSTANTIATE_TEST_SUITE_P(
    Kernels, PortKinds,
    testing::Values(
        kind_case{"histogram_streams_and_a_written_request",
                  "histogram",
                  {"--ports", "feature=stream:n", "--ports", "weight=stream", "--ports", "hist=request"},
                  {{"i_feature_valid", "input", 1},
                   {"i_feature_data", "input", 32},
                   {"o_feature_ready", "output", 1},
                   {"i_weight_valid", "input", 1},
                   {"i_weight_data", "input", 32},
                   {"o_weight_ready", "output", 1},
                   {"o_hist_req_valid", "output", 1},
                   {"o_hist_req_addr", "output", 10},
                   {"o_hist_req_write_en", "output", 1},
                   {"o_hist_req_write_data", "output", 32},
                   {"i_hist_req_ready", "input", 1},
                   {"i_hist_resp_valid", "input", 1},
                   {"i_hist_resp_data", "input", 32}}},
        kind_case{"spmv_an_output_stream_and_a_read_request",
                  "spmv",
                  {"--interface", "request", "--ports", "val=memory", "--ports", "cols=memory", "--ports",
                   "row_delimiters=memory", "--ports", "out=stream"},
                  joined({memory_lines("val", 11),
                          memory_lines("cols", 11),
                          memory_lines("row_delimiters", 9),
                          {{"o_vec_req_valid", "output", 1},
                           {"o_vec_req_addr", "output", 9},
                           {"i_vec_req_ready", "input", 1},
                           {"i_vec_resp_valid", "input", 1},
                           {"i_vec_resp_data", "input", 32},
                           {"o_out_valid", "output", 1},
                           {"o_out_data", "output", 32},
                           {"i_out_ready", "input", 1}}})}),
    printed_name{});

struct refused_kind {
    std::string name;
    std::vector<std::string> args;
    std::string message;  // stderr
};

void PrintTo(const refused_kind& c, std::ostream* os) {
    *os << c.name;
}

class RefusedKind : public testing::TestWithParam<refused_kind> {};

// These options are refused without a circuit to check. The whole of stderr is compared, final
// newline included, and stdout must be empty, so no part of a skeleton is printed before the
// refusal.
TEST_P(RefusedKind, IsStatus2NamingWhatIsWrong) {
    std::vector<std::string> argv = {KERNEL_INTERFACE, "histogram"};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    const run_result r = run(argv);
    EXPECT_EQ(r.exit_code, TROUBLE);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, GetParam().message);
}

// The first two cases expect the same message because hist ends up a stream either way, named
// directly or through --interface. In the third, n is a scalar of histogram, not an array, so it
// can be given no kind.
INSTANTIATE_TEST_SUITE_P(
    Options, RefusedKind,
    testing::Values(
        refused_kind{"stream_of_an_array_read_and_written",
                     {"--ports", "hist=stream"},
                     "kernel_interface: hist is read and written, and a stream carries an array one way: make it "
                     "memory or request\n"},
        refused_kind{"every_array_a_stream",
                     {"--interface", "stream"},
                     "kernel_interface: hist is read and written, and a stream carries an array one way: make it "
                     "memory or request\n"},
        refused_kind{"no_array_of_the_kernel",
                     {"--ports", "n=request"},
                     "kernel_interface: PORTS n=request: expected ARRAY=KIND for an array of the kernel (feature, "
                     "weight, hist)\n"},
        refused_kind{"no_kind",
                     {"--ports", "hist=fifo"},
                     "kernel_interface: --ports: 'hist=fifo': expected ARRAY=KIND, the kinds memory, request, stream "
                     "and stream:n (see 'kernel_interface --help')\n"}),
    printed_name{});

}  // namespace
