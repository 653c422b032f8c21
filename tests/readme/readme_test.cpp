// The README is executed: its examples, run in order in an empty folder with the installed tools
// on PATH, print what the README shows.
//
// The convention, for every section of the README (whoever writes it):
//   - An example is a code block (indented by four spaces, or fenced with ```) whose first line
//     starts with "$ ". Other code blocks (build commands, file contents) are not run.
//   - Each "$ " line is one command, run by bash; the lines after it, up to the next "$ " line or
//     the end of the block, are what it prints (stdout and stderr together, as a terminal shows
//     them). A command that prints nothing is followed directly by the next "$ " line.
//   - All commands run in one shell, in README order, starting in an empty folder; so `cd`, and
//     every file that an example creates, carry over to the examples after it. The tools are
//     those of `cmake --install` (vectors, record_stimuli, testbench, and cosim when built).
//   - In the shown output, a line "..." stands for any number of lines, and "<...>" within a line
//     for any text (for figures that vary, such as times).
//   - A block whose commands name a tool that this build does not have (cosim without Verilator)
//     is skipped, with a message; such a block works in a folder of its own, so that the blocks
//     after it need nothing that it would have made.
// The exit status of a command is not checked: the output says whether it went as shown.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

struct example_command {
    std::size_t line;  // in the README, from 1
    std::string command;
    std::vector<std::string> expected;
};

struct example_block {
    std::vector<example_command> commands;
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The examples of a README, in order.
std::vector<example_block> examples_of(const std::vector<std::string>& readme) {
    std::vector<example_block> blocks;
    std::vector<std::pair<std::size_t, std::string>> block;  // (line, text without indentation)
    const auto finish = [&] {
        while (!block.empty() && block.back().second.empty()) {
            block.pop_back();
        }
        if (!block.empty() && block.front().second.rfind("$ ", 0) == 0) {
            example_block example;
            for (const auto& [line, text] : block) {
                if (text.rfind("$ ", 0) == 0) {
                    example.commands.push_back({line, text.substr(2), {}});
                } else {
                    example.commands.back().expected.push_back(text);
                }
            }
            blocks.push_back(std::move(example));
        }
        block.clear();
    };
    bool fenced = false, indented = false, after_blank = true;
    for (std::size_t i = 0; i < readme.size(); ++i) {
        const std::string& text = readme[i];
        if (text.rfind("```", 0) == 0) {
            if (fenced) finish();
            fenced = !fenced;
            continue;
        }
        if (fenced) {
            block.emplace_back(i + 1, text);
            continue;
        }
        if (text.rfind("    ", 0) == 0 && (indented || after_blank)) {
            indented = true;
            block.emplace_back(i + 1, text.substr(4));
        } else if (text.empty() && indented) {
            block.emplace_back(i + 1, "");
        } else {
            if (indented) finish();
            indented = false;
        }
        after_blank = text.empty();
    }
    finish();
    return blocks;
}

// Whether a shown line matches a printed one: "<...>" stands for any text.
bool line_matches(const std::string& shown, const std::string& printed) {
    std::string pattern;
    for (std::size_t at = 0;;) {
        const std::size_t hole = shown.find("<...>", at);
        const std::string literal =
            shown.substr(at, hole == std::string::npos ? std::string::npos : hole - at);
        for (const char c : literal) {
            if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
            pattern += c;
        }
        if (hole == std::string::npos) break;
        pattern += ".*";
        at = hole + 5;
    }
    return std::regex_match(printed, std::regex(pattern));
}

// Whether shown lines match printed ones: a line "..." stands for any number of lines.
bool output_matches(const std::vector<std::string>& shown, std::size_t s,
                    const std::vector<std::string>& printed, std::size_t p) {
    if (s == shown.size()) return p == printed.size();
    if (shown[s] == "...") {
        for (std::size_t q = p; q <= printed.size(); ++q) {
            if (output_matches(shown, s + 1, printed, q)) return true;
        }
        return false;
    }
    return p < printed.size() && line_matches(shown[s], printed[p]) &&
           output_matches(shown, s + 1, printed, p + 1);
}

bool names_a_word(const std::string& command, const std::string& word) {
    return std::regex_search(command, std::regex("(^|[^A-Za-z0-9_./-])" + word + "($|[^A-Za-z0-9_])"));
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

TEST(Readme, ExamplesPrintWhatTheReadmeShows) {
    const std::vector<std::string> readme = lines_of(read_file(README));
    const std::vector<example_block> blocks = examples_of(readme);
    ASSERT_GE(blocks.size(), 5u) << "the README's examples were not found";

    temp_dir dir;
    const fs::path prefix = dir / "prefix", scratch = dir / "scratch", outputs = dir / "outputs";
    fs::create_directories(scratch);
    fs::create_directories(outputs);
    const run_result installed = run({CMAKE_COMMAND, "--install", BUILD_DIR, "--prefix", prefix.string()});
    ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;

    std::vector<std::string> absent;
    std::istringstream optional(OPTIONAL_TOOLS);
    for (std::string tool; optional >> tool;) {
        if (!fs::exists(prefix / "bin" / tool)) absent.push_back(tool);
    }

    // One script, so that the commands share a shell; each one's output goes to a file of its own.
    std::string script = "cd '" + scratch.string() + "' || exit 99\nexport PATH='" +
                         (prefix / "bin").string() + "':\"$PATH\" LC_ALL=C\n";
    std::vector<const example_command*> ran;
    for (const example_block& block : blocks) {
        std::string missing;
        for (const auto& c : block.commands) {
            for (const auto& tool : absent) {
                if (names_a_word(c.command, tool)) missing = tool;
            }
        }
        if (!missing.empty()) {
            std::cout << "README line " << block.commands.front().line << ": skipped, " << missing
                      << " is not built here\n";
            continue;
        }
        for (const auto& c : block.commands) {
            script += "{ " + c.command + "\n} < /dev/null > '" +
                      (outputs / std::to_string(ran.size())).string() + "' 2>&1\n";
            ran.push_back(&c);
        }
    }
    write_file(dir / "readme.sh", script);
    const run_result r = run({"/bin/bash", (dir / "readme.sh").string()});
    ASSERT_EQ(r.exit_code == 99, false) << "cannot enter the scratch folder";

    for (std::size_t i = 0; i < ran.size(); ++i) {
        const example_command& c = *ran[i];
        const std::vector<std::string> printed = lines_of(read_file(outputs / std::to_string(i)));
        EXPECT_TRUE(output_matches(c.expected, 0, printed, 0))
            << "README line " << c.line << ": $ " << c.command << "\nshown:\n"
            << joined(c.expected) << "printed:\n"
            << joined(printed);
    }
}

}  // namespace
