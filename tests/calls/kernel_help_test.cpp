// The helps' lists of kernels, on three kernels (histogram, spmv and one declared here with long
// names): every line within 100 columns, every kernel's files, classes and name in them.

#include "calls/kernel_help.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "command_line/command_line.h"
#include "kernels/kernel_support.h"
#include "recording/failure.h"
#include "recording/ports.h"

namespace {

// The two grid names have 55 characters each, so two of them can never share a line of 100
// columns.
constexpr kernel_port STENCIL_PORTS[] = {
    {"original_grid_of_one_hundred_twenty_eight_by_sixty_four", port_direction::in, port_shape::array, 8192},
    {"filter_taps", port_direction::in, port_shape::array, 9},
    {"row_count", port_direction::in, port_shape::scalar, 1},
    {"solution_grid_of_one_hundred_twenty_eight_by_sixty_four", port_direction::out, port_shape::array, 8192},
};
// The name alone is 49 characters, nearly half of a help line.
const kernel_declaration STENCIL = {"stencil_three_by_three_with_a_scalar_and_a_result", STENCIL_PORTS,
                                    "sum_of_every_solution_cell", nullptr, nullptr};
constexpr stimulus_class STENCIL_CLASSES[] = {
    {"impulse", "one cell of 1 in a grid of zeros, every tap 1: the filter's shape in the solution"},
    {"edges_and_corners_of_the_grid_only",
     "only the cells of the first and last rows and columns non-zero, with taps of every sign, so that "
     "each read past an edge is seen, and the sums wrap at both ends of the 32-bit range"},
    {"table", "the classes above in turn"},
};
const kernel_support STENCIL_SUPPORT = {STENCIL, STENCIL_CLASSES, 2, nullptr, nullptr, nullptr};

// The registered kernels keep their order and STENCIL_SUPPORT comes last, so the first one, which
// the help marks as the default, is a registered one. The list holds pointers, so what it points
// to has to outlive it.
std::vector<const kernel_support*> three_kernels() {
    std::vector<const kernel_support*> kernels(all_kernels().begin(), all_kernels().end());
    kernels.push_back(&STENCIL_SUPPORT);
    return kernels;
}

// The lines of text longer than 100 columns, each with its number.
std::string lines_over_100(const std::string& text) {
    std::istringstream lines(text);
    std::string line, over;
    for (int number = 1; std::getline(lines, line); ++number) {
        // getline has removed the line feed, so exactly 100 characters pass and 101 are reported.
        // The size is in bytes, which equals columns for ASCII text only.
        if (line.size() > 100) {
            over += std::to_string(number) + ": " + line + "\n";
        }
    }
    return over;
}

// text with every run of spaces and line feeds made one space: wrapped lines read as one.
std::string unwrapped(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\n';
        // A blank is kept only after a non-blank, so leading ones vanish and a trailing run leaves
        // one space: "\n  ab\n   cd\n" becomes "ab cd ".
        if (!blank || (!out.empty() && out.back() != ' ')) {
            out += blank ? ' ' : c;
        }
    }
    return out;
}

TEST(ThreeKernelsHelp, FilesOfEveryKernelWithin100Columns) {
    const std::vector<const kernel_support*> kernels = three_kernels();
    for (const listed_files which : {listed_files::all, listed_files::inputs}) {
        const std::string help = kernel_files_help(kernels, which);
        EXPECT_EQ(lines_over_100(help), "") << help;
        for (const kernel_support* k : kernels) {
            EXPECT_NE(help.find("  " + std::string(k->declaration.name) + ":"), std::string::npos) << help;
            for (const port& p : recorded_ports(k->declaration)) {
                // A file and its values per transaction on one line.
                const std::string file = p.file_name + " (" + std::to_string(p.value_count) + ")";
                const bool listed = which == listed_files::all || p.side == file_side::input;
                // Comparing the two bools checks both directions: the list of inputs has to leave
                // out each output file, not just name the inputs. The search is in the help as
                // laid out, so a break between a file and its count fails.
                EXPECT_EQ(help.find(file) != std::string::npos, listed) << file << " in\n" << help;
            }
        }
    }
}

