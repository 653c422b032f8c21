#pragma once
// Values and counts in words for a person, as every tool's report shows them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A value as a person reads it: decimal, then its line in the file, e.g. "13 (0x0000000d)".
std::string show_value(std::int32_t value);

// "1 transaction", "2 transactions".
std::string plural(std::uint64_t count, const std::string& noun);

// Items joined as "a", "a and b", "a, b and c" (with `last` in place of "and": "a, b or c").
std::string listed(const std::vector<std::string>& items, std::string_view last = "and");

// Increasing numbers with each run of consecutive ones as FIRST-LAST, joined by separator:
// "4, 7-9"; "none" for no number.
std::string runs_text(const std::vector<std::uint64_t>& numbers, const char* separator = ", ");
