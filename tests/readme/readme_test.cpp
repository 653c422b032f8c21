// The README, the pages of docs/ and each kernel's page are executed: their examples, run in order in an empty folder
// with the installed tools on PATH, print what the page shows.
//
// The convention, for every section of the README, of each docs/*.md page and of each
// kernels/NAME/README.md (whoever writes it):
//   - An example is a code block (indented by four spaces, or fenced with ```, at the margin or
//     inside a list item) whose first line starts with "$ ". Other code blocks (build commands,
//     file contents) are not run.
//   - Each "$ " line is one command, run by bash; the lines after it, up to the next "$ " line or
//     the end of the block, are what it prints (stdout and stderr together, as a terminal shows
//     them). A command that prints nothing is followed directly by the next "$ " line.
//   - All commands of a page run in one shell, in the page's order, starting in an empty folder of
//     the page's own; so `cd`, and every file that an example creates, carry over to the examples
//     after it on that page, never to another page. The tools are those of `cmake --install`
//     (vectors, record_stimuli, testbench, and cosim when built).
//   - In the shown output, a line "..." stands for any number of lines, and "<...>" within a line
//     for any text (for figures that vary, such as times).
//   - A block whose commands name a tool that this build does not have (cosim without Verilator)
//     is skipped, with a message; such a block works in a folder of its own, so that the blocks
//     after it need nothing that it would have made.
// The exit status of a command is not checked: the output says whether it went as shown.
//
// Every line of those pages is at most 100 characters long, except a line that cannot be broken:
// a table row, a line of a code block, or one that holds a URL.

#include <gtest/gtest.h>

#include <algorithm>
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
    std::size_t line;  // in the page, from 1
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

std::size_t indentation_of(const std::string& line) {
    const std::size_t text = line.find_first_not_of(' ');
    return text == std::string::npos ? line.size() : text;
}

using code_line = std::pair<std::size_t, std::string>;  // (line from 1, text without indentation)

// The code blocks of a Markdown page, in order: fenced ones (their fence at any indentation) and
// indented ones (four spaces or more after a blank line; the block's first line sets how many
// spaces its lines lose), with their trailing blank lines dropped.
std::vector<std::vector<code_line>> code_blocks_of(const std::vector<std::string>& page) {
    std::vector<std::vector<code_line>> blocks;
    std::vector<code_line> block;
    const auto finish = [&] {
        while (!block.empty() && block.back().second.empty()) {
            block.pop_back();
        }
        if (!block.empty()) blocks.push_back(std::move(block));
        block.clear();
    };
    bool fenced = false, after_blank = true;
    std::size_t indent = 0;  // of the open block; 0 when none is open outside a fence
    for (std::size_t i = 0; i < page.size(); ++i) {
        const std::string& text = page[i];
        const std::size_t at = indentation_of(text);
        if (text.compare(std::min(at, text.size()), 3, "```") == 0) {
            finish();
            fenced = !fenced;
            indent = fenced ? at : 0;
            after_blank = false;
            continue;
        }
        if (fenced) {
            block.emplace_back(i + 1, text.substr(std::min({at, indent, text.size()})));
            continue;
        }
        if (indent > 0 && (text.empty() || at >= indent)) {
            block.emplace_back(i + 1, text.substr(std::min(indent, text.size())));
        } else if (indent == 0 && after_blank && at >= 4 && at < text.size()) {
            indent = at;
            block.emplace_back(i + 1, text.substr(indent));
        } else {
            finish();
            indent = 0;
        }
        after_blank = text.empty();
    }
    finish();
    return blocks;
}

// The examples of a page, in order.
std::vector<example_block> examples_of(const std::vector<std::string>& page) {
    std::vector<example_block> examples;
    for (const auto& block : code_blocks_of(page)) {
        if (block.front().second.rfind("$ ", 0) != 0) continue;
        example_block example;
        for (const auto& [line, text] : block) {
            if (text.rfind("$ ", 0) == 0) {
                example.commands.push_back({line, text.substr(2), {}});
            } else {
                example.commands.back().expected.push_back(text);
            }
        }
        examples.push_back(std::move(example));
    }
    return examples;
}

