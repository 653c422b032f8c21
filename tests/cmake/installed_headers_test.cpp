// An install of this build as find_package(kernel_cosim) uses it: every header and source that it
// installs for a circuit's harness finds each project header that it includes in the install
// (a header left out breaks the build of every circuit of one's own, and nothing in this build).

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

TEST(InstalledHeaders, EveryProjectIncludeIsInstalled) {
    temp_dir dir;
    const fs::path prefix = dir / "prefix";
    const run_result installed = run({CMAKE_COMMAND, "--install", BUILD_DIR, "--prefix", prefix.string()});
    ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
    const fs::path root = prefix / INCLUDE_ROOT;
    ASSERT_TRUE(fs::is_directory(root)) << root;

    // The files that a circuit's build compiles or includes: the headers, and the harness's sources.
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    for (const auto& entry : fs::directory_iterator(prefix / "share/kernel_cosim")) {
        if (entry.path().extension() == ".cpp" || entry.path().extension() == ".h") files.push_back(entry.path());
    }
    ASSERT_FALSE(files.empty());
    // A project header is included by its path from the project folder ("recording/ports.h"), the
    // path it has in the install; a line inside a comment ("//   #include ...") is no include.
    const std::regex include("^\\s*#\\s*include\\s+\"([^\"]+)\"");
    int checked = 0;
    for (const fs::path& file : files) {
        std::istringstream lines(read_file(file));
        std::smatch found;
        for (std::string line; std::getline(lines, line);) {
            if (!std::regex_search(line, found, include)) continue;
            const std::string header = found[1].str();
            // Verilator's own (gtkwave/fstapi.h) and the generated model's are found where they are.
            if (!fs::exists(fs::path(PROJECT_SOURCE_DIR) / header)) continue;
            ++checked;
            EXPECT_TRUE(fs::exists(root / header)) << fs::relative(file, prefix).string() << " includes " << header
                                                   << ", which the install lacks";
        }
    }
    EXPECT_GT(checked, 10) << "no include found: the pattern no longer reads them";
}

}  // namespace
