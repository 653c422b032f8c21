#include "cosim/simulate/coverage_file.h"

#include <cstdio>
#include <cstdlib>

#include "calls/output_file.h"
#include "recording/failure.h"

namespace {

// Whether the coverage data at path is whole as far as can be told: Verilator's header, and a line
// feed at the end of its last point (its stream's failure is only printed).
bool whole_coverage_data(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    std::string text;
    char buffer[65536];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, read);
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return !failed && text.starts_with("# SystemC::Coverage") && text.back() == '\n';
}

}  // namespace

void write_coverage_file(const std::string& path, const std::function<void(const std::string& file)>& write) {
    output_file out(path, "the coverage data " + path);
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string name = out.target().substr(out.target().rfind('/') + 1);
    const std::string where = !out.writes_through() ? directory_of(out.target())
                              : tmpdir != nullptr && *tmpdir != '\0' ? tmpdir
                                                                     : "/tmp";
    remove_leftovers(where, name, "coverage");
    const staging_directory staging(where, name, "coverage", "the coverage data " + path);
    const std::string written = staging.path() + "/" + name;
    write(written);
    if (!whole_coverage_data(written)) {
        throw failure(failure_kind::system,
                      "cannot write the coverage data " + path + " (a full disk, a file size limit)");
    }
    out.commit_file(written);
}