TEST(ThreeKernelsHelp, ClassesOfEveryKernelWithin100Columns) {
    const std::vector<const kernel_support*> kernels = three_kernels();
    const std::string help = kernel_classes_help(kernels);
    EXPECT_EQ(lines_over_100(help), "") << help;
    const std::string flat = unwrapped(help);
    for (const kernel_support* k : kernels) {
        const std::string name(k->declaration.name);
        // Just the first kernel's heading may carry the default mark; for the others the colon has
        // to follow the name directly.
        EXPECT_NE(
            help.find("stimulus classes of " + name + (k == kernels.front() ? " (the default):\n" : ":\n")),
            std::string::npos)
            << help;
        for (const stimulus_class& c : k->classes) {
            const std::size_t at = help.find("\n  " + std::string(c.name));
            ASSERT_NE(at, std::string::npos) << c.name;
            // The 3 skips the line feed and two spaces that were searched for, so this is the
            // character after the name. It has to be blank, or a longer class name with the same
            // beginning would pass for this one.
            EXPECT_NE(std::string(" \n").find(help[at + 3 + c.name.size()]), std::string::npos) << c.name;
            // The search is in the flattened text because a description may wrap anywhere. The
            // closing space stands for the blank after it, which the last description needs too.
            EXPECT_NE(flat.find(" " + std::string(c.name) + " " + std::string(c.exercises) + " "),
                      std::string::npos)
                << c.name << " in\n"
                << help;
        }
    }
    // A description wrapped goes on at the column where descriptions start.
    EXPECT_NE(help.find("\n" + std::string(30, ' ') + "only the cells"), std::string::npos) << help;
    // The text from "only" to "with" has 68 characters and ends at column 98; " taps" would reach
    // 103, so it starts the next line.
    EXPECT_NE(help.find("\n" + std::string(30, ' ') + "taps of every sign"), std::string::npos) << help;
}

// The --kernel option among a program's others, as record_stimuli lays it out, with the classes
// in the footer.
TEST(ThreeKernelsHelp, ProgramHelpWithin100ColumnsNamesEveryKernel) {
    const std::vector<const kernel_support*> kernels = three_kernels();
    CLI::App app("Records calls of a kernel.", "record_stimuli");
    follow_conventions(app);
    app.footer(kernel_classes_help(kernels));
    // The parse below stores the option's value here, so it has to outlive the parsing.
    std::string chosen;
    add_kernel_option(app, chosen, "histogram", kernels);
    const std::string help = app.help();
    EXPECT_EQ(lines_over_100(help), "") << help;
    const std::string flat = unwrapped(help);
    std::string registered;  // "histogram, spmv, "
    for (const kernel_support* k : all_kernels()) registered += std::string(k->declaration.name) + ", ";
    // Drops the final comma and space: 17 characters become 15, "histogram, spmv". At least one
    // kernel has to be registered, or the subtraction would wrap around.
    registered.resize(registered.size() - 2);
    EXPECT_NE(flat.find("--kernel NAME the kernel, " + registered + " or " + std::string(STENCIL.name) +
                        "; default: histogram"),
              std::string::npos)
        << help;

    // data() serves as a C string here because the name comes from a string literal, which ends in
    // a null character.
    const char* named[] = {"record_stimuli", "--kernel", STENCIL.name.data()};
    EXPECT_EQ(parse_command_line(app, 3, named), command_line_request::run);
    EXPECT_EQ(chosen, STENCIL.name);
    const char* mistyped[] = {"record_stimuli", "--kernel", "spmw"};
    try {
        parse_command_line(app, 3, mistyped);
        // Reached only if the parse accepts the name; without it the test would then pass
        // unnoticed.
        ADD_FAILURE() << "spmw taken for a kernel";
    } catch (const failure& f) {
        EXPECT_NE(std::string(f.what()).find("'spmw' is not a kernel, did you mean 'spmv'?"),
                  std::string::npos)
            << f.what();
    }
}

struct wrap_case {
    const char* name;
    const char* text;
    // The width includes the indent, and the first line is measured as if it began there too,
    // though no spaces are written before it. With width 8 and indent 2, "aa bb cc" would end at
    // 10, so cc moves down.
    std::size_t width, indent;
    const char* lines;
};

void PrintTo(const wrap_case& c, std::ostream* out) {
    *out << c.name;
}

// The first row fills its width of 6 exactly, so the limit itself is allowed. A word longer than
// the width gets its own line uncut, and empty text still gives one line feed, without an indent.
const wrap_case WRAPS[] = {
    {"FitsOnOneLine", "a bc d", 6, 0, "a bc d\n"},
    {"BrokenBeforeTheWordThatWouldPass", "a bc de", 6, 2, "a bc\n  de\n"},
    {"EveryLineStartsAtTheIndent", "aa bb cc dd", 8, 2, "aa bb\n  cc dd\n"},
    {"WordLongerThanTheWidthAlone", "a abcdefgh b", 4, 0, "a\nabcdefgh\nb\n"},
    {"RunsOfSpacesAsOne", "a   b", 10, 0, "a b\n"},
    {"Empty", "", 10, 2, "\n"},
};

class Wrapped : public testing::TestWithParam<wrap_case> {};

TEST_P(Wrapped, WordsInLinesOfTheWidth) {
    const wrap_case& c = GetParam();
    EXPECT_EQ(wrapped(c.text, c.width, c.indent), c.lines);
}

INSTANTIATE_TEST_SUITE_P(Texts, Wrapped, testing::ValuesIn(WRAPS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
