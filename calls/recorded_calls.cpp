/*
 * Reads a kernel's recorded calls back from a directory holding one file per port, and writes the
 * outputs of calls as such a set of files. Reading takes one transaction from each input file per
 * step and requires them to agree; the first failure is kept and ends the reading. Writing runs in
 * the order start(), append() for each call, commit(), and the directory's own files are replaced
 * only by the last of these.
 */
#include "calls/recorded_calls.h"

#include <sys/stat.h>

#include <algorithm>
#include <cassert>
#include <cerrno>

std::optional<failure> limits_problem(const kernel_call& call, const std::string& directory) {
    if (const auto violation = call.values.kernel().limits(call.values)) {
        return failure(failure_kind::limits,
                       directory + ": transaction " + std::to_string(call.number) + ": " + *violation);
    }
    return std::nullopt;
}

// Returns "" when the journal is missing or empty: only one with bytes in it counts as the mark of
// a cut call.
std::string cut_call_note(const std::string& directory, std::string_view kernel) {
    const std::string journal = directory + "/" + journal_name(kernel);
    struct stat info {};
    if (stat(journal.c_str(), &info) != 0 || info.st_size == 0) return "";
    const std::string name(kernel);
    return "a call of " + name + " was cut short there: its recorder left " + journal +
           "; the next recorder of " + name + " rolls it back";
}

// Only malformed input gets the note, since a half-written call can explain it. The search for the
// note in the message keeps it from being added twice.
failure with_cut_call_note(const failure& f, const std::string& directory, std::string_view kernel) {
    if (f.kind() != failure_kind::malformed) return f;
    const std::string note = cut_call_note(directory, kernel);
    const std::string message = f.what();
    if (note.empty() || message.find(note) != std::string::npos) return f;
    return failure(f.kind(), message + " (" + note + ")");
}

recorded_inputs::recorded_inputs(const kernel_declaration& kernel, std::string directory)
    : directory_(std::move(directory)), kernel_(kernel.name), ports_(recorded_inputs_of(kernel)) {
    // port_index_ and readers_ grow in step with ports_, so one index i serves all three in
    // next().
    for (const port& p : ports_) {
        port_index_.push_back(kernel.index_of(p.name));
        readers_.push_back(std::make_unique<vector_reader>(port_file_in(directory_, p)));
        readers_.back()->limit_values(MOST_TRANSACTION_VALUES);
        readers_.back()->expect(p.type);
    }
}

// False means either the end of the recording or a failure; problem_ tells them apart. After a
// failure, out may already hold values of the ports read before it.
bool recorded_inputs::next(kernel_call& out) {
    if (problem_) {
        return false;
    }
    const auto malformed = [&](const std::string& message) {
        stop(failure(failure_kind::malformed, message));
        return false;
    };
    std::size_t ended = 0;
    for (std::size_t i = 0; i < readers_.size(); ++i) {
        const port& p = ports_[i];
        vector_reader& reader = *readers_[i];
        const bool int32 = p.type == element_type::int32;
        if (int32 ? !reader.next(scratch_) : !reader.next_words(word_scratch_)) {
            if (reader.problem()) {
                stop(*reader.problem());
                return false;
            }
            // An ended file is only counted here, because the files after it must still be asked
            // whether they end too.
            ++ended;
            continue;
        }
        const std::int32_t number = int32 ? scratch_.number : word_scratch_.number;
        const std::size_t count = int32 ? scratch_.values.size() : word_scratch_.words.size();
        const std::string where =
            reader.name() + ":" + std::to_string(int32 ? scratch_.line : word_scratch_.line) + ": transaction ";
        // The first file's number sets out.number, and each later file must repeat it. A
        // transaction found after another file has ended is refused as well.
        if (ended != 0 || (i > 0 && number != out.number)) {
            return malformed(
                where + "numbered " + std::to_string(number) + " does not match " +
                readers_[0]->name() +
                (ended != 0 ? ", which has ended" : ", which numbers it " + std::to_string(out.number)));
        }
        out.number = number;
        // Checked before the copy, which then moves exactly value_count values.
        if (count != p.value_count) {
            return malformed(where + std::to_string(number) + " holds " + std::to_string(count) + " values, not " +
                             std::to_string(p.value_count));
        }
        if (int32) {
            std::copy(scratch_.values.begin(), scratch_.values.end(), out.values.at(port_index_[i]).begin());
        } else {
            for (std::size_t k = 0; k < count; ++k) {
                out.values.set_word(port_index_[i], k, word_scratch_.words[k]);
            }
        }
    }
    // Catches files that end after others gave a transaction: of three, if only the last ends,
    // ended is 1, not 0 or 3.
    if (ended != 0 && ended != readers_.size()) {
        return malformed(directory_ + ": the input files hold different numbers of transactions");
    }
    return ended == 0;
}

void recorded_inputs::stop(const failure& f) {
    problem_ = with_cut_call_note(f, directory_, kernel_);
}

call_outputs::call_outputs(const kernel_declaration& kernel, const std::string& directory)
    : directory_(directory), ports_(recorded_outputs_of(kernel)) {}

void call_outputs::start() {
    std::vector<std::string> names;
    for (const port& p : ports_) {
        names.push_back(p.file_name);
    }
    // The set comes first, as it supplies the staged paths that the files are opened on; messages
    // still name the final path.
    set_.emplace(directory_, names);
    for (const port& p : ports_) {
        files_.push_back(std::make_unique<output_file>(set_->staged(p.file_name), port_file_in(directory_, p)));
    }
}

namespace {

void write_transaction(output_file& file, std::int32_t number, port_view values) {
    char block[16 * 1024];
    std::size_t used = render_header_line(number, block);
    const bool int32 = values.type == element_type::int32;
    const std::span<const std::int32_t> int32s = int32 ? values.int32s() : std::span<const std::int32_t>();
    for (std::size_t i = 0; i < values.size; ++i) {
        // Flushes while a longest possible line still fits, so rendering cannot run past the
        // block.
        if (used + MAX_VALUE_LINE > sizeof block) {
            file.write(std::string_view(block, used));
            used = 0;
        }
        used += int32 ? render_value_line(int32s[i], block + used) : render_word_line(values.word(i), block + used);
    }
    file.write(std::string_view(block, used));
    file.write(FOOTER_LINE);
}

}  // namespace

// Needs start() first: files_ is empty until then and is indexed by port.
void call_outputs::append(std::int32_t number, const kernel_values& values) {
    for (std::size_t i = 0; i < ports_.size(); ++i) {
        write_transaction(*files_[i], number, recorded_view(values, ports_[i]));
    }
}

// Each file is first completed inside the staging directory, then the set is published. If one
// commit throws, publish() is not reached and the previous outputs stay.
void call_outputs::commit() {
    for (const auto& file : files_) {
        file->commit();
    }
    set_->publish();
}
