/*
 * Checks the text of a JUnit XML report and returns its problems as readable strings, with an
 * empty list for a report that fits. A small recursive reader first turns the text into a tree of
 * elements, and a problem there ends the work with that one message. The tree is then held against
 * a table of rules for attributes, child order and text, where problems add up instead of stopping
 * the check. Last, the numbers at the head of each suite directly under the root, or of a root
 * suite, are compared with the test cases inside it.
 */
#include "tests/support/junit_schema.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <map>
#include <regex>
#include <set>
#include <utility>

namespace {

// Encodes one code point as UTF-8. Shifts bind tighter than |, so each lead byte is its marker
// plus the top bits, and each later byte carries six more: 0xe9 gives c3 a9, and 0x20ac gives e2
// 82 ac. The range is not tested here; decoded() lets through nothing above 0x10ffff.
void append_utf8(std::string& out, unsigned long code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xc0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xe0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3f));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
}

struct element {
    std::string name;
    // A vector, not a map, keeps the attributes in document order, so problems come out in that
    // order; read_element refuses a name given twice.
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<element> children;
    // Pieces before, between and after the children are joined into this one string, CDATA
    // included.
    std::string text;  // the character data directly inside, entities replaced
};

// A reader of the XML that a report needs; the first problem stops it.
class reader {
public:
    // Keeps a reference, not a copy: the string must outlive the reader. The elements it returns
    // own their text.
    explicit reader(const std::string& xml) : xml_(xml) {}

    // The root element, or a problem in problem_.
    element document() {
        element root;
        for (const char c : xml_) {
            // Where char is signed, the bytes of a multi-byte character are negative and would
            // pass for control characters without this cast.
            const auto u = static_cast<unsigned char>(c);
            if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                fail("a control character (" + std::to_string(u) + "), which XML 1.0 does not allow");
                return root;
            }
        }
        if (xml_.compare(0, 5, "<?xml") == 0) {
            skip_past("?>");
        }
        misc();
        if (!at("<")) {
            fail("no root element");
            return root;
        }
        // A document type declaration also starts with < and so gets here, where it is refused
        // because ! cannot begin a name.
        root = read_element("");
        misc();
        if (problem_.empty() && at_ < xml_.size()) {
            fail("something after the root element");
        }
        return root;
    }

    const std::string& problem() const { return problem_; }

