#include "recording/call_guard.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include "recording/failure.h"
#include "recording/vector_file.h"

namespace {

constexpr std::string_view JOURNAL_END = "end\n";

failure cannot_record(const std::string& what) {
    return failure(failure_kind::system, "cannot record: " + what);
}

std::string reason(int error) {
    return std::strerror(error);
}

std::size_t index_of(const std::vector<port>& ports, const port& p) {
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (ports[i].file_name == p.file_name) {
            return i;
        }
    }
    throw failure(failure_kind::system, "cannot record: no port has the file " + std::string(p.file_name));
}

const char* file_kind(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "not a regular file";
}

// The number of a header line (without its line feed) in the writer's form, or nothing.
std::optional<std::int32_t> header_number(std::string_view line) {
    if (!line.starts_with(HEADER_PREFIX)) {
        return std::nullopt;
    }
    std::int32_t number = 0;
    const char* const last = line.data() + line.size();
    const auto [end, error] = std::from_chars(line.data() + HEADER_PREFIX.size(), last, number);
    char rendered[MAX_HEADER_LINE];
    const std::size_t size = render_header_line(number, rendered);
    if (error != std::errc() || end != last || size != line.size() + 1 ||
        std::memcmp(rendered, line.data(), line.size()) != 0) {
        return std::nullopt;  // leading zeros, a plus sign, "-0": not what the writer writes
    }
    return number;
}

constexpr std::string_view FOOTER = FOOTER_LINE.substr(0, FOOTER_LINE.size() - 1);

// Whether line (without its line feed) is a value line in the writer's form.
bool is_value_line(std::string_view line) {
    if (!line.starts_with("0x") || (line.size() != 10 && line.size() != 18)) {
        return false;
    }
    std::uint64_t bits = 0;
    const char* const last = line.data() + line.size();
    const auto [end, error] = std::from_chars(line.data() + 2, last, bits, 16);
    char rendered[MAX_VALUE_LINE];
    const std::size_t size =
        render_value_line(static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)), rendered);
    return error == std::errc() && end == last && size == line.size() + 1 &&
           std::memcmp(rendered, line.data(), line.size()) == 0;
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// Whether part, the unfinished last line of a file, can be the start of a value line.
bool begins_value_line(std::string_view part) {
    if (part.size() <= 2) {
        return std::string_view("0x").starts_with(part);
    }
    const std::string_view digits = part.substr(2);
    if (!part.starts_with("0x") || digits.size() > 16 ||
        !std::all_of(digits.begin(), digits.end(), is_hex_digit)) {
        return false;
    }
    if (digits[0] <= '7') {
        return digits.size() <= 8;  // a value of 0 or more
    }
    // A negative value: eight f, then a pattern with its top bit set.
    const std::size_t fs = std::min<std::size_t>(digits.size(), 8);
    return digits.substr(0, fs).find_first_not_of('f') == std::string_view::npos &&
           (digits.size() <= 8 || digits[8] >= '8');
}

// Bytes read back from the end of a vector file at a time while looking for its last header line.
constexpr std::size_t TAIL_WINDOW = 32 * 1024;

// What the end of a non-empty vector file shows: whether its last line is the footer line and
// the number in the header line that opens its last transaction (nothing when there is none).
struct file_tail {
    bool ends_whole = false;
    std::optional<std::int32_t> last_number;
};

// Reads the tail of the file open as fd, length bytes long, back from its end a window at a time
// until the header line of its last transaction; returns 0 or the errno of a failed read.
int read_tail(int fd, std::uint64_t length, file_tail& out) {
    constexpr std::string_view MARK = "\n[[transaction]] ";
    std::string window;  // the bytes from offset low on that a header line there can reach
    std::uint64_t low = length;
    while (low > 0) {
        const std::uint64_t from = low > TAIL_WINDOW ? low - TAIL_WINDOW : 0;
        std::string block(static_cast<std::size_t>(low - from), '\0');
        const ssize_t got = pread(fd, block.data(), block.size(), static_cast<off_t>(from));
        if (got < 0) {
            return errno;
        }
        if (static_cast<std::size_t>(got) != block.size()) {
            return 0;  // cut shorter meanwhile: not a whole transaction
        }
        const bool first = low == length;
        window = block + window.substr(0, std::min(window.size(), MAX_HEADER_LINE + 1));
        low = from;
        if (first && !(out.ends_whole = window.ends_with(FOOTER_LINE))) {
            return 0;
        }
        std::size_t line = window.rfind(MARK);
        if (line != std::string::npos) {
            ++line;
        } else if (low == 0 && window.starts_with(HEADER_PREFIX)) {
            line = 0;
        } else {
            continue;
        }
        const std::size_t line_end = window.find('\n', line);
        out.last_number = header_number(std::string_view(window).substr(line, line_end - line));
        return 0;
    }
    return 0;
}

// The command, in backquotes, that shows what the recording under root holds.
std::string check_command(const std::string& root) {
    return "`vectors check " + root + "/" + std::string(INPUT_DIRECTORY_NAME) + " " + root + "/" +
           std::string(OUTPUT_DIRECTORY_NAME) + "`";
}

// A vector file as found before the first append: its length and the number of its last
// transaction, each empty when it does not exist or holds no transaction.
struct file_found {
    std::optional<std::uint64_t> length;
    std::optional<std::int32_t> last_number;
};

