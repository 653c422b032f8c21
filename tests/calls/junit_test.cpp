// A JUnit report under another suite and class name than vectors compare's, as the circuit's
// harness writes one: one test case per transaction; and the rules of the common JUnit schema that
// every report keeps, as the tests check them.

#include "calls/junit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/junit_schema.h"
#include "tests/support/test_support.h"

namespace {

// Covers a report without times, figures or skips: the expected text then has no time and no
// skipped attribute at all. The text is compared byte for byte, so a change in spacing or
// attribute order fails here too.
TEST(JunitReportNamed, SuiteAndClassNameOfTheCaller) {
    temp_dir dir;
    // The angle brackets are there for the escaping: the class name has to come out as cosim
    // &lt;broken&gt; in each test case.
    junit_report report((dir / "report.xml").string(), "cosim_broken", "cosim <broken>");
    report.add_passed("transaction 0");
    // With false the case gets a failure element, counted in failures; the text given here becomes
    // its message attribute, while add_details supplies the element's content.
    report.open_case("transaction 1", false, "bin 7: expected 3, actual 4");
    // The line feed between the two details has to reach the file as it is, so the element's text
    // spans two lines.
    report.add_details("bin 7: expected 3, actual 4\n1 difference");
    report.close_case();
    // The file is read only after finish: the suite's opening tag carries the totals of cases that
    // were added after construction.
    report.finish();
    EXPECT_EQ(read_file(dir / "report.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<testsuites>\n"
              "<testsuite name=\"cosim_broken\" tests=\"2\" failures=\"1\" errors=\"0\">\n"
              "  <testcase classname=\"cosim &lt;broken&gt;\" name=\"transaction 0\"/>\n"
              "  <testcase classname=\"cosim &lt;broken&gt;\" name=\"transaction 1\">\n"
              "    <failure message=\"bin 7: expected 3, actual 4\">bin 7: expected 3, actual 4\n"
              "1 difference</failure>\n"
              "  </testcase>\n"
              "</testsuite>\n"
              "</testsuites>\n");
}

// Times, figures and skipped test cases, as CI systems read them: the suite's time is the sum of
// its cases', a skipped count only when something was skipped, and a case's figures are lines of
// its system-out, after its verdict.
TEST(JunitReportNamed, TimesFiguresAndSkippedCases) {
    temp_dir dir;
    junit_report report((dir / "report.xml").string(), "cosim", "cosim");
    // A time without figures leaves the case a single self-closed element, its time written with
    // six decimals: 0.25 becomes 0.250000.
    report.add_passed("transaction 0", {0.25, {}});
    // Figures give even a passed case a body: one name=value line for each, in the order given,
    // with the value escaped (a<b becomes a&lt;b).
    report.add_passed("transaction 1", {0.5, {{"cycles", "1003"}, {"note", "a<b"}}});
    report.open_case("transaction 2", false, "too slow", {0.125, {{"cycles", "9"}}});
    report.add_details("too slow");
    report.close_case();
    // A time of 0.0 is still a time and is written as 0.000000; only std::nullopt, as in the two
    // cases below, leaves the attribute out.
    report.add_skipped("transaction 3", "not run", {0.0, {}});
    // With true the verdict is an error element, counted in errors and not in failures.
    report.open_case("output_end.dat", true, "unreadable", {std::nullopt, {{"cycles", "0"}}});
    // The details' own final line feed is kept, so it stands before the closing error tag.
    report.add_details("unreadable\n");
    report.close_case();
    report.add_skipped("transaction 4", "not run", {std::nullopt, {{"n", "3"}}});
    report.finish();
    const std::string xml = read_file(dir / "report.xml");
    // The totals for the six cases: 0.25 + 0.5 + 0.125 + 0.0 = 0.875, with nothing added by the
    // two cases without a time. These times are exact in binary, so rounding cannot disturb the
    // comparison.
    EXPECT_EQ(xml,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<testsuites>\n"
              "<testsuite name=\"cosim\" tests=\"6\" failures=\"1\" errors=\"1\" skipped=\"2\" "
              "time=\"0.875000\">\n"
              "  <testcase classname=\"cosim\" name=\"transaction 0\" time=\"0.250000\"/>\n"
              "  <testcase classname=\"cosim\" name=\"transaction 1\" time=\"0.500000\">\n"
              "    <system-out>cycles=1003\nnote=a&lt;b\n</system-out>\n"
              "  </testcase>\n"
              "  <testcase classname=\"cosim\" name=\"transaction 2\" time=\"0.125000\">\n"
              "    <failure message=\"too slow\">too slow</failure>\n"
              "    <system-out>cycles=9\n</system-out>\n"
              "  </testcase>\n"
              "  <testcase classname=\"cosim\" name=\"transaction 3\" time=\"0.000000\">\n"
              "    <skipped message=\"not run\"/>\n"
              "  </testcase>\n"
              "  <testcase classname=\"cosim\" name=\"output_end.dat\">\n"
              "    <error message=\"unreadable\">unreadable\n</error>\n"
              "    <system-out>cycles=0\n</system-out>\n"
              "  </testcase>\n"
              "  <testcase classname=\"cosim\" name=\"transaction 4\">\n"
              "    <skipped message=\"not run\"/>\n"
              "    <system-out>n=3\n</system-out>\n"
              "  </testcase>\n"
              "</testsuite>\n"
              "</testsuites>\n");
    // The same text goes through the schema checker, which ties the expected text above to the
    // rules tested below.
    EXPECT_EQ(junit_schema_problems(xml), std::vector<std::string>{});
}

// The schema's rules, as the checker holds them, refuse what CI systems refuse: each report
// breaks one rule of a valid one.
struct schema_case {
    // Also the last part of the test's name, so it has to be unique and made of letters, digits
    // and underscores, as GoogleTest demands.
    const char* name;
    std::string suite;    // between <testsuites> and </testsuites>
    std::string problem;  // the start of the first problem
};

// GoogleTest finds this by the argument's type and prints the row's name instead of its bytes, so
// it has to stay in the namespace of schema_case.
void PrintTo(const schema_case& c, std::ostream* out) {
    *out << c.name;
}

// A valid case without a verdict, which the rows below build on. It has to be defined before them,
// since objects of one source file are initialized in order of definition.
const std::string PASSED = "<testcase classname=\"c\" name=\"t0\" time=\"0.5\"/>";

// The first row combines what the later ones misplace: properties, then test cases, then output,
// with counts that agree. Positions in the expected paths start at 1, as in testcase[1]. The rows
// for malformed XML stop at the colon, so the wording after it is left open.
const schema_case SCHEMA_CASES[] = {
    {"Valid",
     "<testsuite name=\"s\" tests=\"3\" failures=\"1\" errors=\"0\" skipped=\"1\">"
     "<properties><property name=\"seed\" value=\"1\"/></properties>" +
         PASSED +
         "<testcase name=\"t1\"><failure message=\"m\">x</failure><system-out>cycles=3</system-out></testcase>"
         "<testcase name=\"t2\"><skipped/></testcase><system-out>all</system-out></testsuite>",
     ""},
    // The harness's report as it was: Jenkins' xUnit plugin refuses it.
    {"PropertiesInATestCase",
     "<testsuite name=\"s\" tests=\"1\"><testcase name=\"t\"><properties><property name=\"cycles\" "
     "value=\"3\"/></properties></testcase></testsuite>",
     "testsuites/testsuite/testcase[1]: properties not allowed here"},
    {"PropertiesAfterTheTestCases",
     "<testsuite name=\"s\" tests=\"1\">" + PASSED +
         "<properties><property name=\"a\" value=\"1\"/></properties></testsuite>",
     "testsuites/testsuite: properties not allowed here (after testcase)"},
    {"OutputBeforeTheVerdict",
     "<testsuite name=\"s\" tests=\"1\" failures=\"1\"><testcase name=\"t\"><system-out>x</system-out>"
     "<failure/></testcase></testsuite>",
     "testsuites/testsuite/testcase[1]: failure not allowed here (after system-out)"},
    {"TwoVerdicts",
     "<testsuite name=\"s\" tests=\"1\"><testcase name=\"t\"><failure/><skipped/></testcase></testsuite>",
     "testsuites/testsuite/testcase[1]: skipped not allowed here (after failure)"},
    {"ATestCaseWithoutAName", "<testsuite name=\"s\" tests=\"1\"><testcase classname=\"c\"/></testsuite>",
     "testsuites/testsuite/testcase[1]: attribute name missing"},
    {"ASuiteWithoutItsCount", "<testsuite name=\"s\">" + PASSED + "</testsuite>",
     "testsuites/testsuite: attribute tests missing"},
    {"APropertyWithoutAValue",
     "<testsuite name=\"s\" tests=\"0\"><properties><property name=\"a\"/></properties></testsuite>",
     "testsuites/testsuite/properties/property: attribute value missing"},
    {"EmptyProperties", "<testsuite name=\"s\" tests=\"0\"><properties/></testsuite>",
     "testsuites/testsuite/properties: property missing"},
    {"AnAttributeOfNoSchema", "<testsuite name=\"s\" tests=\"1\"><testcase name=\"t\" cycles=\"3\"/></testsuite>",
     "testsuites/testsuite/testcase[1]: attribute cycles not allowed"},
    {"ATimeThatIsNoNumber", "<testsuite name=\"s\" tests=\"1\"><testcase name=\"t\" time=\"1s\"/></testsuite>",
     "testsuites/testsuite/testcase[1]: time=\"1s\" is not a decimal number"},
    {"ACountThatIsNoNumber", "<testsuite name=\"s\" tests=\"one\"/>",
     "testsuites/testsuite: tests=\"one\" is not a whole number"},
    {"ACountThatDisagrees", "<testsuite name=\"s\" tests=\"1\" failures=\"1\">" + PASSED + "</testsuite>",
     "testsuites/testsuite: failures=\"1\", but it holds 0"},
    {"TextInASuite", "<testsuite name=\"s\" tests=\"0\">cycles=3</testsuite>",
     "testsuites/testsuite: text where only elements may stand"},
    {"AnElementOfNoSchema", "<testsuite name=\"s\" tests=\"0\"><cycles/></testsuite>",
     "testsuites/testsuite: cycles not allowed here"},
    {"NotWellFormed", "<testsuite name=\"s\" tests=\"0\"></testsuites>", "not well-formed XML: "},
    {"ABareAmpersand", "<testsuite name=\"a & b\" tests=\"0\"/>", "not well-formed XML: "},
};

class JunitSchema : public testing::TestWithParam<schema_case> {};

TEST_P(JunitSchema, RefusesWhatBreaksARuleAndNothingElse) {
    const schema_case& c = GetParam();
    // The declaration and the root element are added here, so a row can break only what lies
    // inside testsuites.
    const std::vector<std::string> problems =
        junit_schema_problems("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>" + c.suite + "</testsuites>\n");
    // The valid row needs a comparison of its own: every string starts with the empty string, so
    // the check below would accept any problem for it.
    if (c.problem.empty()) {
        EXPECT_EQ(problems, std::vector<std::string>{});
    } else {
        // Fatal, because front() of an empty vector is undefined.
        ASSERT_FALSE(problems.empty());
        // rfind from position 0 can match only at the start: it gives 0 for a prefix and npos
        // otherwise, without searching the rest.
        EXPECT_EQ(problems.front().rfind(c.problem, 0), 0u) << problems.front();
    }
}

INSTANTIATE_TEST_SUITE_P(Reports, JunitSchema, testing::ValuesIn(SCHEMA_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
