#include "calls/recorded_calls.h"

#include <algorithm>
#include <cassert>
#include <cerrno>

#include "kernels/histogram/compute.h"

std::span<std::int32_t> kernel_call::values_of(const port& p) {
    if (p.file_name == ports::feature.file_name) return feature;
    if (p.file_name == ports::weight.file_name) return weight;
    if (p.file_name == ports::input_hist.file_name) return hist;
    assert(p.file_name == ports::n.file_name);
    return std::span(&n, 1);
}

std::optional<failure> limits_problem(const kernel_call& call, const std::string& directory) {
    if (const auto violation = find_limit_violation(call.feature, call.n)) {
        return failure(failure_kind::limits,
                       directory + ": transaction " + std::to_string(call.number) + ": " + describe(*violation));
    }
    return std::nullopt;
}

recorded_inputs::recorded_inputs(std::string directory) : directory_(std::move(directory)) {
    for (std::size_t i = 0; i < readers_.size(); ++i) {
        readers_[i] = std::make_unique<vector_reader>(port_file_in(directory_, ports::inputs[i]));
        readers_[i]->limit_values(MOST_TRANSACTION_VALUES);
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

call_outputs::call_outputs(const std::string& directory) : directory_(directory) {}

void call_outputs::start() {
    const std::string hist(ports::output_hist.file_name), end(ports::end.file_name);
    set_.emplace(directory_, std::vector<std::string>{hist, end});
    hist_.emplace(set_->staged(hist), port_file_in(directory_, ports::output_hist));
    end_.emplace(set_->staged(end), port_file_in(directory_, ports::end));
}

namespace {

void write_transaction(output_file& file, std::int32_t number, std::span<const std::int32_t> values) {
    char block[16 * 1024];
    std::size_t used = render_header_line(number, block);
    for (const std::int32_t value : values) {
        if (used + MAX_VALUE_LINE > sizeof block) {
            file.write(std::string_view(block, used));
            used = 0;
        }
        used += render_value_line(value, block + used);
    }
    file.write(std::string_view(block, used));
    file.write(FOOTER_LINE);
}

}  // namespace

void call_outputs::append(std::int32_t number, std::span<const std::int32_t> hist, std::int32_t end) {
    write_transaction(*hist_, number, hist);
    write_transaction(*end_, number, std::span<const std::int32_t>(&end, 1));
}

void call_outputs::commit() {
    hist_->commit();
    end_->commit();
    set_->publish();
}