// What can be known of a vector file before the first append: it is a regular file that can be
// appended to and ends with a whole transaction, or it does not exist yet. The file is name in the
// directory open as directory_fd (path in messages); stat_error and info are what a stat of it gave.
file_found check_vector_file(int directory_fd, const char* name, int stat_error, const struct stat& info,
                             const std::string& path, const std::string& root) {
    if (stat_error != 0) {
        struct stat link {};
        if (stat_error == ENOENT && fstatat(directory_fd, name, &link, AT_SYMLINK_NOFOLLOW) != 0) {
            return {};  // created by the append
        }
        if (stat_error == ENOENT) {
            throw cannot_record(path + " is a symbolic link to nothing, not a vector file");
        }
        throw cannot_record(path + ": " + reason(stat_error));
    }
    if (!S_ISREG(info.st_mode)) {
        throw cannot_record(path + " is " + file_kind(info.st_mode) + ", not a vector file");
    }
    if (faccessat(directory_fd, name, W_OK, 0) != 0) {
        throw cannot_record(path + " is not writable: " + reason(errno));
    }
    const auto length = static_cast<std::uint64_t>(info.st_size);
    if (length == 0) {
        return {length, std::nullopt};
    }
    const int fd = openat(directory_fd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        throw cannot_record("cannot read the end of " + path + ": " + reason(errno));
    }
    file_tail tail;
    const int error = read_tail(fd, length, tail);
    close(fd);
    if (error != 0) {
        throw cannot_record("cannot read the end of " + path + ": " + reason(error));
    }
    if (!tail.ends_whole || !tail.last_number) {
        throw cannot_record(path + " does not end with a whole transaction (" +
                            (tail.ends_whole ? "no header line opens its last one"
                                             : "its last line is not " + std::string(FOOTER)) +
                            "), so nothing was appended; see " + check_command(root));
    }
    return {length, tail.last_number};
}

// Paths joined as "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    }
    return text;
}

// The files' paths grouped by the value found for each (values[i] for file i), in the order in
// which the values first appear.
template <typename T>
std::vector<std::pair<T, std::vector<std::string>>> grouped_paths(const std::vector<T>& values,
                                                                  const recording_directories& directories) {
    std::vector<std::pair<T, std::vector<std::string>>> groups;
    for (std::size_t i = 0; i < values.size(); ++i) {
        auto group =
            std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == values[i]; });
        if (group == groups.end()) {
            group = groups.insert(groups.end(), {values[i], {}});
        }
        group->second.push_back(directories.file_path(i));
    }
    return groups;
}

// Refuses files that do not end with the same call: the last transactions' numbers must agree,
// and a file that holds none stands beside others that hold none.
void check_same_last_call(const std::vector<std::optional<std::int32_t>>& last,
                          const recording_directories& directories) {
    const auto groups = grouped_paths(last, directories);
    if (groups.size() == 1) {
        return;
    }
    std::string found;
    for (const auto& [number, paths] : groups) {
        const bool one = paths.size() == 1;
        found +=
            (found.empty() ? "" : "; ") + listed(paths) +
            (number ? (one ? " ends" : " end") + std::string(" with transaction ") + std::to_string(*number)
                    : (one ? " holds" : " hold") + std::string(" no transaction"));
    }
    throw cannot_record("the vector files do not end with the same call (" + found +
                        "), so nothing was appended; see " + check_command(directories.root()));
}

constexpr std::string_view ABSENT = "absent";

// The journal's first line, around the call's number.
constexpr std::string_view JOURNAL_HEADER = "recording journal of call ";
constexpr std::string_view JOURNAL_HEADER_END = ": each file's length before it, device and inode\n";

// The journal's text: a header with the call's number, one line per file ("NAME LENGTH DEVICE
// INODE" or "NAME absent"), and an end line that tells a whole journal from one cut short.
std::string render_journal(const call_journal& journal) {
    std::string text;
    text.reserve(1024);
    text.append(JOURNAL_HEADER).append(std::to_string(journal.number)).append(JOURNAL_HEADER_END);
    for (std::size_t i = 0; i < journal.ports.size(); ++i) {
        text.append(journal.ports[i].file_name);
        if (const auto& length = journal.lengths[i]) {
            text.append(" " + std::to_string(*length) + " " + std::to_string(journal.identities[i].device) +
                        " " + std::to_string(journal.identities[i].inode));
        } else {
            text.append(" ").append(ABSENT);
        }
        text.append("\n");
    }
    return text.append(JOURNAL_END);
}

// Takes the decimal number that text starts with, up to the next space or its end.
template <typename T>
bool take_number(std::string_view& text, T& value) {
    const std::size_t end = std::min(text.find(' '), text.size());
    const auto [last, error] = std::from_chars(text.data(), text.data() + end, value);
    if (end == 0 || error != std::errc() || last != text.data() + end) {
        return false;
    }
    text.remove_prefix(std::min(end + 1, text.size()));
    return true;
}

