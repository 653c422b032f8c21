#pragma once
// The vector file format: numbered transactions of values, one value per line.
//
//   [[transaction]] <number in signed decimal>\n
//   0x<8 to 16 lowercase hex digits>\n    for each value, its 64-bit word as printf's "0x%08llx"
//   [[/transaction]]\n
//
// A value's word follows from its port's element type (recording/element_type.h): the sign
// extension of a signed integer, the zero extension of an unsigned one, a float's bit pattern
// zero-extended, a double's as it is. An int32 value 0 to 2^31 - 1 is thus 8 digits, a negative
// one 16 (0xffffffff and 8 digits). Transactions stand back to back, oldest first, with nothing
// between or after them. The writer's functions come first, then the reader, which accepts
// exactly what the writer can produce for the type it is told.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recording/element_type.h"
#include "recording/failure.h"

// A header line is HEADER_PREFIX, the number and a line feed; FOOTER_LINE is the whole footer.
inline constexpr std::string_view HEADER_PREFIX = "[[transaction]] ";
inline constexpr std::string_view FOOTER_LINE = "[[/transaction]]\n";

// Longest header line ("[[transaction]] -2147483648\n") and value line (a negative value).
inline constexpr std::size_t MAX_HEADER_LINE = HEADER_PREFIX.size() + 11 + 1;
inline constexpr std::size_t MAX_VALUE_LINE = 19;

// Writes the header line for a transaction number into out, which has room for
// MAX_HEADER_LINE bytes; returns the number of bytes written.
std::size_t render_header_line(std::int32_t number, char* out);

// Writes the value line for value into out, which has room for MAX_VALUE_LINE bytes;
// returns the number of bytes written: 11 for a value of 0 or more, 19 for a negative one.
std::size_t render_value_line(std::int32_t value, char* out);

// Writes the value line of a 64-bit word ("0x%08llx" and a line feed, 11 to 19 bytes) into out,
// which has room for MAX_VALUE_LINE bytes; returns the number of bytes written.
std::size_t render_word_line(std::uint64_t word, char* out);

// Writes one transaction (header, one line per value in order, footer) at the current offset of
// the open descriptor fd, in blocks of up to 32 KiB. Returns 0, or the errno of the failing write;
// part of the transaction may then have been written. Sets *written, when given, to its length.
int write_transaction(int fd, std::int32_t number, std::span<const std::int32_t> values,
                      std::uint64_t* written = nullptr);

// As write_transaction, for values of any element type given as their words (element_type.h).
int write_word_transaction(int fd, std::int32_t number, std::span<const std::uint64_t> words,
                           std::uint64_t* written = nullptr);

// Appends one transaction (header, one line per value in order, footer) to the file at path,
// creating the file if it does not exist. Returns 0 on success, or the errno of the failing
// open, write or close; a regular file is then cut back to the length it had before the call,
// so that it only ever holds whole transactions.
int append_transaction(const char* path, std::int32_t number, std::span<const std::int32_t> values);
// As append_transaction, for values of any element type given as their words.
int append_word_transaction(const char* path, std::int32_t number, std::span<const std::uint64_t> words);

// Makes path an empty vector file (no transactions), replacing what it held. Returns 0 or errno.
int create_vector_file(const char* path);

// One transaction as read from a file.
struct vector_transaction {
    std::int32_t number = 0;
    std::uint64_t line = 0;  // line number (from 1) of its header line
    std::vector<std::int32_t> values;
};

// One transaction of values of any element type, as their words.
struct word_transaction {
    std::int32_t number = 0;
    std::uint64_t line = 0;  // line number (from 1) of its header line
    std::vector<std::uint64_t> words;
};

// A transaction's number, place and size, for reading that checks every value but keeps none.
struct transaction_outline {
    std::int32_t number = 0;
    std::uint64_t line = 0;    // line number (from 1) of its header line
    std::uint64_t values = 0;  // count of value lines
};

