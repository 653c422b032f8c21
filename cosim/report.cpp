/*
 * Turns a failing call into words and into files that run it again. The text functions say where a
 * rule broke, or where recorded outputs part from computed ones. write_repro lays out the inputs,
 * freshly computed outputs and a note in a directory, and repro_base looks for that same note to
 * tell that a run's output already sits inside a repro set. Errors of the file system surface as
 * system failures naming the path.
 */
#include "cosim/report.h"

#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "calls/text.h"
#include "cosim/shrink.h"
#include "recording/vector_file.h"

std::string describe_failure(const kernel_terms& terms, const kernel_call& call, const call_failure& f,
                             std::uint32_t seed) {
    const std::string item(terms.item);
    // Without progress the call broke before reading an item, so the text says so instead of
    // giving an index.
    std::string text =
        "transaction " + std::to_string(call.number) + ", " +
        (f.progress ? item + " " + std::to_string(*f.progress) : "before its first " + item) +
        ", cycle " + std::to_string(f.cycle) + " (seed " + std::to_string(seed) + "): ";
    switch (f.what) {
        case call_failure::kind::protocol:
            return text + f.port + ": " + f.message;
        case call_failure::kind::assertion:
            return text + "assertion failed: " + f.message;
        case call_failure::kind::hang:
            return text + "hung: " + f.message;
    }
    return text;
}

std::string recorded_disagreement(const kernel_terms& terms, const kernel_values& recorded,
                                  const kernel_values& computed) {
    std::string first;
    std::uint64_t differing = 0;
    for (const port& p : recorded_outputs_of(recorded.kernel())) {
        const auto r = recorded_values(recorded, p), c = recorded_values(computed, p);
        for (std::size_t k = 0; k < r.size() && k < c.size(); ++k) {
            // The increment runs just for differing values, as equality short-circuits it. The
            // first one passes with the count still 0 and gets worded; later ones are counted and
            // skipped, so three differing values end in "(2 more values differ)".
            if (r[k] == c[k] || differing++ != 0) continue;
            const std::string at = std::to_string(k);
            const std::string name = p.value_count == 1          ? std::string(p.name)
                                     : p.name == terms.chart_port ? std::string(terms.chart_item) + " " + at
                                                                  : std::string(p.name) + "[" + at + "]";
            first = name + " holds " + std::to_string(r[k]) + " there, the kernel gives " + std::to_string(c[k]);
        }
    }
    if (differing > 1) {
        first += " (" + plural(differing - 1, "more value") + (differing == 2 ? " differs)" : " differ)");
    }
    return first;
}

void write_repro(const std::string& dir, const std::vector<kernel_call>& calls, const std::string& about) {
    // dir must exist and hold neither subdirectory yet: mkdir makes no parents, and an existing
    // one fails here too.
    for (const std::string_view sub_name : {INPUT_DIRECTORY_NAME, OUTPUT_DIRECTORY_NAME}) {
        const std::string sub = dir + "/" + std::string(sub_name);
        if (mkdir(sub.c_str(), 0777) != 0) {
            throw system_failure("cannot create", sub, errno);
        }
    }
    if (calls.empty()) return;
    const kernel_declaration& kernel = calls.front().values.kernel();
    std::vector<kernel_values> expected;
    // Computed once per call and kept parallel to calls, since the loop below goes port by port.
    for (const kernel_call& call : calls) expected.push_back(expected_outputs(call));
    for (const port& p : recorded_ports(kernel)) {
        const std::string path = port_file_under(dir, p);
        int error = create_vector_file(path.c_str());
        for (std::size_t k = 0; k < calls.size() && error == 0; ++k) {
            const kernel_values& values = p.side == file_side::input ? calls[k].values : expected[k];
            error = append_transaction(path.c_str(), calls[k].number, recorded_values(values, p));
        }
        if (error != 0) {
            throw system_failure("cannot write", path, error);
        }
    }
    const std::string note = dir + "/" + REPRO_NOTE;
    std::FILE* f = std::fopen(note.c_str(), "w");
    const bool written = f != nullptr && std::fputs((about + "\n").c_str(), f) >= 0;
    // Saved before fclose, which may overwrite errno. The note comes last, after the vector files
    // are complete.
    const int error = errno;
    if (f == nullptr || std::fclose(f) != 0 || !written) {
        throw system_failure("cannot write", note, f == nullptr || !written ? error : errno);
    }
}

std::string repro_base(const std::string& output) {
    std::filesystem::path out = std::filesystem::path(output).lexically_normal();
    if (out.filename().empty()) out = out.parent_path();  // a trailing slash
    const std::filesystem::path set = out.parent_path();
    // A parent such as ".." cannot be stepped out of by trimming the path, so those cases append
    // "/.." instead. "x/repro/RTL_OUT" with a note in x/repro gives x/repro again.
    const bool named = !set.empty() && set.filename() != "." && set.filename() != "..";
    if (access(((named ? set.string() : output + "/..") + "/" + REPRO_NOTE).c_str(), F_OK) != 0) {
        return output + "/repro";
    }
    return named ? (set.parent_path() / "repro").string() : output + "/../../repro";
}