// Takes the next line of text, which must be the line of the file `name` ("NAME REST"): REST, or
// nothing when no whole line is left or the line names another file.
std::optional<std::string_view> take_file_line(std::string_view& text, std::string_view name) {
    const std::size_t line_end = text.find('\n');
    if (line_end == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view line = text.substr(0, line_end);
    text.remove_prefix(line_end + 1);
    if (!line.starts_with(name) || line.size() <= name.size() + 1 || line[name.size()] != ' ') {
        return std::nullopt;
    }
    line.remove_prefix(name.size() + 1);
    return line;
}

// What a whole journal holds, or nothing when the text is not one.
std::optional<call_journal> parse_journal(std::string_view text, const std::vector<port>& ports) {
    call_journal journal(ports);
    const std::size_t header_end = text.find('\n');
    if (!text.starts_with(JOURNAL_HEADER) || header_end == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view header = text.substr(JOURNAL_HEADER.size(), header_end + 1 - JOURNAL_HEADER.size());
    const std::size_t number_end = header.find(':');
    const std::optional<std::int32_t> number =
        number_end == std::string_view::npos
            ? std::nullopt
            : header_number(std::string(HEADER_PREFIX) + std::string(header.substr(0, number_end)));
    if (!number || header.substr(number_end) != JOURNAL_HEADER_END) {
        return std::nullopt;
    }
    journal.number = *number;
    text.remove_prefix(header_end + 1);
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const std::optional<std::string_view> rest = take_file_line(text, ports[i].file_name);
        if (!rest) {
            return std::nullopt;
        }
        std::string_view line = *rest;
        if (line == ABSENT) {
            continue;
        }
        std::uint64_t length = 0;
        file_identity& identity = journal.identities[i];
        if (!take_number(line, length) || !take_number(line, identity.device) ||
            !take_number(line, identity.inode) || !line.empty()) {
            return std::nullopt;
        }
        journal.lengths[i] = length;
    }
    return text == JOURNAL_END ? std::optional(journal) : std::nullopt;
}

// The bytes of a vector file past the length that a journal gives, read line by line: how many
// whole transactions they hold, and whether they are all the start of one transaction.
class excess_reader {
public:
    // For the journal's call number and the port's count of values in a transaction.
    excess_reader(std::int32_t number, std::size_t count) : number_(number), count_(count) {}

    // Reads the next bytes.
    void feed(std::string_view bytes) {
        while (!bytes.empty() && !bad_) {
            const std::size_t line_end = bytes.find('\n');
            partial_.append(bytes.substr(0, line_end));
            if (partial_.size() > MAX_HEADER_LINE) {
                bad_ = true;  // longer than any line of a vector file
            } else if (line_end != std::string_view::npos) {
                take_line(partial_);
                partial_.clear();
            }
            bytes.remove_prefix(line_end == std::string_view::npos ? bytes.size() : line_end + 1);
        }
    }

    // Once every byte was read: what they hold that the unfinished call cannot have left, said
    // after the file's path, with where standing for their place; empty when they are, at most,
    // one transaction of the call, whole or cut short.
    std::string problem(const std::string& where) const {
        const std::string number = std::to_string(number_);
        if (whole_ >= 2) {
            return "holds " + std::to_string(whole_) + " whole transactions " + where;
        }
        if (first_number_ && *first_number_ != number_) {
            return "holds transaction " + std::to_string(*first_number_) + " " + where +
                   ", not the journal's transaction " + number;
        }
        if (whole_ == 1 && (bad_ || open_ || !partial_.empty())) {
            return "holds a whole transaction and more " + where;
        }
        if (whole_ == 1 ? first_values_ != count_ : values_ > count_) {
            return "holds a transaction of " + std::to_string(whole_ == 1 ? first_values_ : values_) +
                   " values " + where + ", not of " + std::to_string(count_);
        }
        bool fits = !bad_;
        if (fits && !partial_.empty()) {
            char header[MAX_HEADER_LINE];
            fits = !open_
                       ? std::string_view(header, render_header_line(number_, header)).starts_with(partial_)
                   : values_ < count_ ? begins_value_line(partial_)
                                      : FOOTER.starts_with(partial_);
        }
        if (!fits) {
            return first_number_ ? "holds lines " + where + " that are not transaction " + number +
                                       " in the vector format"
                                 : "holds something other than the start of a transaction " + where;
        }
        return {};
    }

    // True when the bytes read hold a whole transaction.
    bool whole() const { return whole_ > 0; }

private:
    void take_line(std::string_view line) {
        if (!open_) {
            const std::optional<std::int32_t> number = header_number(line);
            if (!number) {
                bad_ = true;
                return;
            }
            if (!first_number_) {
                first_number_ = number;
            }
            open_ = true;
            values_ = 0;
            return;
        }
        if (line == FOOTER) {
            if (++whole_ == 1) {
                first_values_ = values_;
            }
            open_ = false;
            values_ = 0;
        } else if (is_value_line(line)) {
            ++values_;
        } else {
            bad_ = true;
        }
    }

    std::int32_t number_;
    std::size_t count_;
    std::uint64_t whole_ = 0;                   // whole transactions read
    std::optional<std::int32_t> first_number_;  // the number of the first transaction
    std::uint64_t first_values_ = 0;            // the values of the first, once whole
    bool open_ = false;                         // inside a transaction
    std::uint64_t values_ = 0;                  // values of the open transaction so far
    bool bad_ = false;                          // a line that no vector file holds there
    std::string partial_;                       // the line read so far
};

// Closes a descriptor when it goes out of scope.
struct fd_closer {
    int fd;
    ~fd_closer() { close(fd); }
};

// What the journal's unfinished call has left in a file.
struct call_left {
    std::string problem;      // why it cannot be the call's, said after the path; empty when it can
    bool whole = false;       // the call's transaction is there whole
    bool other_file = false;  // the problem is that the file is not the one the journal names
};

// What the journal's unfinished call has left in the file of port i, at path.
call_left unfinished_call_left(const std::string& path, std::size_t i, const call_journal& journal) {
    const std::optional<std::uint64_t>& length = journal.lengths[i];
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT) {
        return {length ? "is missing, though the journal gives it " + std::to_string(*length) + " bytes"
                       : ""};
    }
    if (fd < 0) {
        throw cannot_record("cannot read " + path + ": " + reason(errno));
    }
    const fd_closer closed{fd};
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        throw cannot_record("cannot read " + path + ": " + reason(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        return {"is " + std::string(file_kind(info.st_mode)) + ", not a vector file"};
    }
    const file_identity& identity = journal.identities[i];
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (length && (identity.device != info.st_dev || identity.inode != info.st_ino)) {
        return {"is not the file that the journal names (device " + std::to_string(info.st_dev) + ", inode " +
                std::to_string(info.st_ino) + ", where the journal has device " +
                std::to_string(identity.device) + ", inode " + std::to_string(identity.inode) + ")",
                false, true};
    }
    const std::uint64_t from = length.value_or(0);
    if (size < from) {
        return {"holds " + std::to_string(size) + " bytes, fewer than the journal's length of " +
                std::to_string(from)};
    }
    const auto read_at = [&](char* out, std::size_t count, std::uint64_t offset) {
        const ssize_t got = pread(fd, out, count, static_cast<off_t>(offset));
        if (got < 0) {
            throw cannot_record("cannot read " + path + ": " + reason(errno));
        }
        return static_cast<std::size_t>(got);
    };
    char block[64 * 1024];
    const auto ends_transaction = [&] {
        return from >= FOOTER_LINE.size() &&
               read_at(block, FOOTER_LINE.size(), from - FOOTER_LINE.size()) == FOOTER_LINE.size() &&
               std::string_view(block, FOOTER_LINE.size()) == FOOTER_LINE;
    };
    if (from > 0 && !ends_transaction()) {
        return {"does not end a transaction at the journal's length of " + std::to_string(from) + " bytes"};
    }
    excess_reader excess(journal.number, journal.ports[i].value_count);
    for (std::uint64_t at = from; at < size;) {
        const std::size_t got =
            read_at(block, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof block, size - at)), at);
        if (got == 0) {
            break;
        }
        excess.feed(std::string_view(block, got));
        at += got;
    }
    return {excess.problem(length ? "past the journal's length" : "where the journal has no file"),
            excess.whole()};
}

