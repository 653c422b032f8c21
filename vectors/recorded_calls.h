#pragma once
// Recorded kernel calls: their inputs read back from a directory, one call at a time, and
// their outputs written into another.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "kernel/constants.h"
#include "recording/vector_file.h"

// The inputs of one recorded kernel call.
struct kernel_call {
    std::int32_t number = 0;
    std::array<std::int32_t, SAMPLE_COUNT> feature{};
    std::array<std::int32_t, SAMPLE_COUNT> weight{};
    std::array<std::int32_t, SAMPLE_COUNT> hist{};
    std::int32_t n = 0;
};

// Reads input_feature.dat, input_weight.dat, input_hist.dat and input_n.dat of a directory side
// by side. They must hold the same sequence of transaction numbers, SAMPLE_COUNT values in every
// array transaction and one in every n transaction; anything else is a malformed problem that
// names the file and where.
class recorded_inputs {
public:
    explicit recorded_inputs(std::string directory);

    // The next call into out; false at the end of the files or on a problem.
    bool next(kernel_call& out);

    const std::optional<read_problem>& problem() const { return problem_; }
    const std::string& directory() const { return directory_; }

private:
    std::string directory_;
    std::array<std::unique_ptr<vector_reader>, 4> readers_;
    vector_transaction scratch_;
    std::optional<read_problem> problem_;
};

// The two output files (output_hist.dat, output_end.dat) of a directory that exists, written
// afresh, one kernel call at a time, through the vector file writer.
class call_outputs {
public:
    explicit call_outputs(const std::string& directory);

    // Empties both files, creating them if needed. On failure returns false and sets error to
    // "cannot create PATH: reason".
    bool start(std::string& error);

    // Appends one transaction numbered `number` to each file: hist, then end. On failure returns
    // false and sets error to "cannot append to PATH: reason".
    bool append(std::int32_t number, std::span<const std::int32_t> hist, std::int32_t end,
                std::string& error);

private:
    std::string hist_path_;
    std::string end_path_;
};
