#pragma once
// Recorded calls of any kernel: their inputs read back from a directory, one call at a time, and
// their outputs written into another. Shared by replay and the circuit's harness.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "calls/output_file.h"
#include "recording/failure.h"
#include "recording/ports.h"
#include "recording/vector_file.h"

// The most values that a tool reads in one transaction: a longer transaction is refused
// (vector_reader::limit_values) so that memory stays bounded whatever a file holds. 500 times
// histogram's longest port.
inline constexpr std::size_t MOST_TRANSACTION_VALUES = 500'000;

// The inputs of one recorded kernel call: its transaction number, and every port's values (those
// that the kernel reads as recorded, the others zero).
struct kernel_call {
    // A call of kernel numbered 0 with every port zero.
    explicit kernel_call(const kernel_declaration& kernel) : values(kernel) {}

    std::int32_t number = 0;
    kernel_values values;
};

// The limits failure of a recorded call outside the kernel's limits, "DIR: transaction K: what
// is wrong" (DIR the directory it was read from); empty for a call within them.
std::optional<failure> limits_problem(const kernel_call& call, const std::string& directory);

// "a call of KERNEL was cut short there: ...", to say of an INPUT_VECTORS directory whose files
// end unevenly or torn, when the kernel's journal there is left with content; empty otherwise.
std::string cut_call_note(const std::string& directory, std::string_view kernel);

// f, when it is a malformed problem of files in directory, said with its cut_call_note (once);
// f as it is otherwise.
failure with_cut_call_note(const failure& f, const std::string& directory, std::string_view kernel);

// Reads a kernel's input files of a directory (recorded_inputs_of()) side by side, each by its
// port's element type (vector_reader::expect), refusing (as
// a system problem) a transaction far longer than its port's count. They must hold the same
// sequence of transaction numbers and each port's count of values in every transaction;
// anything else is a malformed problem that names the file and where.
class recorded_inputs {
public:
    recorded_inputs(const kernel_declaration& kernel, std::string directory);

    // The next call into out (a call of the same kernel); false at the end of the files or on a
    // problem.
    bool next(kernel_call& out);

    // Set once reading has stopped on a problem; empty after a clean end of every file.
    const std::optional<failure>& problem() const { return problem_; }
    const std::string& directory() const { return directory_; }

private:
    // Sets problem_ to f, said with the call cut short that the kernel's journal in the directory
    // tells of, when there is one (the cause of files that end unevenly or torn).
    void stop(const failure& f);

    std::string directory_;
    std::string kernel_;                                   // its name
    std::vector<port> ports_;                              // the input files
    std::vector<std::size_t> port_index_;                  // each file's port in the declaration
    std::vector<std::unique_ptr<vector_reader>> readers_;  // as ports_
    vector_transaction scratch_;                           // of an int32 file
    word_transaction word_scratch_;                        // of a file of another type
    std::optional<failure> problem_;
};

// A kernel's output files (recorded_outputs_of()) of a directory, written one kernel call at a
// time into a staging directory and put in place together by commit() (see output_set): until
// then the directory's previous files stay as they were, and after a kill it holds one set or
// the other, never a mix.
class call_outputs {
public:
    // Touches nothing yet.
    call_outputs(const kernel_declaration& kernel, const std::string& directory);

    // Creates the staging directory and every file in it. Throws "cannot create PATH: reason".
    void start();

    // Appends one transaction numbered `number` to each file, in the files' order: each written
    // port of values, each value as the word of its type, then the result. Throws "cannot write
    // PATH: reason".
    void append(std::int32_t number, const kernel_values& values);

    // Writes every file out and puts the set in place (the directory is created if missing).
    // Throws "cannot write PATH: reason". Without it, the destructor discards what was written.
    void commit();

private:
    std::string directory_;
    std::vector<port> ports_;
    std::optional<output_set> set_;
    std::vector<std::unique_ptr<output_file>> files_;  // as ports_, once started
};