// Brings every vector file back to its length before the call (removing one that did not exist);
// returns what it changed. Throws a system failure naming the file that it cannot restore.
std::vector<std::string> restore(const std::string& root, const call_journal& journal) {
    const vector_lengths& before = journal.lengths;
    std::vector<std::string> changes;
    for (std::size_t i = 0; i < journal.ports.size(); ++i) {
        const std::string path = port_file_under(root, journal.ports[i]);
        struct stat info {};
        const bool exists = stat(path.c_str(), &info) == 0;
        if (!exists && errno != ENOENT) {
            throw system_failure("cannot roll back", path, errno);
        }
        if (!before[i]) {
            if (exists) {
                if (unlink(path.c_str()) != 0) {
                    throw system_failure("cannot roll back", path, errno);
                }
                changes.push_back(path + " removed");
            }
            continue;
        }
        const std::uint64_t length = *before[i];
        const std::uint64_t now = exists ? static_cast<std::uint64_t>(info.st_size) : 0;
        if (!exists || now < length) {
            throw failure(failure_kind::system, "cannot roll back " + path + ": it holds " +
                                                    std::to_string(now) + " bytes, fewer than the " +
                                                    std::to_string(length) + " it held before the call");
        }
        if (now == length) {
            continue;
        }
        if (truncate(path.c_str(), static_cast<off_t>(length)) != 0) {
            throw system_failure("cannot roll back", path, errno);
        }
        changes.push_back(path + " cut from " + std::to_string(now) + " to " + std::to_string(length) +
                          " bytes");
    }
    return changes;
}

// The whole journal file, or nothing when there is none.
std::optional<std::string> read_journal(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throw cannot_record("cannot read the journal " + path + ": " + reason(errno));
    }
    std::string text;
    char buffer[1024];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof buffer)) > 0 && text.size() < 64 * 1024) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    const int error = errno;
    close(fd);
    if (got < 0) {
        throw cannot_record("cannot read the journal " + path + ": " + reason(error));
    }
    return text;
}

void remove_journal(const std::string& path) {
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        throw system_failure("cannot remove the journal", path, errno);
    }
}

// Whether a whole journal's first file line names the first of ports: the journal of their kernel.
bool names_files_of(std::string_view text, const std::vector<port>& ports) {
    const std::size_t header_end = text.find('\n');
    return header_end != std::string_view::npos && !ports.empty() &&
           text.substr(header_end + 1).starts_with(ports.front().file_name + " ");
}