// A part of a file to read, so that one file can be read in pieces on several threads.
struct read_range {
    std::uint64_t begin = 0;         // offset of the first byte to read: the start of a line
    std::uint64_t lines_before = 0;  // lines of the file before begin, for the line numbers
    // Reading ends cleanly before the first header line at or after this offset that opens a
    // transaction (a header line inside an open transaction is still a problem).
    std::uint64_t stop = UINT64_MAX;
};

// Reads a vector file one transaction at a time, in fixed memory beside the largest transaction.
// Strict: anything the writer cannot produce stops the reading with a malformed problem.
class vector_reader {
public:
    // Opens the file at path; a failure to open is reported as the problem of the first next().
    explicit vector_reader(std::string path);
    // Reads from an open descriptor, which the reader closes; name stands for it in messages.
    vector_reader(int fd, std::string name);
    // Reads range of the file open as fd with pread, leaving fd open for its owner; the readers
    // of several ranges of one descriptor may run on different threads.
    vector_reader(int fd, std::string name, const read_range& range);
    ~vector_reader();
    vector_reader(const vector_reader&) = delete;
    vector_reader& operator=(const vector_reader&) = delete;

    // Reads the next transaction into out, replacing its values. Returns true when one was read;
    // false at the end of the file (or range), or on a problem, which problem() then describes.
    bool next(vector_transaction& out);

    // As next, checking every value line as strictly but keeping only the outline.
    bool next_outline(transaction_outline& out);

    // Reads values of that type from now on (int32 until told otherwise): each value line must
    // be the word of a value of the type. next() reads int32 values only; next_words() any type.
    void expect(element_type type) { type_ = type; }
    element_type expected_type() const { return type_; }

    // As next, the values as their words (sign-extended for an int32 file).
    bool next_words(word_transaction& out);

    // Set once reading has stopped on a problem; empty after a clean end of file. A system
    // failure says "PATH: reason", a malformed one "PATH:LINE: what is wrong".
    const std::optional<failure>& problem() const { return problem_; }

    const std::string& name() const { return name_; }

    // Lines of the file before the next byte to read (those read, plus the range's lines_before).
    std::uint64_t lines() const { return line_; }

    // Offset in the file of the next byte to read.
    std::uint64_t offset() const { return buffer_offset_ + static_cast<std::uint64_t>(pos_ - buffer_.get()); }

    // Stops next() and next_outline() with a system problem at the value line that takes a
    // transaction past `most` values, so that a caller's memory stays bounded whatever the file
    // holds. No limit by default.
    void limit_values(std::size_t most) { most_values_ = most; }

    // Compares every byte read from now on with the bytes at the same offsets of the file open as
    // fd (left open), for a caller that wants to know whether two files are the same.
    void compare_with(int fd) { twin_fd_ = fd; }

    // True once a byte read differed from the compared file's, or that file could not be read there.
    bool twin_differs() const { return twin_differs_; }

private:
    void compare_with_twin(const char* bytes, std::size_t count);
    template <bool keep, typename value>
    bool read_transaction(std::int32_t& number, std::uint64_t& line, std::vector<value>& values,
                          std::uint64_t& count);
    bool fill();
    bool next_line(std::string_view& line);
    bool fail(std::uint64_t line, const std::string& what);
    bool too_long(std::int32_t number, std::uint64_t line);
    bool fail_on_line(std::string_view line, bool in_transaction, std::int32_t number, std::uint64_t opened);

    std::string name_;
    int fd_ = -1;
    bool owns_fd_ = true;
    bool positioned_ = false;  // reads with pread from read_offset_ instead of read
    int open_error_ = 0;
    std::unique_ptr<char[]> buffer_;
    const char* pos_ = nullptr;
    const char* end_ = nullptr;
    std::uint64_t buffer_offset_ = 0;  // file offset of buffer_[0]
    std::uint64_t read_offset_ = 0;    // file offset of the next byte that read or pread returns
    std::uint64_t stop_ = UINT64_MAX;
    bool eof_ = false;
    std::uint64_t line_ = 0;  // lines consumed so far
    std::size_t most_values_ = SIZE_MAX;
    element_type type_ = element_type::int32;
    int twin_fd_ = -1;
    bool twin_differs_ = false;
    std::unique_ptr<char[]> twin_buffer_;
    std::optional<failure> problem_;
};
