/*
 * Builds the report wording for counts and values, borrowing the vector file's own line format.
 */
#include "calls/text.h"

#include "recording/vector_file.h"

std::string plural(std::uint64_t count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string show_value(std::int32_t value) {
    char line[MAX_VALUE_LINE];
    const std::size_t size = render_value_line(value, line);
    // size - 1 drops the line's closing newline.
    return std::to_string(value) + " (" + std::string(line, size - 1) + ")";
}