// Applies the journal of a call that did not finish, if there is one. A shared journal (of the
// name that every kernel's recorder once used) is applied only when it names the kernel's files.
std::string recover(const std::string& root, const std::string& journal, const std::vector<port>& ports,
                    bool shared) {
    const std::optional<std::string> text = read_journal(journal);
    if (!text) {
        return {};
    }
    // A journal is complete before the first append of its call: one cut short means that its
    // call appended nothing.
    if (!std::string_view(*text).ends_with(JOURNAL_END)) {
        remove_journal(journal);
        return {};
    }
    if (shared && !names_files_of(*text, ports)) {
        return {};  // another kernel's, for its own recorder to restore
    }
    const std::optional<call_journal> before = parse_journal(*text, ports);
    if (!before) {
        throw failure(failure_kind::malformed,
                      "cannot record: " + journal + " is not a journal that this recorder writes; move it " +
                          "away once `vectors check` has shown what the vector files hold");
    }
    // Every file is checked before any is cut: a journal that belongs to other files, or to an
    // earlier state of these, cuts nothing.
    bool whole = true;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const std::string path = port_file_under(root, ports[i]);
        const call_left left = unfinished_call_left(path, i, *before);
        // Files that the journal does not name (copied or restored since, or the journal from
        // another recording) may still hold its call cut short: only the check can tell.
        if (left.other_file) {
            throw failure(failure_kind::malformed,
                          "cannot record: " + path + " " + left.problem +
                              ": the journal is of other files (the recording copied or restored since, or "
                              "the journal from another), so its call cannot be told here; remove " +
                              journal + " if the recording is right (" + check_command(root) + " shows it)");
        }
        if (!left.problem.empty()) {
            throw failure(failure_kind::malformed, "cannot record: " + path + " " + left.problem +
                                                       ": not an unfinished call; remove " + journal +
                                                       " if the recording is right");
        }
        whole = whole && left.whole;
    }
    // A call that appended all its transactions and was ended before it removed its journal is
    // whole: it stays.
    if (whole) {
        remove_journal(journal);
        return {};
    }
    std::vector<std::string> changes;
    try {
        changes = restore(root, *before);
        remove_journal(journal);
    } catch (const failure& f) {
        throw failure(f.kind(), "cannot record: cannot finish rolling back the unfinished call of " +
                                    journal + ": " + f.what());
    }
    if (changes.empty()) {
        return {};
    }
    std::string line = "rolled back a call that did not finish:";
    for (std::size_t i = 0; i < changes.size(); ++i) {
        line += (i == 0 ? " " : ", ") + changes[i];
    }
    return line;
}

// Creates the journal of that name, empty, in the INPUT_VECTORS directory open as directory_fd,
// and returns its descriptor; errno is EEXIST when a journal is already there.
int create_journal(int directory_fd, const std::string& name) {
    return openat(directory_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
}

// The record of counts' first line, around the kernel's name.
constexpr std::string_view COUNTS_HEADER = "recording counts of ";
constexpr std::string_view COUNTS_HEADER_END =
    ": each file's length, device, inode, status change time and transactions after the last whole "
    "call\n";

// The record's text: a header with the kernel's name, one line per file ("NAME LENGTH DEVICE INODE
// SECONDS NANOSECONDS COUNT" or "NAME absent"), and the end line.
std::string render_counts(std::string_view kernel, const std::vector<port>& ports,
                          const std::vector<counted_file>& files) {
    std::string text;
    text.reserve(1024);
    text.append(COUNTS_HEADER).append(kernel).append(COUNTS_HEADER_END);
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const counted_file& f = files[i];
        text.append(ports[i].file_name);
        if (f.length) {
            for (const std::uint64_t n : {*f.length, f.identity.device, f.identity.inode,
                                          static_cast<std::uint64_t>(f.changed_seconds),
                                          static_cast<std::uint64_t>(f.changed_nanoseconds), f.count}) {
                text.append(" ").append(std::to_string(n));
            }
        } else {
            text.append(" ").append(ABSENT);
        }
        text.append("\n");
    }
    return text.append(JOURNAL_END);
}

// What a whole record of the kernel's counts holds, or nothing when text is not one.
std::optional<std::vector<counted_file>> parse_counts(std::string_view text, std::string_view kernel,
                                                      const std::vector<port>& ports) {
    std::string header(COUNTS_HEADER);
    header.append(kernel).append(COUNTS_HEADER_END);
    if (!text.starts_with(header)) {
        return std::nullopt;
    }
    text.remove_prefix(header.size());
    std::vector<counted_file> files(ports.size());
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const std::optional<std::string_view> rest = take_file_line(text, ports[i].file_name);
        if (!rest) {
            return std::nullopt;
        }
        std::string_view line = *rest;
        if (line == ABSENT) {
            continue;
        }
        counted_file& f = files[i];
        std::uint64_t length = 0;
        if (!take_number(line, length) || !take_number(line, f.identity.device) ||
            !take_number(line, f.identity.inode) || !take_number(line, f.changed_seconds) ||
            !take_number(line, f.changed_nanoseconds) || !take_number(line, f.count) || !line.empty()) {
            return std::nullopt;
        }
        f.length = length;
    }
    return text == JOURNAL_END ? std::optional(files) : std::nullopt;
}

// The file's entry in a record of counts as it stands now (info, a stat of it), its count aside.
counted_file as_found(const struct stat& info) {
    counted_file f;
    f.length = static_cast<std::uint64_t>(info.st_size);
    f.identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    f.changed_seconds = info.st_ctim.tv_sec;
    f.changed_nanoseconds = info.st_ctim.tv_nsec;
    return f;
}

// Whether a record's entry describes the file as it stands (found, as as_found gives it).
bool same_state(const counted_file& recorded, const counted_file& found) {
    return recorded.length == found.length && recorded.identity.device == found.identity.device &&
           recorded.identity.inode == found.identity.inode &&
           recorded.changed_seconds == found.changed_seconds &&
           recorded.changed_nanoseconds == found.changed_nanoseconds;
}

