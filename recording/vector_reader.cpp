#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <type_traits>

#include "recording/vector_file.h"

namespace {

constexpr std::size_t BUFFER_SIZE = 256 * 1024;

// No valid line is longer than this (a negative value line is 18 bytes without its line feed),
// so the reader never looks further ahead to classify a line.
constexpr std::size_t LOOKAHEAD = 64;

constexpr std::string_view HEADER_WORD = "[[transaction]]";
constexpr std::string_view FOOTER = FOOTER_LINE.substr(0, FOOTER_LINE.size() - 1);

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

constexpr std::uint64_t ONES = 0x0101010101010101ull;

// Eight bytes from p, the first in the lowest byte whatever the machine's byte order.
inline std::uint64_t load8(const char* p) {
    std::uint64_t x = 0;
    std::memcpy(&x, p, 8);
    if constexpr (std::endian::native == std::endian::big) {
        x = __builtin_bswap64(x);
    }
    return x;
}

// The nibbles of eight characters (byte k of x holds character k), one per byte, and whether
// every character is a lowercase hexadecimal digit. Works on all eight bytes at once.
inline std::uint64_t hex_nibbles(std::uint64_t x, bool& all_hex) {
    // A byte with bit 6 set can only be a letter; 'a' to 'f' have the low nibbles 1 to 6.
    const std::uint64_t letter = (x >> 6) & ONES;
    const std::uint64_t nibble = (x & (ONES * 0x0f)) + letter * 9;
    // Render the nibbles back as lowercase digits: the bytes match only if each was a digit.
    const std::uint64_t ten_or_more = ((nibble + ONES * 6) >> 4) & ONES;
    all_hex = ((nibble & (ONES * 0xf0)) == 0) & (nibble + ONES * '0' + ten_or_more * ('a' - 10 - '0') == x);
    return nibble;
}

// The 32-bit value of eight nibbles, the most significant in byte 0.
inline std::uint32_t nibbles_value(std::uint64_t v) {
    v = ((v & 0x000f000f000f000full) << 4) | ((v & 0x0f000f000f000f00ull) >> 8);
    v = ((v & 0x000000ff000000ffull) << 8) | ((v & 0x00ff000000ff0000ull) >> 16);
    v = ((v & 0xffffull) << 16) | ((v >> 32) & 0xffffull);
    return static_cast<std::uint32_t>(v);
}

// Eight lowercase hexadecimal digits, most significant first; false if any is not one.
inline bool parse_hex8(const char* digits, std::uint32_t& out) {
    bool all_hex = false;
    const std::uint64_t nibbles = hex_nibbles(load8(digits), all_hex);
    out = nibbles_value(nibbles);
    return all_hex;
}

// Whether all eight characters (byte k of x holding character k) are lowercase hexadecimal
// digits: range checks on all bytes at once, exact when no byte has its top bit set.
inline bool all_hex8(std::uint64_t x) {
    constexpr std::uint64_t TOP = ONES * 0x80;
    const std::uint64_t digit = (x + ONES * (0x80 - '0')) & ~(x + ONES * (0x80 - '9' - 1));
    const std::uint64_t letter = (x + ONES * (0x80 - 'a')) & ~(x + ONES * (0x80 - 'f' - 1));
    return (((digit | letter) & TOP) == TOP) & ((x & TOP) == 0);
}

// The length of the value line at p (11 or 19 bytes with its line feed) and its value, or 0 when
// it is not a whole value line in the writer's form; at least MAX_VALUE_LINE bytes from p are
// readable. Both forms are checked with the same arithmetic, without a branch on which one it
// is: half-negative data would make such a branch a coin toss.
template <bool keep>
inline std::size_t decode_value_line(const char* p, std::uint32_t& value) {
    constexpr std::uint64_t SIGN_EXTENSION = ONES * 'f';
    std::uint16_t prefix = 0;
    std::memcpy(&prefix, p, 2);
    constexpr std::uint16_t HEX_PREFIX =
        std::endian::native == std::endian::little ? 'x' << 8 | '0' : '0' << 8 | 'x';
    const std::uint64_t high = load8(p + 2);
    const std::uint64_t low = load8(p + 10);
    const bool negative = p[10] != '\n';
    const std::size_t extra = negative ? 8 : 0;
    const std::uint64_t digits = negative ? low : high;
    // The value's sign bit is the top bit of its first digit ('8' to 'f'); it must say which form
    // is used.
    const bool sign = ((digits >> 6) | (digits >> 3)) & 1;
    const bool ok = (prefix == HEX_PREFIX) & all_hex8(digits) & (sign == negative) &
                    ((high == SIGN_EXTENSION) | !negative) & (p[10 + extra] == '\n');
    if constexpr (keep) {
        bool ignored = false;
        value = nibbles_value(hex_nibbles(digits, ignored));
    }
    return ok ? 11 + extra : 0;
}

// The value of a complete value line "0x" + 8 or 16 digits, without its line feed; empty if the
// line is not one that the writer produces.
inline std::optional<std::int32_t> parse_value(std::string_view line) {
    std::uint32_t low = 0;
    if (line.substr(0, 2) != "0x") {
        return std::nullopt;
    }
    if (line.size() == 10) {
        if (parse_hex8(line.data() + 2, low) && low <= 0x7fffffffu) {
            return static_cast<std::int32_t>(low);
        }
    } else if (line.size() == 18) {
        std::uint32_t high = 0;
        if (parse_hex8(line.data() + 2, high) && high == 0xffffffffu && parse_hex8(line.data() + 10, low) &&
            low >= 0x80000000u) {
            return static_cast<std::int32_t>(low);
        }
    }
    return std::nullopt;
}

// The word of a value line "0x" + 8 to 16 digits (no leading zero past the eighth, as "0x%08llx"
// writes it), without its line feed; empty if the line is not in that form.
inline std::optional<std::uint64_t> parse_word(std::string_view line) {
    if (line.size() < 10 || line.size() > 18 || line.substr(0, 2) != "0x" || (line.size() > 10 && line[2] == '0')) {
        return std::nullopt;
    }
    const std::size_t high_digits = line.size() - 10;
    std::uint64_t high = 0;
    for (std::size_t i = 0; i < high_digits; ++i) {
        const char c = line[2 + i];
        if (!is_hex_digit(c)) {
            return std::nullopt;
        }
        high = high << 4 | static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    std::uint32_t low = 0;
    if (!parse_hex8(line.data() + 2 + high_digits, low)) {
        return std::nullopt;
    }
    return high << 32 | low;
}

// The length of the value line at p (11 to 19 bytes with its line feed) and its word, or 0 when it
// is not a whole value line in the writer's form or its word is no value of the type; at least
// MAX_VALUE_LINE bytes from p are readable. The line feed is found among bytes 10 to 18 on all of
// them at once; the 8 + k digits are then the 8 at p + 2 and the 8 at p + 2 + k, which overlap.
inline std::size_t decode_word_line(const char* p, element_type type, std::uint64_t& word) {
    const std::uint64_t feeds = load8(p + 10) ^ (ONES * '\n');
    const std::uint64_t found = (feeds - ONES) & ~feeds & (ONES * 0x80);  // exact up to the first
    const std::size_t k = found != 0 ? static_cast<std::size_t>(std::countr_zero(found) / 8) : 8;
    std::uint16_t prefix = 0;
    std::memcpy(&prefix, p, 2);
    constexpr std::uint16_t HEX_PREFIX =
        std::endian::native == std::endian::little ? 'x' << 8 | '0' : '0' << 8 | 'x';
    const std::uint64_t first = load8(p + 2);
    const std::uint64_t last = load8(p + 2 + k);
    const bool first_hex = all_hex8(first);
    const bool last_hex = all_hex8(last);
    const bool ok = (prefix == HEX_PREFIX) & (p[10 + k] == '\n') & first_hex & last_hex & ((k == 0) | (p[2] != '0'));
    if (!ok) {
        return 0;
    }
    bool ignored = false;
    const std::uint64_t high = k == 0 ? 0 : nibbles_value(hex_nibbles(first, ignored)) >> (4 * (8 - k));
    const std::uint64_t parsed = high << 32 | nibbles_value(hex_nibbles(last, ignored));
    if (!word_fits(type, parsed)) {
        return 0;
    }
    word = parsed;
    return 11 + k;
}

// What is wrong with a value line in the writer's form whose word is no value of the type.
std::string word_problem(std::string_view line, element_type type) {
    const std::string name(type_name(type));
    const std::string value = "value " + std::string(line) + " is no " + name + ": ";
    char low[MAX_VALUE_LINE], high[MAX_VALUE_LINE];
    const unsigned bits = type_bits(type);
    if (is_floating(type)) {
        return value + "a float's bit pattern is 32 bits, written with 8 digits";
    }
    if (is_signed_integer(type)) {
        const std::uint64_t top = (1ull << (bits - 1)) - 1;
        return value + "an " + name + " is written as the 64-bit sign extension of its " + std::to_string(bits) +
               " bits (0x00000000 to " + std::string(high, render_word_line(top, high) - 1) + ", " +
               std::string(low, render_word_line(~top, low) - 1) + " to 0xffffffffffffffff)";
    }
    return value + "a " + name + " is at most " +
           std::string(high, render_word_line((1ull << bits) - 1, high) - 1);
}

// What is wrong with a line that starts with "0x" but is no value line.
std::string value_problem(std::string_view line) {
    const std::string_view digits = line.substr(2);
    const bool all_hex = std::all_of(digits.begin(), digits.end(), is_hex_digit);
    if (!all_hex || (digits.size() != 8 && digits.size() != 16)) {
        return "a value line must be 0x and 8 or 16 lowercase hexadecimal digits";
    }
    if (digits.size() == 8) {
        return "value 0x" + std::string(digits) +
               " is above 2147483647; a negative value is written with 16 digits";
    }
    if (digits.substr(0, 8) != "ffffffff") {
        return "a 16-digit value must begin with eight f (the sign extension of a negative value)";
    }
    return "16-digit value 0x" + std::string(digits) +
           " has a non-negative low half; a value of 0 or more is written with 8 digits";
}

// The number of a header line in the writer's form: "0", or an optional minus sign and digits
// without a leading zero, within the signed 32-bit range.
std::optional<std::int32_t> parse_number(std::string_view text) {
    const std::string_view digits = !text.empty() && text[0] == '-' ? text.substr(1) : text;
    if (digits.empty() || digits.size() > 10 || (digits[0] == '0' && text.size() > 1) ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::int32_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return number;
}

}  // namespace

vector_reader::vector_reader(std::string path) : name_(std::move(path)) {
    fd_ = open(name_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        open_error_ = errno;
    } else {
        (void)posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
}

vector_reader::vector_reader(int fd, std::string name) : name_(std::move(name)), fd_(fd) {}

vector_reader::vector_reader(int fd, std::string name, const read_range& range)
    : name_(std::move(name)),
      fd_(fd),
      owns_fd_(false),
      positioned_(true),
      buffer_offset_(range.begin),
      read_offset_(range.begin),
      stop_(range.stop),
      line_(range.lines_before) {}

vector_reader::~vector_reader() {
    if (fd_ >= 0 && owns_fd_) {
        close(fd_);
    }
}

bool vector_reader::fail(std::uint64_t line, const std::string& what) {
    problem_ = failure(failure_kind::malformed, name_ + ":" + std::to_string(line) + ": " + what);
    return false;
}

bool vector_reader::too_long(std::int32_t number, std::uint64_t line) {
    problem_ = failure(failure_kind::system, name_ + ":" + std::to_string(line) + ": transaction " +
                                                 std::to_string(number) + " holds more than " +
                                                 std::to_string(most_values_) +
                                                 " values, more than this tool reads");
    return false;
}

// Keeps at least LOOKAHEAD bytes from pos_ in the buffer, unless the file ends first.
bool vector_reader::fill() {
    if (!buffer_) {
        buffer_.reset(new char[BUFFER_SIZE]);  // not zeroed: only what read() filled is looked at
        pos_ = end_ = buffer_.get();
    }
    const std::size_t kept = static_cast<std::size_t>(end_ - pos_);
    buffer_offset_ = offset();
    std::memmove(buffer_.get(), pos_, kept);
    pos_ = buffer_.get();
    end_ = pos_ + kept;
    while (!eof_ && static_cast<std::size_t>(end_ - pos_) < LOOKAHEAD) {
        char* const into = const_cast<char*>(end_);
        std::size_t room = BUFFER_SIZE - static_cast<std::size_t>(end_ - pos_);
        if (stop_ != UINT64_MAX && read_offset_ < stop_) {
            // A range's reading usually ends at its stop: read little past it.
            room = static_cast<std::size_t>(std::min<std::uint64_t>(room, stop_ - read_offset_ + LOOKAHEAD));
        }
        const ssize_t got =
            positioned_ ? pread(fd_, into, room, static_cast<off_t>(read_offset_)) : read(fd_, into, room);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            problem_ = system_failure(name_, errno);
            return false;
        }
        if (got == 0) {
            eof_ = true;
        }
        if (twin_fd_ >= 0 && got > 0) {
            compare_with_twin(into, static_cast<std::size_t>(got));
        }
        end_ += got;
        read_offset_ += static_cast<std::uint64_t>(got);
    }
    return true;
}

// Compares the bytes just read at read_offset_ with the twin's bytes there.
void vector_reader::compare_with_twin(const char* bytes, std::size_t count) {
    if (twin_differs_) {
        return;
    }
    if (!twin_buffer_) {
        twin_buffer_.reset(new char[BUFFER_SIZE]);
    }
    std::uint64_t at = read_offset_;
    while (count > 0) {
        const ssize_t got = pread(twin_fd_, twin_buffer_.get(), count, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 || std::memcmp(bytes, twin_buffer_.get(), static_cast<std::size_t>(got)) != 0) {
            twin_differs_ = true;
            return;
        }
        bytes += got;
        count -= static_cast<std::size_t>(got);
        at += static_cast<std::uint64_t>(got);
    }
}

// The next line without its line feed. False at the end of the file (problem() empty) or on a
// problem. A line too long to be valid comes back cut to LOOKAHEAD bytes: it fails anyway.
bool vector_reader::next_line(std::string_view& line) {
    if (static_cast<std::size_t>(end_ - pos_) < LOOKAHEAD && !fill()) {
        return false;
    }
    const std::size_t available = static_cast<std::size_t>(end_ - pos_);
    if (available == 0) {
        return false;
    }
    const std::size_t window = std::min(available, LOOKAHEAD);
    const auto* feed = static_cast<const char*>(std::memchr(pos_, '\n', window));
    ++line_;
    if (feed == nullptr) {
        if (eof_ && available < LOOKAHEAD) {
            const std::string_view rest(pos_, available);
            if (rest.find('\r') != std::string_view::npos) {
                return fail(line_, "carriage return in line");
            }
            return fail(line_, "the last line has no line feed");
        }
        line = std::string_view(pos_, window);
        pos_ += window;
        return true;
    }
    line = std::string_view(pos_, static_cast<std::size_t>(feed - pos_));
    pos_ = feed + 1;
    return true;
}

// Reports what is wrong with a line that is not the one expected here; always false. number and
// opened describe the open transaction, if any.
bool vector_reader::fail_on_line(std::string_view line, bool in_transaction, std::int32_t number,
                                 std::uint64_t opened_at) {
    const std::string opened = in_transaction ? " (transaction " + std::to_string(number) +
                                                    " opened at line " + std::to_string(opened_at) + ")"
                                              : "";
    if (line.empty()) {
        return fail(line_, "empty line" + opened);
    }
    if (line.find('\r') != std::string_view::npos) {
        return fail(line_, "carriage return in line");
    }
    if (line.substr(0, HEADER_WORD.size()) == HEADER_WORD) {
        if (in_transaction) {
            return fail(line_, "header line inside an open transaction; the footer is missing" + opened);
        }
        return fail(line_,
                    "the transaction number must be a signed 32-bit decimal, as in "
                    "\"[[transaction]] 12\" or \"[[transaction]] -3\", with no plus sign, "
                    "leading zero or trailing text");
    }
    if (line == FOOTER) {
        return fail(line_, "footer line with no open transaction");
    }
    if (line.substr(0, 2) == "0x") {
        if (type_ == element_type::int32) {
            if (!in_transaction && parse_value(line)) {
                return fail(line_, "value line outside a transaction");
            }
            return fail(line_, value_problem(line) + opened);
        }
        const std::optional<std::uint64_t> word = parse_word(line);
        if (!word) {
            return fail(line_, "a value line must be 0x and 8 to 16 lowercase hexadecimal digits, with no "
                               "leading zero before the last eight" + opened);
        }
        if (!in_transaction) {
            return fail(line_, "value line outside a transaction");
        }
        return fail(line_, word_problem(line, type_) + opened);
    }
    return fail(line_, "not a header, value or footer line" + opened);
}

template <bool keep, typename value>
bool vector_reader::read_transaction(std::int32_t& number, std::uint64_t& line_number,
                                     std::vector<value>& values, std::uint64_t& count) {
    constexpr bool words = std::is_same_v<value, std::uint64_t>;
    if (problem_) {
        return false;
    }
    if (fd_ < 0) {
        problem_ = system_failure(name_, open_error_);
        return false;
    }
    count = 0;
    if (static_cast<std::size_t>(end_ - pos_) < LOOKAHEAD && !fill()) {
        return false;
    }
    if (offset() >= stop_ &&
        (pos_ == end_ || std::string_view(pos_, std::min(static_cast<std::size_t>(end_ - pos_),
                                                         HEADER_PREFIX.size())) == HEADER_PREFIX)) {
        return false;  // the range ends here, before a transaction
    }
    std::string_view line;
    if (!next_line(line)) {
        return false;
    }
    std::optional<std::int32_t> parsed;
    if (line.substr(0, HEADER_PREFIX.size()) == HEADER_PREFIX) {
        parsed = parse_number(line.substr(HEADER_PREFIX.size()));
    }
    if (!parsed) {
        return fail_on_line(line, false, 0, 0);
    }
    number = *parsed;
    line_number = line_;

    for (;;) {
        if (static_cast<std::size_t>(end_ - pos_) < LOOKAHEAD && !fill()) {
            return false;
        }
        // The common case first, in locals: whole value lines, as long as the longest fits.
        const char* p = pos_;
        const char* const end = end_;
        std::uint64_t lines = 0;
        // Values up to one past the limit, so that a transaction is refused at the same line
        // wherever the reads fall, and never after a problem further on.
        // (count is at most the limit here; without a limit there is no end to the room.)
        const std::uint64_t left = most_values_ - count;
        const std::uint64_t room = left == UINT64_MAX ? left : left + 1;
        while (end - p >= static_cast<std::ptrdiff_t>(MAX_VALUE_LINE) && lines < room) {
            std::size_t length = 0;
            if constexpr (words) {
                std::uint64_t word = 0;
                length = decode_word_line(p, type_, word);
                if (length == 0) {
                    break;
                }
                if constexpr (keep) {
                    values.push_back(word);
                }
            } else {
                std::uint32_t bits = 0;
                length = decode_value_line<keep>(p, bits);
                if (length == 0) {
                    break;
                }
                if constexpr (keep) {
                    values.push_back(static_cast<std::int32_t>(bits));
                }
            }
            p += length;
            ++lines;
        }
        line_ += lines;
        count += lines;
        if (lines != 0) {
            pos_ = p;
            if (count > most_values_) {
                return too_long(number, line_number);
            }
            continue;
        }
        if (!next_line(line)) {
            if (!problem_) {
                return fail(line_ + 1, "the file ends inside transaction " + std::to_string(number) +
                                           " opened at line " + std::to_string(line_number));
            }
            return false;
        }
        if (line == FOOTER) {
            return true;
        }
        std::optional<value> parsed;
        if constexpr (words) {
            if (const auto word = parse_word(line); word && word_fits(type_, *word)) {
                parsed = *word;
            }
        } else {
            parsed = parse_value(line);
        }
        if (parsed) {
            if constexpr (keep) {
                values.push_back(*parsed);  // a short last line, or a neighbour of one
            }
            if (++count > most_values_) {
                return too_long(number, line_number);
            }
            continue;
        }
        return fail_on_line(line, true, number, line_number);
    }
}

bool vector_reader::next(vector_transaction& out) {
    out.values.clear();
    if (type_ != element_type::int32 && !problem_) {
        problem_ = failure(failure_kind::system, name_ + ": holds " + std::string(type_name(type_)) +
                                                     " values, which this reading takes as int32");
    }
    std::uint64_t count = 0;
    return read_transaction<true>(out.number, out.line, out.values, count);
}

bool vector_reader::next_words(word_transaction& out) {
    out.words.clear();
    std::uint64_t count = 0;
    return read_transaction<true>(out.number, out.line, out.words, count);
}

bool vector_reader::next_outline(transaction_outline& out) {
    if (type_ != element_type::int32) {
        std::vector<std::uint64_t> none;
        return read_transaction<false>(out.number, out.line, none, out.values);
    }
    std::vector<std::int32_t> none;
    return read_transaction<false>(out.number, out.line, none, out.values);
}
