#include "calls/text.h"

#include "recording/vector_file.h"

std::string plural(std::uint64_t count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string listed(const std::vector<std::string>& items, std::string_view last) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            text += i + 1 == items.size() ? " " + std::string(last) + " " : ", ";
        }
        text += items[i];
    }
    return text;
}

std::string show_value(std::int32_t value) {
    char line[MAX_VALUE_LINE];
    const std::size_t size = render_value_line(value, line);
    return std::to_string(value) + " (" + std::string(line, size - 1) + ")";
}
