#include "calls/junit.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "recording/failure.h"

std::string xml_escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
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
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string render_junit(const std::string& suite, const std::vector<junit_case>& cases) {
    const auto count = [&](junit_case::outcome o) {
        return std::to_string(
            std::count_if(cases.begin(), cases.end(), [o](const junit_case& c) { return c.result == o; }));
    };
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n<testsuite name=\"" +
                      xml_escaped(suite) + "\" tests=\"" + std::to_string(cases.size()) + "\" failures=\"" +
                      count(junit_case::outcome::failed) + "\" errors=\"" +
                      count(junit_case::outcome::error) + "\">\n";
    for (const junit_case& c : cases) {
        xml +=
            "  <testcase classname=\"" + xml_escaped(c.classname) + "\" name=\"" + xml_escaped(c.name) + "\"";
        if (c.result == junit_case::outcome::passed) {
            xml += "/>\n";
            continue;
        }
        const char* element = c.result == junit_case::outcome::failed ? "failure" : "error";
        xml += ">\n    <" + std::string(element) + " message=\"" + xml_escaped(c.message) + "\">" +
               xml_escaped(c.details) + "</" + element + ">\n  </testcase>\n";
    }
    return xml + "</testsuite>\n</testsuites>\n";
}

void write_junit(const std::string& path, const std::string& suite, const std::vector<junit_case>& cases) {
    const std::string xml = render_junit(suite, cases);
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        throw system_failure("cannot create", path, errno);
    }
    const bool written = std::fwrite(xml.data(), 1, xml.size(), f) == xml.size();
    const int error = errno;
    if (std::fclose(f) != 0 || !written) {
        throw system_failure("cannot write", path, written ? errno : error);
    }
}
