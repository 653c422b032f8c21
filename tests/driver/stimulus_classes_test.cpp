// record_stimuli's class "table", against each class it names recorded on its own.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// The classes that `record_stimuli --help` lists before "table", in its order.
std::vector<std::string> classes_before_table() {
    const run_result help = run({RECORD_STIMULI, "--help"});
    EXPECT_EQ(help.exit_code, 0);
    const std::string heading = "stimulus classes of histogram (the default):\n";
    std::vector<std::string> classes;
    std::size_t at = help.out.find(heading);
    if (at == std::string::npos) {
        ADD_FAILURE() << help.out;
        return classes;
    }
    for (at += heading.size(); at < help.out.size() && help.out[at] != '\n';) {
        const std::size_t end = help.out.find('\n', at);
        const std::size_t name = help.out.find_first_not_of(' ', at);
        const std::string word = help.out.substr(name, help.out.find(' ', name) - name);
        if (word == "table") {
            return classes;
        }
        classes.push_back(word);
        at = end + 1;
    }
    ADD_FAILURE() << "no class table in " << help.out;
    return classes;
}

// The transactions of a vector file, each with its header and footer, split at the header lines.
std::vector<std::string> transactions(const std::string& text) {
    std::vector<std::string> result;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t next = text.find("\n[[transaction]] ", at);
        next = next == std::string::npos ? text.size() : next + 1;
        result.push_back(text.substr(at, next - at));
        at = next;
    }
    return result;
}

// The transactions of each file after `count` calls of a class, recorded in a folder of its own.
std::vector<std::vector<std::string>> record(const std::string& stimulus_class, std::size_t count) {
    temp_dir dir;
    run_options options;
    options.working_directory = make_run_layout(dir.path());
    const run_result r = run({RECORD_STIMULI, stimulus_class, std::to_string(count)}, options);
    EXPECT_EQ(r.exit_code, 0) << stimulus_class << ": " << r.err;
    std::vector<std::vector<std::string>> files;
    for (const char* file : RECORDING_FILES) {
        files.push_back(transactions(read_file(dir / file)));
        EXPECT_EQ(files.back().size(), count) << stimulus_class << " " << file;
    }
    return files;
}

// Call k of "table" is call k of the k-th class listed before it, in all six files, and after
// the last class the cycle starts again with the first.
TEST(TableClass, CallKIsCallKOfTheKthClass) {
    const std::vector<std::string> classes = classes_before_table();
    ASSERT_GE(classes.size(), 2u);
    const std::size_t calls = classes.size() + 1;
    const auto table = record("table", calls);
    for (std::size_t k = 0; k < calls; ++k) {
        const std::string& stimulus_class = classes[k % classes.size()];
        const auto alone = record(stimulus_class, k + 1);
        for (std::size_t f = 0; f < std::size(RECORDING_FILES); ++f) {
            ASSERT_EQ(table[f].size(), calls);
            ASSERT_EQ(alone[f].size(), k + 1);
            EXPECT_EQ(table[f][k], alone[f][k])
                << "call " << k << " (" << stimulus_class << ") of " << RECORDING_FILES[f];
        }
    }
}

}  // namespace