// The kernel's record of counts in the INPUT_VECTORS directory open as directory_fd, or nothing
// when there is none that can be read whole (the files are counted then).
std::optional<std::vector<counted_file>> read_counts(int directory_fd, const std::string& name,
                                                     std::string_view kernel,
                                                     const std::vector<port>& ports) {
    const int fd = openat(directory_fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof buffer)) > 0 && text.size() < 64 * 1024) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return got < 0 ? std::nullopt : parse_counts(text, kernel, ports);
}

// Writes the record of counts as text into the INPUT_VECTORS directory open as directory_fd; a
// record that cannot be written whole is removed, so that no record stands for a wrong one. It is
// written over the last one, not truncated first: ext4 flushes a file cut to nothing and written
// again when it is closed. A record cut short or mixed with the last one fails to parse or to
// match a file, and the file is counted.
void write_counts(int directory_fd, const std::string& name, const std::string& text) {
    const int fd =
        openat(directory_fd, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    bool written = fd >= 0;
    if (written) {
        const auto size = static_cast<off_t>(text.size());
        written = pwrite(fd, text.data(), text.size(), 0) == size;
        struct stat info {};
        if (written && fstat(fd, &info) == 0 && info.st_size > size) {
            written = ftruncate(fd, size) == 0;
        }
        written = close(fd) == 0 && written;
    }
    if (!written) {
        (void)unlinkat(directory_fd, name.c_str(), 0);
    }
}

// The transactions of the file name in the directory open as directory_fd (at path): its lines
// that are the footer line.
std::uint64_t count_transactions(int directory_fd, const char* name, const std::string& path) {
    const int fd = openat(directory_fd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        throw cannot_record("cannot count the transactions of " + path + ": " + reason(errno));
    }
    const fd_closer closed{fd};
    std::uint64_t count = 0;
    std::string carry = "\n";  // the bytes before the block that a footer line there begins with
    char block[64 * 1024];
    for (off_t at = 0;;) {
        const ssize_t got = pread(fd, block, sizeof block, at);
        if (got < 0) {
            throw cannot_record("cannot count the transactions of " + path + ": " + reason(errno));
        }
        if (got == 0) {
            return count;
        }
        at += got;
        const std::string text = carry + std::string(block, static_cast<std::size_t>(got));
        constexpr std::string_view MARK = "\n[[/transaction]]\n";
        for (std::size_t pos = text.find(MARK); pos != std::string::npos; pos = text.find(MARK, pos + 1)) {
            ++count;
        }
        carry = text.substr(text.size() - std::min(text.size(), MARK.size() - 1));
    }
}

// Refuses files that hold different numbers of transactions: a call cut short whose journal is
// gone has left its transaction in the first files only.
void check_same_count(const std::vector<std::uint64_t>& counts, const recording_directories& directories) {
    const auto groups = grouped_paths(counts, directories);
    if (groups.size() == 1) {
        return;
    }
    std::string found;
    for (const auto& [count, paths] : groups) {
        found += (found.empty() ? "" : "; ") + listed(paths) + (paths.size() == 1 ? " holds " : " hold ") +
                 std::to_string(count) + (count == 1 ? " transaction" : " transactions");
    }
    // A call cut short leaves one transaction more in the first files of the append order only;
    // cutting those back restores whole calls. Any other pattern is no cut call, and no cut mends it.
    std::size_t first_files = 0;
    while (first_files < counts.size() && counts[first_files] == counts.front()) {
        ++first_files;
    }
    const bool cut_call = std::all_of(counts.begin() + static_cast<std::ptrdiff_t>(first_files), counts.end(),
                                      [&](std::uint64_t c) { return c + 1 == counts.front(); });
    if (!cut_call) {
        throw cannot_record("the vector files do not hold the same number of calls (" + found +
                            "), so nothing was appended: not what a call cut short leaves (one transaction "
                            "more in the first files only), so the files were edited or mixed from "
                            "different recordings, and cutting them to one count would pair transactions of "
                            "different calls; record afresh (" +
                            check_command(directories.root()) + " shows each)");
    }
    throw cannot_record("the vector files do not hold the same number of calls (" + found +
                        "), so nothing was appended: a call cut short leaves its transactions in the "
                        "first files only; cut the files that hold more back to the others' count (" +
                        check_command(directories.root()) + " shows each)");
}

// Writes the text into the journal open as fd and closes it; removes the journal when that fails.
void finish_journal(int fd, const std::string& path, const char* text, std::size_t size) {
    const ssize_t put = write(fd, text, size);
    int error = put < 0 ? errno : static_cast<std::size_t>(put) == size ? 0 : EIO;
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        (void)unlink(path.c_str());
        throw cannot_record("cannot write the journal " + path + ": " + reason(error));
    }
}

// The fork count, for a child to open the directories afresh: the lock belongs to a descriptor
// and a child shares its parent's.
unsigned forks = 0;

void count_fork() {
    ++forks;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool same_access(const struct stat& a, const struct stat& b) {
    return a.st_mode == b.st_mode && a.st_uid == b.st_uid && a.st_gid == b.st_gid;
}

constexpr std::string_view LAYOUT_HINT =
    " (start the test bench from a directory whose parent holds INPUT_VECTORS and C_OUT)";

}  // namespace

