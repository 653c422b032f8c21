#pragma once
// A circuit's line coverage as Verilator counts it (add_kernel_cosim's COVERAGE): the lines of
// each source file that hold a coverage point, how often each ran, and the summary that names the
// lines never reached.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cosim/report/html_report.h"

// One source file's instrumented lines, each with the times it ran.
struct covered_file {
    std::string path;                       // as the coverage data names it
    std::map<int, std::uint64_t> hits;      // line number -> count, every instrumented line
};

// The files of an lcov tracefile (verilator_coverage --write-info): each SF record's DA lines,
// counts of one line added up. shown names it in the malformed failure thrown for a record that
// is not "DA:LINE,COUNT" or a DA outside a file.
std::vector<covered_file> parse_lcov_info(std::string_view text, const std::string& shown);

// The files of Verilator's coverage data (.dat, VerilatedCov's write): each line covered by the
// span of a point (its S key, else its line: a toggle point's is its signal's declaration),
// counted as the fewest times that any of them ran, so that a line is never reached, as
// verilator_coverage's lcov file has it, when one of its points never ran. shown names it in the
// malformed failure thrown for a record it cannot read.
std::vector<covered_file> parse_verilator_coverage(std::string_view text, const std::string& shown);

// The whole file at path; throws a system failure "cannot read PATH: reason".
std::string read_coverage_file(const std::string& path);

// Line numbers, ascending, as ranges of consecutive numbers: {88, 89, 90, 91, 140} is
// "88-91, 140"; none is "".
std::string line_ranges(const std::vector<int>& lines);

// The lines of a file that never ran, ascending.
std::vector<int> never_reached(const covered_file& file);

// "412 of 437 lines reached; never reached: histogram_core.sv:88-91, 140", each file by its own
// name, files apart by "; "; "437 of 437 lines reached" when none is left.
std::string coverage_summary(const std::vector<covered_file>& files);

// The page's account of files: their summary and the first `shown` lines never reached, each
// with its text read from the source file (its path as the coverage names it; "" when it cannot
// be read).
report_code_coverage code_coverage_page(const std::vector<covered_file>& files, std::size_t shown = 50);
