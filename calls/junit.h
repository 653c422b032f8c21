#pragma once
// JUnit XML reports, as CI systems read them: one test suite of test cases, each passed, failed
// (with a message and details) or in error.

#include <string>
#include <vector>

// One test case of a report.
struct junit_case {
    std::string name;       // e.g. "transaction 12"
    std::string classname;  // e.g. the program that ran it
    enum class outcome { passed, failed, error } result = outcome::passed;
    std::string message;  // one line, for a failed or erroneous case
    std::string details;  // the full text, lines separated by line feeds
};

// text with &, <, >, " and ' written as XML entities.
std::string xml_escaped(const std::string& text);

// The report: an XML declaration, <testsuites> holding one <testsuite name="suite"> with the
// counts of tests, failures and errors, and a <testcase> per case.
std::string render_junit(const std::string& suite, const std::vector<junit_case>& cases);

// Writes render_junit's text to path, replacing it. Throws a system failure.
void write_junit(const std::string& path, const std::string& suite, const std::vector<junit_case>& cases);
