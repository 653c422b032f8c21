#include "calls/recorded_calls.h"

#include <algorithm>
#include <cassert>
#include <cerrno>

std::span<std::int32_t> kernel_call::values_of(const port& p) {
    if (p.file_name == ports::feature.file_name) return feature;
    if (p.file_name == ports::weight.file_name) return weight;
    if (p.file_name == ports::input_hist.file_name) return hist;
    assert(p.file_name == ports::n.file_name);
    return std::span(&n, 1);
}

recorded_inputs::recorded_inputs(std::string directory) : directory_(std::move(directory)) {
    for (std::size_t i = 0; i < readers_.size(); ++i) {
        readers_[i] = std::make_unique<vector_reader>(port_file_in(directory_, ports::inputs[i]));
    }
}

bool recorded_inputs::next(kernel_call& out) {
    if (problem_) {
        return false;
    }
    const auto malformed = [&](const std::string& message) {
        problem_ = failure(failure_kind::malformed, message);
        return false;
    };
    std::size_t ended = 0;
    for (std::size_t i = 0; i < readers_.size(); ++i) {
        const port& p = ports::inputs[i];
        vector_reader& reader = *readers_[i];
        if (!reader.next(scratch_)) {
            if (reader.problem()) {
                problem_ = reader.problem();
                return false;
            }
            ++ended;
            continue;
        }
        const std::string where = reader.name() + ":" + std::to_string(scratch_.line) + ": transaction ";
        if (ended != 0 || (i > 0 && scratch_.number != out.number)) {
            return malformed(
                where + "numbered " + std::to_string(scratch_.number) + " does not match " +
                readers_[0]->name() +
                (ended != 0 ? ", which has ended" : ", which numbers it " + std::to_string(out.number)));
        }
        out.number = scratch_.number;
        if (scratch_.values.size() != p.value_count) {
            return malformed(where + std::to_string(scratch_.number) + " holds " +
                             std::to_string(scratch_.values.size()) + " values, not " +
                             std::to_string(p.value_count));
        }
        std::copy(scratch_.values.begin(), scratch_.values.end(), out.values_of(p).begin());
    }
    if (ended != 0 && ended != readers_.size()) {
        return malformed(directory_ + ": the input files hold different numbers of transactions");
    }
    return ended == 0;
}

call_outputs::call_outputs(const std::string& directory)
    : hist_path_(port_file_in(directory, ports::output_hist)),
      end_path_(port_file_in(directory, ports::end)) {}

void call_outputs::start() {
    for (const std::string* path : {&hist_path_, &end_path_}) {
        if (const int error = create_vector_file(path->c_str())) {
            throw system_failure("cannot create", *path, error);
        }
    }
}

void call_outputs::append(std::int32_t number, std::span<const std::int32_t> hist, std::int32_t end) {
    for (const auto& [path, values] :
         {std::pair{&hist_path_, hist}, std::pair{&end_path_, std::span<const std::int32_t>(&end, 1)}}) {
        if (const int error = append_transaction(path->c_str(), number, values)) {
            throw system_failure("cannot append to", *path, error);
        }
    }
}
