#pragma once
// The circuit's coverage data as a file of the run's outputs: Verilator writes it to a file of
// its choosing, which takes path's place only once whole.

#include <functional>
#include <string>

// Has write put the whole coverage data into the file it is given (in a staging directory beside
// path, or in $TMPDIR when path is written through), then puts that file in place of path. Throws
// "cannot write the coverage data PATH ..." when it is missing or cut short.
void write_coverage_file(const std::string& path, const std::function<void(const std::string& file)>& write);