recording_directories::recording_directories(std::string root, std::string_view kernel,
                                             std::vector<port> ports)
    : root_(std::move(root)),
      kernel_(kernel),
      ports_(std::move(ports)),
      journal_name_(::journal_name(kernel)),
      counts_name_(::counts_name(kernel)),
      file_paths_(ports_.size()),
      files_(ports_.size()) {
    static const bool counting_forks = pthread_atfork(nullptr, nullptr, count_fork) == 0;
    (void)counting_forks;
    directories_[0].path = root_ + "/" + std::string(INPUT_DIRECTORY_NAME);
    directories_[1].path = root_ + "/" + std::string(OUTPUT_DIRECTORY_NAME);
    journal_path_ = directories_[0].path + "/" + journal_name_;
    for (std::size_t i = 0; i < ports_.size(); ++i) {
        file_paths_[i] = port_file_under(root_, ports_[i]);
    }
}

recording_directories::~recording_directories() {
    for (const directory& d : directories_) {
        if (d.fd >= 0) {
            close(d.fd);
        }
    }
}

void recording_directories::check() {
    for (directory& d : directories_) {
        struct stat info {};
        if (stat(d.path.c_str(), &info) != 0) {
            throw cannot_record("directory " + d.path + " is missing: " + reason(errno) +
                                std::string(LAYOUT_HINT));
        }
        // An open descriptor keeps its directory's inode number from being reused, so the same
        // number means the same directory.
        if (d.fd >= 0 && d.forks == forks && same_file(info, d.opened) && same_access(info, d.opened)) {
            continue;
        }
        if (!S_ISDIR(info.st_mode)) {
            throw cannot_record(d.path + " is not a directory" + std::string(LAYOUT_HINT));
        }
        if (access(d.path.c_str(), W_OK | X_OK) != 0) {
            throw cannot_record("directory " + d.path + " is not writable: " + reason(errno));
        }
        forget();
        if (d.fd >= 0) {
            close(d.fd);  // a child's copy of its parent's descriptor leaves the parent's lock alone
        }
        d.fd = open(d.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (d.fd < 0) {
            throw cannot_record("cannot open " + d.path + ": " + reason(errno));
        }
        d.forks = forks;
        if (fstat(d.fd, &d.opened) != 0 || !same_file(info, d.opened)) {
            close(d.fd);
            d.fd = -1;
            throw cannot_record("directory " + d.path + " changed while it was checked");
        }
    }
}

int recording_directories::directory_fd(std::size_t i) const {
    return directories_[ports_[i].side == file_side::input ? 0 : 1].fd;
}

void recording_directories::remember(std::size_t i, const struct stat& info, std::uint64_t length,
                                     std::int32_t number, std::uint64_t count) {
    files_[i] = {true,        info.st_dev, info.st_ino, info.st_mode, info.st_uid,
                 info.st_gid, length,      number,      count};
}

bool recording_directories::unchanged(std::size_t i, const struct stat& info) const {
    const file_state& f = files_[i];
    return f.known && f.device == info.st_dev && f.inode == info.st_ino && f.mode == info.st_mode &&
           f.owner == info.st_uid && f.group == info.st_gid &&
           f.length == static_cast<std::uint64_t>(info.st_size);
}

void recording_directories::forget() {
    files_.assign(files_.size(), file_state{});
}

directory_lock::directory_lock(int fd, const std::string& path) : fd_(fd) {
    while (flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            throw cannot_record("cannot lock " + path + ": " + reason(errno));
        }
    }
}

directory_lock::~directory_lock() {
    (void)flock(fd_, LOCK_UN);
}

held_signals::held_signals() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : {SIGHUP, SIGINT, SIGTERM, SIGXFSZ}) {
        sigaddset(&held, signal);
    }
    pthread_sigmask(SIG_BLOCK, &held, &previous_mask_);
}

