#pragma once
// The vector file format: numbered transactions of values, one value per line.
//
//   [[transaction]] <number in signed decimal>\n
//   0x<8 lowercase hex digits>\n          for each value 0 to 2^31 - 1
//   0xffffffff<8 lowercase hex digits>\n  for each negative value (its 64-bit sign extension)
//   [[/transaction]]\n
//
// Transactions stand back to back, oldest first, with nothing between or after them.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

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

// Appends one transaction (header, one line per value in order, footer) to the file at path,
// creating the file if it does not exist. Returns 0 on success, or the errno of the failing
// open, write or close; a regular file is then cut back to the length it had before the call,
// so that it only ever holds whole transactions.
int append_transaction(const char* path, std::int32_t number, std::span<const std::int32_t> values);
