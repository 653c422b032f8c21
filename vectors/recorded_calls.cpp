/*
 * Reads the four input files of a recording in step, one transaction from each per call, and
 * writes results to two output files. The order of PORTS ties it together: entries 0 to 3 are the
 * inputs, 4 and 5 the outputs. The first file's transaction number is the reference the other
 * three must match. Reading problems are kept in the object, while the writers return false with a
 * message.
 */
#include "vectors/recorded_calls.h"

#include <algorithm>
#include <cstring>

#include "recording/port_recording.h"

recorded_inputs::recorded_inputs(std::string directory) : directory_(std::move(directory)) {
    for (std::size_t i = 0; i < readers_.size(); ++i) {
        readers_[i] = std::make_unique<vector_reader>(port_file_in(directory_, PORTS[i]));
    }
}

bool recorded_inputs::next(kernel_call& out) {
    // A problem is final: later calls fail at once instead of reading on from files that are out
    // of step.
    if (problem_) {
        return false;
    }
    // Indexed like PORTS and the readers, so the orders must agree. They are filled one file at a
    // time, so out may be partly overwritten when this returns false.
    std::int32_t* const targets[] = {out.feature.data(), out.weight.data(), out.hist.data(), &out.n};
    int ended = 0;
    for (std::size_t i = 0; i < readers_.size(); ++i) {
        vector_reader& reader = *readers_[i];
        if (!reader.next(scratch_)) {
            if (reader.problem()) {
                problem_ = reader.problem();
                return false;
            }
            ++ended;
            continue;
        }
        // The first file is exempt from the number test because out.number still holds the
        // previous call's number at that point. A transaction found after another file has ended
        // is a mismatch whatever its number.
        if (ended != 0 || (i > 0 && scratch_.number != out.number)) {
            problem_ = read_problem{
                read_problem::kind::malformed,
                reader.name() + ":" + std::to_string(scratch_.line) + ": transaction numbered " +
                    std::to_string(scratch_.number) + " does not match " + readers_[0]->name() +
                    (ended != 0 ? ", which has ended" : ", which numbers it " + std::to_string(out.number))};
            return false;
        }
        out.number = scratch_.number;
        // Tested before the copy, which writes as many values as the file gave and does not check
        // the room in the target.
        if (scratch_.values.size() != PORTS[i].value_count) {
            problem_ = read_problem{read_problem::kind::malformed,
                                    reader.name() + ":" + std::to_string(scratch_.line) + ": transaction " +
                                        std::to_string(scratch_.number) + " holds " +
                                        std::to_string(scratch_.values.size()) + " values, not " +
                                        std::to_string(PORTS[i].value_count)};
            return false;
        }
        std::copy(scratch_.values.begin(), scratch_.values.end(), targets[i]);
    }
    // Catches files that end early with no transaction after them in the order: if only the fourth
    // has ended, ended is 1, neither 0 nor 4. When all four end together, the result is false with
    // no problem set.
    if (ended != 0 && ended != static_cast<int>(readers_.size())) {
        problem_ = read_problem{read_problem::kind::malformed,
                                directory_ + ": the input files hold different numbers of transactions"};
        return false;
    }
    return ended == 0;
}

call_outputs::call_outputs(const std::string& directory)
    : hist_path_(port_file_in(directory, PORTS[4])), end_path_(port_file_in(directory, PORTS[5])) {}

bool call_outputs::start(std::string& error) {
    for (const std::string* path : {&hist_path_, &end_path_}) {
        // Zero means success; anything else is an error number for strerror.
        if (const int failure = create_vector_file(path->c_str())) {
            error = "cannot create " + *path + ": " + std::strerror(failure);
            return false;
        }
    }
    return true;
}

bool call_outputs::append(std::int32_t number, std::span<const std::int32_t> hist, std::int32_t end,
                          std::string& error) {
    // The single end value is viewed as a span of one, so both files go through the same call. If
    // the second append fails, the first file already holds its transaction.
    for (const auto& [path, values] :
         {std::pair{&hist_path_, hist}, std::pair{&end_path_, std::span<const std::int32_t>(&end, 1)}}) {
        if (const int failure = append_transaction(path->c_str(), number, values)) {
            error = "cannot append to " + *path + ": " + std::strerror(failure);
            return false;
        }
    }
    return true;
}
