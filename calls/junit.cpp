/*
 * Writes test outcomes as a JUnit XML report and escapes arbitrary bytes for XML and for a
 * terminal. The opening tag of the suite carries totals known only at the end, so the cases go to
 * a scratch file first, and finish() writes the head, copies the cases after it and commits the
 * report. Passed and skipped cases take one call; a failure or error takes open_case, any number
 * of add_details, then close_case, with no other case between them. Both escaping functions share
 * the same UTF-8 check and the same \xNN form for bytes they cannot show.
 */
#include "calls/junit.h"

#include <cerrno>
#include <cstdio>

#include "recording/failure.h"

namespace {

// The length of the well-formed UTF-8 sequence at the start of text that encodes a character XML
// 1.0 allows beyond ASCII, or 0.
std::size_t utf8_character(std::string_view text) {
    // Compares bytes as unsigned, since char may be signed. The text must not be empty, because
    // byte(0) is read at once.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
    // Leads 0xc0 and 0xc1 are left out because they could only spell ASCII in an overlong form;
    // the raised lower bounds after 0xe0 and 0xf0 refuse overlong forms in the same way.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;  // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // The length is tested first, so a sequence cut off at the end of the text gives 0 without a
    // read past it.
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xbf) {
            return 0;
        }
    }
    // U+FFFE and U+FFFF are not XML characters.
    if (lead == 0xef && byte(1) == 0xbf && byte(2) >= 0xbe) {
        return 0;
    }
    // For the bytes e2 82 ac (the euro sign) this is 3.
    return length;
}

// The attribute " time=\"S\"" of a time in seconds.
std::string time_attribute(double seconds) {
    char time[32];
    std::snprintf(time, sizeof time, " time=\"%.6f\"", seconds);
    return time;
}

void append_byte_escape(std::string& out, unsigned char c) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += "\\x";
    out += HEX[c >> 4];
    out += HEX[c & 0xf];
}

}  // namespace

// Appends to out without clearing it, so callers can build an element piece by piece.
void append_xml_text(std::string& out, std::string_view text, bool attribute) {
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            if (const std::size_t length = utf8_character(text.substr(i))) {
                out.append(text.substr(i, length));
                i += length;
            } else {
                // Consumes a single byte, so a good character right after a bad one survives: c3
                // 28 becomes \xc3 followed by an opening parenthesis.
                append_byte_escape(out, u);
                ++i;
            }
            continue;
        }
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            // Doubled so that a backslash in the text cannot be taken for an escape: the four
            // characters \x1b come out as \\x1b, the single byte 0x1b as \x1b.
            case '\\':
                out += "\\\\";
                break;
            // XML parsers turn a raw tab or line feed in an attribute value into a space; a
            // character reference keeps it.
            case '\t':
                out += attribute ? "&#9;" : "\t";
                break;
            case '\n':
                out += attribute ? "&#10;" : "\n";
                break;
            default:
                // XML 1.0 has no way to write most control characters, even as references, hence
                // the byte escape. A carriage return ends up here too, as \x0d.
                if (u < 0x20 || u == 0x7f) {
                    append_byte_escape(out, u);
                } else {
                    out += c;
                }
        }
        ++i;
    }
}

// Text without control characters or malformed UTF-8 is returned as it is, single backslashes
// included. Otherwise the whole text is escaped and its backslashes doubled: a\b stays a\b, but
// followed by the byte 0x1b it becomes a\\b\x1b. Tabs and line feeds count as control characters
// here, which keeps the result on one line.
std::string terminal_text(std::string_view text) {
    const auto plain = [&] {
        for (std::size_t i = 0; i < text.size();) {
            const auto u = static_cast<unsigned char>(text[i]);
            if (u < 0x20 || u == 0x7f) return false;
            const std::size_t length = u < 0x80 ? 1 : utf8_character(text.substr(i));
            if (length == 0) return false;
            i += length;
        }
        return true;
    };
    if (plain()) {
        return std::string(text);
    }
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto u = static_cast<unsigned char>(text[i]);
        const std::size_t length = u < 0x80 ? 1 : utf8_character(text.substr(i));
        if (u == '\\') {
            out += "\\\\";
        } else if (length == 0 || u < 0x20 || u == 0x7f) {
            append_byte_escape(out, u);
        } else {
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        ++i;
    }
    return out;
}

junit_report::junit_report(std::string path, std::string suite, const std::string& classname)
    : report_(std::move(path)), cases_(scratch_file(), &std::fclose), suite_(std::move(suite)) {
    // The class name is the same for all cases, so it is escaped once and start_case copies the
    // result.
    case_start_ = "  <testcase classname=\"";
    append_xml_text(case_start_, classname, true);
    case_start_ += "\" name=\"";
}