// The lines of a page longer than 100 characters that could be broken (from 1).
std::vector<std::size_t> overlong_lines_of(const std::vector<std::string>& page) {
    std::vector<bool> in_code(page.size() + 1, false);
    for (const auto& block : code_blocks_of(page)) {
        for (const auto& [line, text] : block) in_code[line] = true;
    }
    std::vector<std::size_t> overlong;
    for (std::size_t i = 0; i < page.size(); ++i) {
        const std::string& text = page[i];
        std::size_t characters = 0;
        for (const unsigned char c : text) characters += (c & 0xc0) != 0x80;
        const bool table_row = text.compare(std::min(indentation_of(text), text.size()), 1, "|") == 0;
        if (characters > 100 && !in_code[i + 1] && !table_row &&
            text.find("://") == std::string::npos) {
            overlong.push_back(i + 1);
        }
    }
    return overlong;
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

// The pages whose examples run: the README, then docs/*.md in name order, then each kernel's page
// (kernels/NAME/README.md) in name order.
std::vector<fs::path> pages() {
    const fs::path project = fs::path(README).parent_path();
    std::vector<fs::path> found{README};
    std::vector<fs::path> docs, kernels;
    for (const auto& entry : fs::directory_iterator(project / "docs")) {
        if (entry.path().extension() == ".md") docs.push_back(entry.path());
    }
    for (const auto& entry : fs::directory_iterator(project / "kernels")) {
        if (fs::exists(entry.path() / "README.md")) kernels.push_back(entry.path() / "README.md");
    }
    std::sort(docs.begin(), docs.end());
    std::sort(kernels.begin(), kernels.end());
    found.insert(found.end(), docs.begin(), docs.end());
    found.insert(found.end(), kernels.begin(), kernels.end());
    return found;
}

// Runs a page's examples in an empty folder of their own against an install of this build, and
// fails each command that did not print what the page shows.
void expect_examples_print_what_the_page_shows(const fs::path& page,
                                               const std::vector<example_block>& blocks) {
    const std::string name = fs::relative(page, fs::path(README).parent_path()).string();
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
            std::cout << name << " line " << block.commands.front().line << ": skipped, " << missing
                      << " is not built here\n";
            continue;
        }
        for (const auto& c : block.commands) {
            script += "{ " + c.command + "\n} < /dev/null > '" +
                      (outputs / std::to_string(ran.size())).string() + "' 2>&1\n";
            ran.push_back(&c);
        }
    }
    write_file(dir / "examples.sh", script);
    const run_result r = run({"/bin/bash", (dir / "examples.sh").string()});
    ASSERT_EQ(r.exit_code == 99, false) << "cannot enter the scratch folder";

    for (std::size_t i = 0; i < ran.size(); ++i) {
        const example_command& c = *ran[i];
        const std::vector<std::string> printed = lines_of(read_file(outputs / std::to_string(i)));
        EXPECT_TRUE(output_matches(c.expected, 0, printed, 0))
            << name << " line " << c.line << ": $ " << c.command << "\nshown:\n"
            << joined(c.expected) << "printed:\n"
            << joined(printed);
    }
}

TEST(Readme, ExamplesPrintWhatTheReadmeShows) {
    const std::vector<example_block> blocks = examples_of(lines_of(read_file(README)));
    ASSERT_GE(blocks.size(), 5u) << "the README's examples were not found";
    expect_examples_print_what_the_page_shows(README, blocks);
}

TEST(Readme, ExamplesOfTheDocsPagesPrintWhatTheyShow) {
    for (const fs::path& page : pages()) {
        if (page == fs::path(README)) continue;
        SCOPED_TRACE(page.string());
        const std::vector<example_block> blocks = examples_of(lines_of(read_file(page)));
        if (!blocks.empty()) expect_examples_print_what_the_page_shows(page, blocks);
    }
}

TEST(Readme, EveryLineThatCanBeBrokenIsAtMost100Characters) {
    for (const fs::path& page : pages()) {
        for (const std::size_t line : overlong_lines_of(lines_of(read_file(page)))) {
            ADD_FAILURE() << page.string() << ":" << line << ": longer than 100 characters";
        }
    }
}

// A page that shows examples and code in every place Markdown allows, and lines of every kind.
TEST(Readme, ExamplesAndCodeLinesAreFoundWhereverTheyStand) {
    const std::string wide(101, 'x');
    const std::vector<std::string> page = {
        "Prose.",                               // 1
        "",                                     // 2
        "    $ echo margin",                    // 3
        "    margin",                           // 4
        "",                                     // 5
        "- a list item:",                       // 6
        "",                                     // 7
        "      $ echo in a list",               // 8
        "          indented output",            // 9
        "",                                     // 10
        "  ```",                                // 11
        "  $ echo fenced in a list",            // 12
        "  " + wide,                            // 13
        "  ```",                                // 14
        "",                                     // 15
        "    cmake --build build -j 4",         // 16: code, not an example
        "    " + wide,                          // 17
        "",                                     // 18
        "| " + wide + " |",                     // 19
        "see https://example.org/" + wide,      // 20
        wide,                                   // 21: prose, too long
        "   " + wide,                           // 22: a list item's paragraph, too long
    };
    const std::vector<example_block> blocks = examples_of(page);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].commands.at(0).line, 3u);
    EXPECT_EQ(blocks[0].commands.at(0).expected, std::vector<std::string>{"margin"});
    EXPECT_EQ(blocks[1].commands.at(0).command, "echo in a list");
    EXPECT_EQ(blocks[1].commands.at(0).expected, std::vector<std::string>{"    indented output"});
    EXPECT_EQ(blocks[2].commands.at(0).command, "echo fenced in a list");
    EXPECT_EQ(blocks[2].commands.at(0).expected, std::vector<std::string>{wide});
    EXPECT_EQ(overlong_lines_of(page), (std::vector<std::size_t>{21, 22}));
}

}  // namespace
