/*
 * Reads line counts from two coverage formats into one covered_file per source path, then reports
 * on the lines whose count is 0. Both parsers walk the text line by line and throw a malformed
 * failure that names the line they could not read. They merge repeated lines differently: lcov
 * counts add up, while Verilator points keep the fewest. never_reached picks the lines with count
 * 0, and both the summary and the report page are built from its ascending list.
 */
#include "cosim/coverage/line_coverage.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>

#include "calls/text.h"
#include "recording/failure.h"

namespace {

// The whole number that text is, or false.
template <class Number>
bool whole_number(std::string_view text, Number& out) {
    // from_chars stops at the first character that does not belong to the number, so at == end is
    // what refuses "12x". It takes no leading space or '+', and a value too large for Number is an
    // error. out may have changed even when the answer is false.
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, out);
    return error == std::errc() && at == end && !text.empty();
}

// Without a '/' rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The file of that path in files, added at the end when new.
covered_file& file_named(std::vector<covered_file>& files, const std::string& path) {
    for (covered_file& f : files) {
        if (f.path == path) return f;
    }
    // Growing the vector can move its elements, which ends earlier references into it.
    // parse_lcov_info holds a pointer to a file across lines, but the SF line that may add a file
    // also replaces that pointer.
    files.push_back({path, {}});
    return files.back();
}

// Each line of text, with its number from 1, until the callback returns.
template <class Each>
void for_each_line(std::string_view text, Each each) {
    int number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        ++number;
        // A return in the callback ends the work on this line alone; an exception is what stops
        // the loop. A newline at the end of the text starts no further empty line.
        each(text.substr(0, end), number);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
}

// Counts count on every line that a span such as "5-7" or "12,14-15" names, each line keeping the
// fewest; false when it is none.
bool add_span(covered_file& file, std::string_view span, std::uint64_t count) {
    while (!span.empty()) {
        const std::size_t comma = span.find(',');
        const std::string_view part = span.substr(0, comma);
        const std::size_t dash = part.find('-');
        int first = 0, last = 0;
        // Lines of earlier parts are already counted when a later part is refused; the caller then
        // throws, so the half-added counts go no further. An empty span adds nothing and is
        // accepted.
        if (!whole_number(part.substr(0, dash), first)) return false;
        last = first;
        if (dash != std::string_view::npos && !whole_number(part.substr(dash + 1), last)) return false;
        if (first < 1 || last < first) return false;
        for (int line = first; line <= last; ++line) {
            // try_emplace leaves a line that is already there as it was. A point "5-7" with count
            // 4 and a point "6" with count 0 give 5:4, 6:0 and 7:4, whichever comes first.
            const auto [at, added] = file.hits.try_emplace(line, count);
            if (!added) at->second = std::min(at->second, count);
        }
        span = comma == std::string_view::npos ? std::string_view() : span.substr(comma + 1);
    }
    return true;
}

}  // namespace

std::vector<covered_file> parse_lcov_info(std::string_view text, const std::string& shown) {
    std::vector<covered_file> files;
    // Null outside a record, so that a DA line there is refused instead of being added to the
    // previous file.
    covered_file* file = nullptr;
    for_each_line(text, [&](std::string_view line, int number) {
        const auto problem = [&](const std::string& what) {
            return failure(failure_kind::malformed,
                           shown + ":" + std::to_string(number) + ": " + what + ": '" + std::string(line) + "'");
        };
        if (line.starts_with("SF:")) {
            file = &file_named(files, std::string(line.substr(3)));
        } else if (line == "end_of_record") {
            file = nullptr;
        } else if (line.starts_with("DA:")) {
            if (file == nullptr) throw problem("a line count outside a source file's record");
            const std::string_view fields = line.substr(3);
            // For "12,3,abc" the commas are at 2 and 4, so the count field has 4 - 2 - 1 = 1
            // character, "3". With no second comma the length is huge and substr cuts it to the
            // rest of the line.
            const std::size_t comma = fields.find(',');
            // A third field, the line's checksum, may follow the count.
            const std::string_view count_field = comma == std::string_view::npos
                                                     ? std::string_view()
                                                     : fields.substr(comma + 1, fields.find(',', comma + 1) - comma - 1);
            int line_number = 0;
            std::uint64_t count = 0;
            if (comma == std::string_view::npos || !whole_number(fields.substr(0, comma), line_number) ||
                line_number < 1 || !whole_number(count_field, count)) {
                throw problem("expected DA:LINE,COUNT");
            }
            // A new line starts at 0, so DA:7,2 and DA:7,3 in records of the same path give 5.
            file->hits[line_number] += count;
        }
    });
    return files;
}