junit_report::~junit_report() = default;

void junit_report::put(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), cases_.get()) != text.size()) {
        // The error names the report, the path the caller knows, rather than the scratch file. EIO
        // stands in when the failed write left errno at 0.
        throw system_failure("cannot write", report_.path(), errno != 0 ? errno : EIO);
    }
}

// Starts the element afresh in scratch_ and writes nothing itself: the caller adds the rest and
// calls put. With children true, the caller must also close the testcase element.
void junit_report::start_case(std::string_view name, const junit_case_facts& facts, bool children) {
    ++tests_;
    scratch_ = case_start_;
    append_xml_text(scratch_, name, true);
    scratch_ += '"';
    if (facts.seconds) {
        scratch_ += time_attribute(*facts.seconds);
        // Stays empty until a case brings a time, so a report without times gets no total instead
        // of a zero.
        seconds_ = seconds_.value_or(0) + *facts.seconds;
    }
    scratch_ += children || !facts.figures.empty() ? ">\n" : "/>\n";
}

// Gives one name=value line per figure, or an empty string when there are none, so callers can
// append the result unconditionally.
std::string junit_report::figures_of(const junit_case_facts& facts) {
    if (facts.figures.empty()) {
        return "";
    }
    std::string out = "    <system-out>";
    for (const auto& [figure, value] : facts.figures) {
        append_xml_text(out, figure + "=" + value + "\n", false);
    }
    return out + "</system-out>\n";
}

void junit_report::add_passed(std::string_view name, const junit_case_facts& facts) {
    start_case(name, facts, false);
    // The same condition by which start_case left the element open; if the two differed, the
    // closing tag would be missing or left over.
    if (!facts.figures.empty()) {
        scratch_ += figures_of(facts) + "  </testcase>\n";
    }
    put(scratch_);
}

void junit_report::add_skipped(std::string_view name, std::string_view message,
                               const junit_case_facts& facts) {
    ++skipped_;
    start_case(name, facts, true);
    scratch_ += "    <skipped message=\"";
    append_xml_text(scratch_, message, true);
    scratch_ += "\"/>\n" + figures_of(facts) + "  </testcase>\n";
    put(scratch_);
}

void junit_report::open_case(std::string_view name, bool error, std::string_view message,
                             const junit_case_facts& facts) {
    ++(error ? errors_ : failures_);
    error_case_ = error;
    // close_case receives no facts, so the figures are rendered now and kept until the failure or
    // error element has been closed.
    open_figures_ = figures_of(facts);
    start_case(name, facts, true);
    scratch_ += "    <";
    scratch_ += error ? "error" : "failure";
    scratch_ += " message=\"";
    append_xml_text(scratch_, message, true);
    scratch_ += "\">";
    put(scratch_);
}

// Each piece is escaped on its own, so a UTF-8 character split between two calls would come out as
// byte escapes.
void junit_report::add_details(std::string_view text) {
    scratch_.clear();
    append_xml_text(scratch_, text, false);
    put(scratch_);
}

void junit_report::close_case() {
    put((error_case_ ? "</error>\n" : "</failure>\n") + open_figures_ + "  </testcase>\n");
}

void junit_report::finish() {
    std::FILE* cases = cases_.get();
    // Flushing brings out write errors still hidden in the buffer before any of the report is
    // written.
    if (std::fflush(cases) != 0 || std::ferror(cases) != 0) {
        throw system_failure("cannot write", report_.path(), errno != 0 ? errno : EIO);
    }
    std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n<testsuite name=\"";
    append_xml_text(head, suite_, true);
    head += "\" tests=\"" + std::to_string(tests_) + "\" failures=\"" + std::to_string(failures_) +
            "\" errors=\"" + std::to_string(errors_) + '"';
    if (skipped_ != 0) {
        head += " skipped=\"" + std::to_string(skipped_) + '"';
    }
    if (seconds_) {
        head += time_attribute(*seconds_);
    }
    report_.write(head + ">\n");
    // The cases were just written, so the position is at their end; without going back, the copy
    // would find nothing.
    std::rewind(cases);
    char block[64 * 1024];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, cases)) != 0;) {
        report_.write(std::string_view(block, got));
    }
    // fread returns 0 both at the end and on an error, and a partly copied report must not be
    // committed.
    if (std::ferror(cases) != 0) {
        throw system_failure("cannot write", report_.path(), errno != 0 ? errno : EIO);
    }
    report_.write("</testsuite>\n</testsuites>\n");
    // Comes last, so an exception from any step above leaves the report uncommitted.
    report_.commit();
}
