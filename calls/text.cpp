/*
 * Turns numbers and lists into the short phrases of a report. Each function builds its string from
 * its arguments alone, so calls need no order.
 */
#include "calls/text.h"

#include "recording/vector_file.h"

std::string plural(std::uint64_t count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string listed(const std::vector<std::string>& items, std::string_view last) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            // With three items, i = 1 adds a comma and i = 2, the final one, adds the word.
            text += i + 1 == items.size() ? " " + std::string(last) + " " : ", ";
        }
        text += items[i];
    }
    return text;
}

std::string show_value(std::int32_t value) {
    char line[MAX_VALUE_LINE];
    const std::size_t size = render_value_line(value, line);
    // size - 1 leaves out the line's ending character.
    return std::to_string(value) + " (" + std::string(line, size - 1) + ")";
}

std::string runs_text(const std::vector<std::uint64_t>& numbers, const char* separator) {
    if (numbers.empty()) return "none";
    std::string text;
    for (std::size_t k = 0; k < numbers.size();) {
        // For 4, 7, 8, 9, the 4 stands alone, then last moves from 7 to 9. A repeated number
        // starts a new run.
        std::size_t last = k;
        while (last + 1 < numbers.size() && numbers[last + 1] == numbers[last] + 1) ++last;
        if (!text.empty()) text += separator;
        text += std::to_string(numbers[k]);
        if (last > k) text += "-" + std::to_string(numbers[last]);
        k = last + 1;
    }
    return text;
}
