/*
 * Writes recorded calls into a directory laid out like a recording, and chooses where such a
 * directory goes. write_repro makes one vector file per recorded port and appends the calls to it
 * in order, taking inputs from the calls and outputs from the C++ kernel. The note it leaves at
 * the end is what repro_base looks for to tell that a run's output lies inside a set.
 */
#include "cosim/shrink/repro_set.h"

#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "cosim/shrink/shrink.h"
#include "recording/failure.h"
#include "recording/vector_file.h"

namespace {

// Writes text into the file at path. Throws a system failure.
void write_text(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    const bool written = f != nullptr && std::fputs(text.c_str(), f) >= 0;
    // Saved before fclose, which can change errno.
    const int error = errno;
    // An open file is closed even after a failed write, and buffered text may fail to reach the
    // disk only at that point, so both results count.
    if (f == nullptr || std::fclose(f) != 0 || !written) {
        throw system_failure("cannot write", path, f == nullptr || !written ? error : errno);
    }
}

}  // namespace

void write_repro(const std::string& dir, const std::vector<kernel_call>& calls, const std::string& about,
                 const std::string& stalls) {
    for (const std::string_view sub_name : {INPUT_DIRECTORY_NAME, OUTPUT_DIRECTORY_NAME}) {
        const std::string sub = dir + "/" + std::string(sub_name);
        // An existing directory is an error too, so dir must not already hold a set.
        if (mkdir(sub.c_str(), 0777) != 0) {
            throw system_failure("cannot create", sub, errno);
        }
    }
    // The kernel is taken from the first call; with no calls only the two empty directories are
    // made, without a note.
    if (calls.empty()) return;
    const kernel_declaration& kernel = calls.front().values.kernel();
    std::vector<kernel_values> expected;
    for (const kernel_call& call : calls) expected.push_back(expected_outputs(call));
    for (const port& p : recorded_ports(kernel)) {
        const std::string path = port_file_under(dir, p);
        int error = create_vector_file(path.c_str());
        // The first error ends the loop, and its code is reported for this port's file.
        for (std::size_t k = 0; k < calls.size() && error == 0; ++k) {
            const kernel_values& values = p.side == file_side::input ? calls[k].values : expected[k];
            if (p.type == element_type::int32) {
                error = append_transaction(path.c_str(), calls[k].number, recorded_values(values, p));
            } else {
                const port_view view = recorded_view(values, p);
                std::vector<std::uint64_t> words(view.size);
                for (std::size_t i = 0; i < words.size(); ++i) words[i] = view.word(i);
                error = append_word_transaction(path.c_str(), calls[k].number, words);
            }
        }
        if (error != 0) {
            throw system_failure("cannot write", path, error);
        }
    }
    if (!stalls.empty()) write_text(dir + "/" + STALLS_FILE, stalls);
    // Written last, so a set whose writing failed earlier does not carry the mark that repro_base
    // looks for.
    write_text(dir + "/" + REPRO_NOTE, about + "\n");
}

std::string repro_base(const std::string& output) {
    std::filesystem::path out = std::filesystem::path(output).lexically_normal();
    if (out.filename().empty()) out = out.parent_path();  // a trailing slash
    const std::filesystem::path set = out.parent_path();
    // For output runs/repro/RTL_OUT, set is runs/repro; if the note is there, the result is
    // runs/repro again. A path without a usable parent name, such as RTL_OUT alone, goes through
    // ".." instead.
    const bool named = !set.empty() && set.filename() != "." && set.filename() != "..";
    if (access(((named ? set.string() : output + "/..") + "/" + REPRO_NOTE).c_str(), F_OK) != 0) {
        return output + "/repro";
    }
    return named ? (set.parent_path() / "repro").string() : output + "/../../repro";
}
