#pragma once
// Recorded kernel calls: their inputs read back from a directory, one call at a time, and
// their outputs written into another. Shared by replay and the circuit's harness.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "calls/output_file.h"
#include "kernels/histogram/constants.h"
#include "recording/failure.h"
#include "recording/ports.h"
#include "recording/vector_file.h"

// The most values that a tool reads in one transaction, 500 times the largest port's count: a
// longer transaction is refused (vector_reader::limit_values) so that memory stays bounded
// whatever a file holds.
inline constexpr std::size_t MOST_TRANSACTION_VALUES = 500'000;

// The inputs of one recorded kernel call.
struct kernel_call {
    std::int32_t number = 0;
    std::array<std::int32_t, SAMPLE_COUNT> feature{};
    std::array<std::int32_t, SAMPLE_COUNT> weight{};
    std::array<std::int32_t, SAMPLE_COUNT> hist{};
    std::int32_t n = 0;

    // The values of an input port (ports::feature, weight, input_hist or n).
    std::span<std::int32_t> values_of(const port& p);
};

// The limits failure of a recorded call outside the kernel's limits, "DIR: transaction K: what
// is wrong" (DIR the directory it was read from); empty for a call within them.
std::optional<failure> limits_problem(const kernel_call& call, const std::string& directory);

// Reads input_feature.dat, input_weight.dat, input_hist.dat and input_n.dat of a directory side
// by side, refusing (as a system problem) a transaction far longer than its port's count. They must hold the
// same sequence of transaction numbers, SAMPLE_COUNT values in every array transaction and one in every n
// transaction; anything else is a malformed problem that names the file and where.
class recorded_inputs {
public:
    explicit recorded_inputs(std::string directory);

    // The next call into out; false at the end of the files or on a problem.
    bool next(kernel_call& out);

    // Set once reading has stopped on a problem; empty after a clean end of every file.
    const std::optional<failure>& problem() const { return problem_; }
    const std::string& directory() const { return directory_; }

private:
    std::string directory_;
    std::array<std::unique_ptr<vector_reader>, ports::inputs.size()> readers_;  // as ports::inputs
    vector_transaction scratch_;
    std::optional<failure> problem_;
};

// The two output files (output_hist.dat, output_end.dat) of a directory, written one kernel call
// at a time into a staging directory and put in place together by commit() (see output_set): until
// then the directory's previous files stay as they were, and after a kill it holds one set or the
// other, never a mix.
class call_outputs {
public:
    // Touches nothing yet.
    explicit call_outputs(const std::string& directory);

    // Creates the staging directory and both files in it. Throws "cannot create PATH: reason".
    void start();

    // Appends one transaction numbered `number` to each file: hist, then end. Throws "cannot
    // write PATH: reason".
    void append(std::int32_t number, std::span<const std::int32_t> hist, std::int32_t end);

    // Writes both files out and puts the set in place (the directory is created if missing).
    // Throws "cannot write PATH: reason". Without it, the destructor discards what was written.
    void commit();

private:
    std::string directory_;
    std::optional<output_set> set_;
    std::optional<output_file> hist_;
    std::optional<output_file> end_;
};
