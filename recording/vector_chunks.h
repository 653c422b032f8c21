#pragma once
// A whole vector file read strictly on several threads: the file is cut into chunks at
// transaction boundaries, each chunk is read by a vector_reader of its own, and the results are
// joined in file order, so that the outcome (counts, and the first problem with its exact line)
// is the one that reading the file from start to end on one thread gives.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "recording/element_type.h"
#include "recording/failure.h"
#include "recording/vector_file.h"

// What a strict reading of a whole file finds, without its values.
struct file_outline {
    std::uint64_t transactions = 0;
    std::uint64_t fewest = std::numeric_limits<std::uint64_t>::max();  // values in the smallest transaction
    std::uint64_t most = 0;                                            // values in the largest one
    std::int32_t lowest = std::numeric_limits<std::int32_t>::max();    // smallest transaction number
    std::int32_t highest = std::numeric_limits<std::int32_t>::min();   // largest transaction number
    std::optional<failure> problem;  // what vector_reader::problem() says after reading to the end
    // The numbering: transactions numbered no higher than the one before them (where another run's
    // transactions start), and the header line of the first; the first and last transaction.
    std::uint64_t restarts = 0;
    std::uint64_t first_restart_line = 0;
    std::uint64_t first_line = 0;  // of the first transaction's header
    std::int32_t first_number = 0, last_number = 0;
    // The first transaction whose count of values is not chunk_options::values_each's.
    struct miscount {
        std::uint64_t line;  // of its header
        std::int32_t number;
        std::uint64_t values;
    };
    std::optional<miscount> miscounted;
};

// How a file is cut up and how many threads read it.
struct chunk_options {
    unsigned jobs = 0;                               // threads; 0 for default_jobs()
    std::uint64_t chunk_size = 4 * 1024 * 1024;      // bytes per chunk, at least 1
    std::uint64_t parallel_from = 16 * 1024 * 1024;  // smaller files are read on one thread
    std::size_t most_values = SIZE_MAX;              // as vector_reader::limit_values
    element_type type = element_type::int32;         // of the values, as vector_reader::expect
    std::uint64_t values_each = 0;                   // values a transaction must hold (0: any), for miscounted
};

// The machine's count of cores, at most MAX_JOBS; at least 1.
unsigned default_jobs();
inline constexpr unsigned MAX_JOBS = 16;

// Reads the file at path to its end and outlines it; a file that cannot be opened or read is the
// problem (a system failure), as with vector_reader. Memory is bounded by the threads' buffers,
// whatever the file holds.
file_outline outline_file(const std::string& path, const chunk_options& options = {});

// As outline_file, on a file open as fd (left open), named name in messages.
file_outline outline_file(int fd, const std::string& name, const chunk_options& options = {});

// Whether the files at paths a and b hold the same bytes, compared in chunks on several threads:
// true or false, or empty when either cannot be opened or read (or is not a regular file).
std::optional<bool> same_bytes(const std::string& a, const std::string& b, const chunk_options& options = {});

// What outline_if_same finds.
struct twin_outline {
    enum verdict { same, different, unknown };
    verdict bytes = unknown;
    file_outline outline;  // the first file's, without a problem, when the bytes are the same
};

// Reads the file at path a once, as outline_file does, comparing every byte read with the byte at
// the same offset of b: same (with a's outline) when the files hold the same bytes and a reads
// without a problem; different when a byte or the sizes differ; unknown otherwise (a problem in
// a before a difference was seen, a file that cannot be opened or is not a regular file).
twin_outline outline_if_same(const std::string& a, const std::string& b, const chunk_options& options = {});

// A piece of two files compared transaction by transaction by place: the first file's range that
// outline_file reads as one chunk, and where the transaction at the same place begins in the
// second, as far as counting header lines tells. Whoever reads the pieces checks that each begins
// where the reading of the ones before it ended: a malformed file can make the count wrong.
struct paired_piece {
    bool empty = false;               // no header line starts in the first file's share
    std::uint64_t place = 0;          // header lines of the first file before first.begin
    read_range first;                 // from a header line (or 0) to the next share (lines_before 0)
    std::uint64_t second_begin = 0;   // the second file's place-th header line, or its size if none
};

// The pieces of two regular files open as a and b (left open), found by counting header lines on
// options.jobs threads; none when a is smaller than options.parallel_from, a single thread would
// do it, or either file cannot be read or is not a regular file.
std::optional<std::vector<paired_piece>> pair_pieces(int a, int b, const chunk_options& options);