std::vector<covered_file> parse_verilator_coverage(std::string_view text, const std::string& shown) {
    std::vector<covered_file> files;
    for_each_line(text, [&](std::string_view line, int number) {
        if (line.empty() || line.starts_with("#")) return;
        const auto problem = [&] {
            return failure(failure_kind::malformed,
                           shown + ":" + std::to_string(number) + ": not a coverage point (C 'KEYS' COUNT)");
        };
        // The last quote is taken, so that a quote inside a value does not end the keys. In a line
        // that starts with "C '" the opening quote is at 2; close >= 3 therefore means a second
        // quote, and keeps close - 3 from wrapping.
        const std::size_t close = line.rfind('\'');
        if (!line.starts_with("C '") || close < 3) throw problem();
        std::uint64_t count = 0;
        std::string_view after = line.substr(close + 1);
        while (after.starts_with(' ')) after.remove_prefix(1);
        if (!whole_number(after, count)) throw problem();
        // Keys and values: \001KEY\002VALUE, one after another.
        std::map<std::string, std::string, std::less<>> keys;
        std::string_view rest = line.substr(3, close - 3);
        while (rest.starts_with('\001')) {
            const std::size_t value_at = rest.find('\002');
            if (value_at == std::string_view::npos) throw problem();
            // The search starts at the value; npos means this is the last pair, whose value runs
            // to the closing quote.
            const std::size_t next = rest.find('\001', value_at);
            keys[std::string(rest.substr(1, value_at - 1))] =
                std::string(rest.substr(value_at + 1, next == std::string_view::npos ? next : next - value_at - 1));
            rest = next == std::string_view::npos ? std::string_view() : rest.substr(next);
        }
        if (!rest.empty()) throw problem();
        const auto page = keys.find("page");
        // A point without a page or a file is passed over, not refused.
        if (page == keys.end() || keys.count("f") == 0) return;
        covered_file& file = file_named(files, keys["f"]);
        const auto span = keys.find("S");
        if (!add_span(file, span != keys.end() ? span->second : keys["l"], count)) throw problem();
    });
    return files;
}

std::string read_coverage_file(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) throw system_failure("cannot read", path, errno);
    std::string text;
    char buffer[65536];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, read);
    // fread gives 0 both at the end and on an error, and ferror tells them apart. errno is saved
    // before fclose, which may change it.
    const int error = std::ferror(file) ? errno : 0;
    std::fclose(file);
    if (error != 0) throw system_failure("cannot read", path, error);
    return text;
}

std::string line_ranges(const std::vector<int>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size();) {
        // j runs to the last line of the range that starts at i. For {3, 4, 9}, i = 0 and j = 1
        // give "3-4", then i = 2 adds ", 9".
        std::size_t j = i;
        while (j + 1 < lines.size() && lines[j + 1] == lines[j] + 1) ++j;
        text += (text.empty() ? "" : ", ") + std::to_string(lines[i]);
        if (j > i) text += "-" + std::to_string(lines[j]);
        i = j + 1;
    }
    return text;
}

std::vector<int> never_reached(const covered_file& file) {
    std::vector<int> lines;
    // The map is ordered by line number, which gives the ascending order that line_ranges and
    // code_coverage_page depend on.
    for (const auto& [line, count] : file.hits) {
        if (count == 0) lines.push_back(line);
    }
    return lines;
}

std::string coverage_summary(const std::vector<covered_file>& files) {
    std::size_t lines = 0, reached = 0;
    std::string missed;
    for (const covered_file& file : files) {
        const std::vector<int> never = never_reached(file);
        lines += file.hits.size();
        reached += file.hits.size() - never.size();
        if (!never.empty()) {
            missed += (missed.empty() ? "" : "; ") + base_name(file.path) + ":" + line_ranges(never);
        }
    }
    std::string summary = std::to_string(reached) + " of " + plural(lines, "line") + " reached";
    if (!missed.empty()) summary += "; never reached: " + missed;
    return summary;
}

report_code_coverage code_coverage_page(const std::vector<covered_file>& files, std::size_t shown) {
    report_code_coverage page;
    page.summary = coverage_summary(files);
    for (const covered_file& file : files) {
        const std::vector<int> never = never_reached(file);
        if (never.empty()) continue;
        std::ifstream source(file.path);
        std::string text;
        int number = 0;
        // The lines ascend, so one pass through the source is enough; number is the line that text
        // now holds. If the source does not open or ends early, number stays below line and the
        // text shown is "".
        for (const int line : never) {
            // The limit is for all files together; lines beyond it are just counted in more.
            if (page.never_reached.size() == shown) {
                ++page.more;
                continue;
            }
            while (source && number < line && std::getline(source, text)) ++number;
            page.never_reached.push_back({base_name(file.path), line, number == line ? text : ""});
        }
    }
    return page;
}
