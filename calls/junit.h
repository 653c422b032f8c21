#pragma once
// A JUnit XML report, one test case per compared file or per transaction, streamed: the test cases go to a
// scratch file as they come, and the whole report into place (temporary name, then rename) at the end, once
// the counts that head it are known.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calls/output_file.h"

// Appends text to out as XML 1.0 character data (an attribute value when attribute is set).
// Markup characters become entities; tab and line feed stay (as &#9; and &#10; in an attribute,
// where a parser would turn them into spaces); a backslash becomes \\; every other control
// character, and every byte that is not part of well-formed UTF-8 or of a character XML allows,
// becomes \xHH, its value in two lowercase hexadecimal digits.
void append_xml_text(std::string& out, std::string_view text, bool attribute);

// text as a terminal is to show it: unchanged when it is well-formed UTF-8 without a control
// character, else escaped as append_xml_text escapes it, without the entities: a backslash as \\,
// every control character (tab and line feed too) and every stray byte as \xHH. For file names in
// messages and results, so that a name cannot move the cursor or pass for another.
std::string terminal_text(std::string_view text);

// What a test case may carry besides its name and verdict: its time in seconds and figures
// (name, value), each written only when given. The figures are lines NAME=VALUE of the test
// case's system-out, after its verdict: the one place in a test case that the JUnit schemas allow.
struct junit_case_facts {
    std::optional<double> seconds;
    std::vector<std::pair<std::string, std::string>> figures;
};

// The report itself: test cases added one at a time, and finish() to put it in place.
class junit_report {
public:
    // Creates the report's temporary file beside path and a scratch file; its test suite is named
    // suite and its test cases have classname. Throws a system failure.
    explicit junit_report(std::string path, std::string suite = "vectors compare",
                          const std::string& classname = "vectors");
    ~junit_report();
    junit_report(const junit_report&) = delete;
    junit_report& operator=(const junit_report&) = delete;

    // Adds a test case that passed.
    void add_passed(std::string_view name, const junit_case_facts& facts = {});
    // Adds a test case that was not run, with the reason.
    void add_skipped(std::string_view name, std::string_view message, const junit_case_facts& facts = {});
    // Opens a failed (error false) or erroneous (error true) test case with its message; its
    // details follow through add_details, and close_case ends it.
    void open_case(std::string_view name, bool error, std::string_view message,
                   const junit_case_facts& facts = {});
    // Adds text to the details of the open test case.
    void add_details(std::string_view text);
    // Ends the open test case.
    void close_case();

    // Writes the report and puts it in place. Throws a system failure.
    void finish();

private:
    void put(const std::string& text);
    // Starts scratch_ with the test case's opening tag, ended by ">" when it has children (a
    // verdict or figures), else by "/>".
    void start_case(std::string_view name, const junit_case_facts& facts, bool children);
    // The system-out element of the figures, "" when there are none.
    static std::string figures_of(const junit_case_facts& facts);

    output_file report_;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> cases_;
    std::uint64_t tests_ = 0, failures_ = 0, errors_ = 0, skipped_ = 0;
    std::optional<double> seconds_;  // the sum of the test cases' times, when any had one
    bool error_case_ = false;
    std::string open_figures_;  // of the open test case, written when it is closed
    std::string scratch_;
    std::string suite_;
    std::string case_start_;  // "  <testcase classname=\"...\" name=\""
};