held_signals::~held_signals() {
    // Every write under the hold (the journal's, an append's, the record of counts') fails with
    // EFBIG past the limit and is reported or rolled back as such: its signal is not a second word.
    if (sigismember(&previous_mask_, SIGXFSZ) == 0) {
        sigset_t xfsz;
        sigemptyset(&xfsz);
        sigaddset(&xfsz, SIGXFSZ);
        const struct timespec no_wait {};
        while (sigtimedwait(&xfsz, nullptr, &no_wait) == SIGXFSZ) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

namespace {

recording_directories& checked(recording_directories& directories) {
    directories.check();
    return directories;
}

}  // namespace

call_guard::call_guard(recording_directories& directories, std::int32_t number)
    : directories_(checked(directories)),
      lock_(directories.input_fd(), directories.input_path()),
      before_(directories.ports()),
      after_(directories.ports().size()) {
    const std::string& journal = directories_.journal_path();
    const int input_fd = directories_.input_fd();
    struct stat shared {};
    if (fstatat(input_fd, SHARED_JOURNAL_NAME.data(), &shared, AT_SYMLINK_NOFOLLOW) == 0) {
        directories_.forget();
        rolled_back_ =
            recover(directories_.root(), directories_.input_path() + "/" + std::string(SHARED_JOURNAL_NAME),
                    directories_.ports(), true);
    }
    int fd = create_journal(input_fd, directories_.journal_name());
    if (fd < 0 && errno == EEXIST) {
        directories_.forget();
        const std::string restored = recover(directories_.root(), journal, directories_.ports(), false);
        if (!restored.empty()) {
            rolled_back_ = restored;
        }
        fd = create_journal(input_fd, directories_.journal_name());
    }
    if (fd < 0) {
        throw cannot_record("cannot write the journal " + journal + ": " + reason(errno));
    }
    before_.number = number;
    // The journal stays empty until the checks are done: one cut short stands for a call that
    // appended nothing.
    try {
        const std::size_t files = directories_.ports().size();
        std::vector<std::optional<std::int32_t>> last(files);
        std::vector<std::optional<std::uint64_t>> counts(files);
        std::vector<struct stat> found(files);
        for (std::size_t i = 0; i < files; ++i) {
            const int directory_fd = directories_.directory_fd(i);
            const char* const name = directories_.ports()[i].file_name.c_str();
            struct stat& info = found[i];
            const int error = fstatat(directory_fd, name, &info, 0) == 0 ? 0 : errno;
            if (error == 0 && directories_.unchanged(i, info)) {
                before_.lengths[i] = static_cast<std::uint64_t>(info.st_size);  // as this process left it
                last[i] = directories_.last_number(i);
                counts[i] = directories_.last_count(i);
            } else {
                const file_found file = check_vector_file(directory_fd, name, error, info,
                                                          directories_.file_path(i), directories_.root());
                before_.lengths[i] = file.length;
                last[i] = file.last_number;
                if (before_.lengths[i].value_or(0) == 0) {
                    counts[i] = 0;
                }
            }
            if (before_.lengths[i]) {
                before_.identities[i] = {static_cast<std::uint64_t>(info.st_dev),
                                         static_cast<std::uint64_t>(info.st_ino)};
            }
        }
        check_same_last_call(last, directories_);
        // The files this process did not leave as they are: from the record, or counted.
        std::optional<std::vector<counted_file>> record;
        bool record_read = false;
        std::vector<std::uint64_t> count(files);
        for (std::size_t i = 0; i < files; ++i) {
            if (!counts[i]) {
                if (!record_read) {
                    record = read_counts(input_fd, directories_.counts_name(), directories_.kernel(),
                                         directories_.ports());
                    record_read = true;
                }
                const counted_file now = as_found(found[i]);
                if (record && same_state((*record)[i], now)) {
                    counts[i] = (*record)[i].count;
                } else {
                    counts[i] = count_transactions(directories_.directory_fd(i),
                                                   directories_.ports()[i].file_name.c_str(),
                                                   directories_.file_path(i));
                }
            }
            count[i] = *counts[i];
        }
        check_same_count(count, directories_);
        count_ = count.empty() ? 0 : count.front();
    } catch (...) {
        close(fd);
        (void)unlinkat(input_fd, directories_.journal_name().c_str(), 0);
        throw;
    }
    const std::string text = render_journal(before_);
    finish_journal(fd, journal, text.data(), text.size());
    open_ = true;
}

call_guard::~call_guard() {
    if (open_) {
        try {
            roll_back();
        } catch (const failure&) {
            // The journal stays: the next recorder restores the lengths.
        }
    }
}

void call_guard::roll_back() {
    open_ = false;
    directories_.forget();
    (void)restore(directories_.root(), before_);
    remove_journal(directories_.journal_path());
}

void call_guard::fail(const std::string& message) {
    try {
        roll_back();
    } catch (const failure& f) {
        throw failure(failure_kind::system, message + "; " + f.what() + " (" + directories_.journal_path() +
                                                " keeps the lengths before the call, for the next "
                                                "recorder to restore)");
    }
    throw failure(failure_kind::system, message);
}

void call_guard::append(const port& p, port_view values) {
    const std::size_t i = index_of(directories_.ports(), p);
    const std::string& path = directories_.file_path(i);
    if (values.type != p.type) {
        fail("cannot append to " + path + ": values of type " + std::string(type_name(values.type)) +
             " for a port of type " + std::string(type_name(p.type)));
    }
    const auto cannot_append = [&](int error) { return "cannot append to " + path + ": " + reason(error); };
    const int fd = openat(directories_.directory_fd(i), p.file_name.data(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) {
        fail(cannot_append(errno));
    }
    const std::uint64_t before = before_.lengths[i].value_or(0);
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) != before) {
        close(fd);
        fail("cannot append to " + path +
             ": it changed since the check (a writer that does not take the recording's lock?)");
    }
    std::uint64_t written = 0;
    int error = 0;
    if (values.type == element_type::int32) {
        error = write_transaction(fd, before_.number, values.int32s(), &written);
    } else {
        std::vector<std::uint64_t> words(values.size);
        for (std::size_t k = 0; k < words.size(); ++k) {
            words[k] = values.word(k);
        }
        error = write_word_transaction(fd, before_.number, words, &written);
    }
    struct stat now {};
    if (error == 0 && fstat(fd, &now) != 0) {
        error = errno;
    }
    if (close(fd) != 0 && error == 0) {
        error = errno != 0 ? errno : EIO;
    }
    if (error != 0) {
        fail(cannot_append(error));
    }
    directories_.remember(i, info, before + written, before_.number, count_ + 1);
    after_[i] = as_found(now);
    after_[i].length = before + written;
    after_[i].count = count_ + 1;
}

void call_guard::commit() {
    const int input_fd = directories_.input_fd();
    if (std::all_of(after_.begin(), after_.end(),
                    [](const counted_file& f) { return f.length.has_value(); })) {
        write_counts(input_fd, directories_.counts_name(),
                     render_counts(directories_.kernel(), directories_.ports(), after_));
    } else {
        (void)unlinkat(input_fd, directories_.counts_name().c_str(), 0);
    }
    if (unlinkat(input_fd, directories_.journal_name().c_str(), 0) != 0) {
        fail(system_failure("cannot remove the journal", directories_.journal_path(), errno).what());
    }
    open_ = false;
}