private:
    // Near the end of the text compare() takes what is left, so a shorter rest is simply unequal.
    // It throws if at_ is past the size, so at_ may reach xml_.size() but must not go beyond it.
    bool at(const char* text) const { return xml_.compare(at_, std::char_traits<char>::length(text), text) == 0; }

    // Keeps the first problem only, since later ones tend to follow from it. Moving at_ to the end
    // makes at() match nothing more and ends the scanning loops; the message is built first
    // because it needs the old position.
    void fail(const std::string& why) {
        if (problem_.empty()) {
            problem_ = "byte " + std::to_string(at_) + ": " + why;
        }
        at_ = xml_.size();
    }

    void skip_past(const char* end) {
        const std::size_t found = xml_.find(end, at_);
        if (found == std::string::npos) {
            fail(std::string("no ") + end);
            return;
        }
        at_ = found + std::char_traits<char>::length(end);
    }

    void spaces() {
        while (at_ < xml_.size() && std::string(" \t\r\n").find(xml_[at_]) != std::string::npos) ++at_;
    }

    // Whitespace, comments and processing instructions, between elements at the top.
    void misc() {
        for (;;) {
            spaces();
            if (at("<!--")) {
                skip_past("-->");
            } else if (at("<?")) {
                skip_past("?>");
            } else {
                return;
            }
        }
    }

    // Reads a name from at_ on. Digits, - and . may not come first, so system-out is read whole
    // while -out fails. A colon is an ordinary character here: a prefix stays part of the name.
    std::string name() {
        const std::size_t start = at_;
        const auto name_char = [&](char c, bool first) {
            return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == ':' ||
                   (!first && (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.'));
        };
        while (at_ < xml_.size() && name_char(xml_[at_], at_ == start)) ++at_;
        if (at_ == start) {
            fail("a name expected");
        }
        return xml_.substr(start, at_ - start);
    }

    // text up to `end` (not included) with its references replaced.
    std::string decoded(std::size_t end) {
        std::string out;
        while (at_ < end) {
            if (xml_[at_] != '&') {
                out += xml_[at_++];
                continue;
            }
            const std::size_t semicolon = xml_.find(';', at_);
            // The semicolon must lie inside the stretch being decoded; one found after the closing
            // quote or the next tag belongs to something else, and the & is then bare.
            if (semicolon == std::string::npos || semicolon > end) {
                fail("a bare &");
                return out;
            }
            const std::string reference = xml_.substr(at_ + 1, semicolon - at_ - 1);
            static const std::map<std::string, std::string> ENTITIES = {
                {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}};
            if (const auto entity = ENTITIES.find(reference); entity != ENTITIES.end()) {
                out += entity->second;
            } else if (std::regex_match(reference, std::regex("#[0-9]+|#x[0-9a-fA-F]+"))) {
                // The pattern above ensures at least one digit, so reference[1] exists. Both #x41
                // (read in base 16 after two characters) and #65 (base 10 after one) give 65.
                const unsigned long code = reference[1] == 'x' ? std::stoul(reference.substr(2), nullptr, 16)
                                                               : std::stoul(reference.substr(1));
                // The ranges XML 1.0 allows: they leave out most control characters, the
                // surrogates d800 to dfff, and fffe and ffff. A reference such as &#1; is refused
                // here, as the scan in document() sees only raw bytes.
                const bool allowed = code == 0x9 || code == 0xa || code == 0xd || (code >= 0x20 && code <= 0xd7ff) ||
                                     (code >= 0xe000 && code <= 0xfffd) || (code >= 0x10000 && code <= 0x10ffff);
                if (!allowed) {
                    fail("&" + reference + "; is no XML character");
                    return out;
                }
                append_utf8(out, code);
            } else {
                fail("an unknown entity &" + reference + ";");
                return out;
            }
            at_ = semicolon + 1;
        }
        return out;
    }

    // Reads one element with at_ on its <, calling itself for each child, and leaves at_ just
    // after the closing tag or />. The parent path serves the messages alone. After a problem the
    // element returned may be incomplete.
    element read_element(const std::string& parent) {
        element e;
        ++at_;  // '<'
        e.name = name();
        const std::string path = parent.empty() ? e.name : parent + "/" + e.name;
        for (;;) {
            const std::size_t before = at_;
            spaces();
            if (at("/>")) {
                at_ += 2;
                return e;
            }
            if (at(">")) {
                ++at_;
                break;
            }
            // No movement by spaces() means that nothing separates this from what came before, so
            // a="1"b="2" is refused at b. The first attribute needs a space after the element name
            // in the same way.
            if (at_ == before || at_ >= xml_.size()) {
                fail(path + ": a space, > or /> expected in its tag");
                return e;
            }
            const std::string attribute = name();
            spaces();
            if (!at("=")) {
                fail(path + ": attribute " + attribute + " has no =");
                return e;
            }
            ++at_;
            spaces();
            const char quote = at_ < xml_.size() ? xml_[at_] : '\0';
            const std::size_t end = quote == '"' || quote == '\'' ? xml_.find(quote, at_ + 1) : std::string::npos;
            // A raw < inside the value is refused as well. This also catches a forgotten closing
            // quote, whose search would otherwise run on to a quote in a later tag.
            if (end == std::string::npos || xml_.find('<', at_) < end) {
                fail(path + ": attribute " + attribute + " is not quoted");
                return e;
            }
            ++at_;
            const std::string value = decoded(end);
            // decoded() stops on the closing quote, which is stepped over here.
            at_ = end + 1;
            for (const auto& [known, ignored] : e.attributes) {
                if (known == attribute) {
                    fail(path + ": attribute " + attribute + " twice");
                    return e;
                }
            }
            e.attributes.emplace_back(attribute, value);
        }
        for (;;) {
            if (at_ >= xml_.size()) {
                fail(path + ": not closed");
                return e;
            }
            if (at("</")) {
                at_ += 2;
                const std::string closing = name();
                spaces();
                if (closing != e.name || !at(">")) {
                    fail(path + ": closed by </" + closing + ">");
                    return e;
                }
                ++at_;
                return e;
            }
            if (at("<!--")) {
                skip_past("-->");
            } else if (at("<![CDATA[")) {
                at_ += 9;
                const std::size_t end = xml_.find("]]>", at_);
                if (end == std::string::npos) {
                    fail(path + ": CDATA not closed");
                    return e;
                }
                // Taken as it stands, without decoded(): in CDATA an & is plain text.
                e.text += xml_.substr(at_, end - at_);
                at_ = end + 3;
            } else if (at("<?")) {
                skip_past("?>");
            } else if (at("<")) {
                e.children.push_back(read_element(path));
            } else {
                // With no further < the text runs to the end of the input, and the next round
                // reports the element as not closed. A decoded &lt; goes into the text and is not
                // read again as markup.
                e.text += decoded(std::min(xml_.find('<', at_), xml_.size()));
            }
            if (!problem_.empty()) {
                return e;
            }
        }
    }

    const std::string& xml_;
    std::size_t at_ = 0;
    std::string problem_;
};

// One place in a sequence of child elements: one of names, from min to max times.
struct particle {
    // The names are alternatives that share one count: with max 1, a failure uses up the place and
    // an error after it no longer fits.
    std::set<std::string> names;
    int min = 0;
    int max = 1;
};

// Large enough to act as no limit, and still within a 32-bit int.
constexpr int UNBOUNDED = 1 << 30;

struct element_rule {
    std::set<std::string> required;
    std::set<std::string> optional;
    std::vector<particle> children;  // in this order
    bool text = false;               // character data allowed, not only whitespace
};

// The schema: JUnit's elements with Jenkins' xUnit attributes; a test case holds at most one
// verdict, then its output, in the order Surefire's schema also takes.
const std::map<std::string, element_rule>& rules() {
    // Each entry lists required attributes, optional attributes, children in order, and whether
    // text is allowed (no, if left out). Places in one sequence must not share a name, because
    // check() matches them greedily and does not go back.
    static const std::map<std::string, element_rule> RULES = {
        {"testsuites",
         {{}, {"name", "time", "tests", "failures", "disabled", "errors"}, {{{"testsuite"}, 0, UNBOUNDED}}}},
        {"testsuite",
         {{"name", "tests"},
          {"failures", "errors", "time", "disabled", "skipped", "timestamp", "hostname", "id", "package"},
          {{{"properties"}, 0, 1}, {{"testcase"}, 0, UNBOUNDED}, {{"system-out"}, 0, 1}, {{"system-err"}, 0, 1}}}},
        {"properties", {{}, {}, {{{"property"}, 1, UNBOUNDED}}}},
        {"property", {{"name", "value"}, {}, {}}},
        {"testcase",
         {{"name"},
          {"classname", "time", "assertions", "status"},
          {{{"skipped", "error", "failure"}, 0, 1}, {{"system-out"}, 0, 1}, {{"system-err"}, 0, 1}}}},
        {"skipped", {{}, {"message"}, {}, true}},
        {"error", {{}, {"message", "type"}, {}, true}},
        {"failure", {{}, {"message", "type"}, {}, true}},
        {"system-out", {{}, {}, {}, true}},
        {"system-err", {{}, {}, {}, true}},
    };
    return RULES;
}

const std::set<std::string> COUNTS = {"tests", "failures", "errors", "skipped", "disabled", "assertions"};

// Adds the problems of one element and then of its children. Each attribute gives at most one
// problem, the first that applies.
void check(const element& e, const std::string& path, std::vector<std::string>& problems) {
    const auto found = rules().find(e.name);
    if (found == rules().end()) {
        problems.push_back(path + ": no such element in a JUnit report");
        // Without a rule there is nothing to hold its content against, so its children are not
        // visited.
        return;
    }
    const element_rule& rule = found->second;
    std::set<std::string> given;
    for (const auto& [attribute, value] : e.attributes) {
        given.insert(attribute);
        if (!rule.required.count(attribute) && !rule.optional.count(attribute)) {
            problems.push_back(path + ": attribute " + attribute + " not allowed");
        } else if (COUNTS.count(attribute) && !std::regex_match(value, std::regex("[0-9]+"))) {
            problems.push_back(path + ": " + attribute + "=\"" + value + "\" is not a whole number");
        } else if (attribute == "time" &&
                   !std::regex_match(value, std::regex("[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)"))) {
            problems.push_back(path + ": time=\"" + value + "\" is not a decimal number");
        }
    }
    for (const std::string& attribute : rule.required) {
        if (!given.count(attribute)) {
            problems.push_back(path + ": attribute " + attribute + " missing");
        }
    }
    if (!rule.text && e.text.find_first_not_of(" \t\r\n") != std::string::npos) {
        problems.push_back(path + ": text where only elements may stand");
    }
    // Walks the children and the places together: each place takes as many matching children as it
    // may, and next marks the first child not yet taken. For testcase, properties, testcase in a
    // suite, the properties place takes none, the testcase place takes one, and next stops at 1.
    std::size_t next = 0;
    for (const particle& p : rule.children) {
        int taken = 0;
        while (next < e.children.size() && taken < p.max && p.names.count(e.children[next].name)) {
            ++next;
            ++taken;
        }
        if (taken < p.min) {
            problems.push_back(path + ": " + *p.names.begin() + " missing");
        }
    }
    // Only the first child out of place is named, as those after it may be misplaced just because
    // of it. In the example above this reads "properties not allowed here (after testcase)".
    if (next < e.children.size()) {
        problems.push_back(path + ": " + e.children[next].name + " not allowed here" +
                           (next == 0 ? "" : " (after " + e.children[next - 1].name + ")"));
    }
    std::map<std::string, int> seen;
    for (const element& child : e.children) {
        // Numbers children from 1 for each name, so that a message can point to testcase[2] among
        // many.
        const int n = ++seen[child.name];
        check(child, path + "/" + child.name + (child.name == "testcase" ? "[" + std::to_string(n) + "]" : ""),
              problems);
    }
}

// The counts that head a test suite against what its test cases hold.
void check_counts(const element& suite, const std::string& path, std::vector<std::string>& problems) {
    // Only these four attributes are compared. One that the suite does not give is not asked for
    // here; check() reports a missing tests.
    std::map<std::string, int> counted = {{"tests", 0}, {"failures", 0}, {"errors", 0}, {"skipped", 0}};
    for (const element& c : suite.children) {
        if (c.name != "testcase") continue;
        ++counted["tests"];
        for (const element& verdict : c.children) {
            if (verdict.name == "failure") ++counted["failures"];
            if (verdict.name == "error") ++counted["errors"];
            if (verdict.name == "skipped") ++counted["skipped"];
        }
    }
    for (const auto& [attribute, value] : suite.attributes) {
        const auto count = counted.find(attribute);
        // Compared as text, so a count has to be written plainly: 03 differs from 3.
        if (count != counted.end() && value != std::to_string(count->second)) {
            problems.push_back(path + ": " + attribute + "=\"" + value + "\", but it holds " +
                               std::to_string(count->second));
        }
    }
}

}  // namespace

std::vector<std::string> junit_schema_problems(const std::string& xml) {
    reader r(xml);
    const element root = r.document();
    // Must come before root is used, since after a problem the tree may be only partly filled.
    if (!r.problem().empty()) {
        return {"not well-formed XML: " + r.problem()};
    }
    std::vector<std::string> problems;
    if (root.name != "testsuites" && root.name != "testsuite") {
        return {root.name + ": not the root of a JUnit report (testsuites or testsuite)"};
    }
    check(root, root.name, problems);
    if (root.name == "testsuite") {
        check_counts(root, root.name, problems);
    }
    // Totals on a testsuites root are not added up; check() only wants them to be whole numbers.
    for (const element& suite : root.children) {
        if (suite.name == "testsuite") check_counts(suite, root.name + "/testsuite", problems);
    }
    return problems;
}
