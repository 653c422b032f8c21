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
