// A JUnit report under another suite and class name than vectors compare's, as the circuit's
// harness writes one: one test case per transaction.

#include "calls/junit.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

// Neither test case is given a time and none is skipped, so the expected suite line has no time
// and no skipped attribute.
TEST(JunitReportNamed, SuiteAndClassNameOfTheCaller) {
    temp_dir dir;
    // The suite name and the class name differ so that a swap would show, and the angle brackets
    // in the class name must come out as &lt; and &gt; in each test case.
    junit_report report((dir / "report.xml").string(), "cosim_broken", "cosim <broken>");
    report.add_passed("transaction 0");
    // The false makes this case the one failure of two tests; its text is expected in the message
    // attribute, while the details added before close_case become the element's body, line break
    // included.
    report.open_case("transaction 1", false, "bin 7: expected 3, actual 4");
    report.add_details("bin 7: expected 3, actual 4\n1 difference");
    report.close_case();
    report.finish();
    // Read after finish, because the counts at the top of the report cover the cases below them.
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

// Times, properties and skipped test cases, as CI systems read them: the suite's time is the sum
// of its cases', and a skipped count only when something was skipped.
TEST(JunitReportNamed, TimesPropertiesAndSkippedCases) {
    temp_dir dir;
    junit_report report((dir / "report.xml").string(), "cosim", "cosim");
    // The times are sums of powers of two, so 0.25 + 0.5 + 0.125 + 0 is exactly 0.875 and the six
    // printed decimals hold no rounding.
    report.add_passed("transaction 0", {0.25, {}});
    // A passed case with properties needs an element with a body rather than a self-closing one,
    // and property values are escaped too.
    report.add_passed("transaction 1", {0.5, {{"cycles", "1003"}, {"note", "a<b"}}});
    // In a failed case the properties are expected ahead of the failure element.
    report.open_case("transaction 2", false, "too slow", {0.125, {{"cycles", "9"}}});
    report.add_details("too slow");
    report.close_case();
    // A time of zero is still printed, as 0.000000, and the skipped case counts among the 4 tests
    // but not among the failures.
    report.add_skipped("transaction 3", "not run", {0.0, {}});
    report.finish();
    EXPECT_EQ(
        read_file(dir / "report.xml"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<testsuites>\n"
        "<testsuite name=\"cosim\" tests=\"4\" failures=\"1\" errors=\"0\" skipped=\"1\" time=\"0.875000\">\n"
        "  <testcase classname=\"cosim\" name=\"transaction 0\" time=\"0.250000\"/>\n"
        "  <testcase classname=\"cosim\" name=\"transaction 1\" time=\"0.500000\">\n"
        "    <properties>\n"
        "      <property name=\"cycles\" value=\"1003\"/>\n"
        "      <property name=\"note\" value=\"a&lt;b\"/>\n"
        "    </properties>\n"
        "  </testcase>\n"
        "  <testcase classname=\"cosim\" name=\"transaction 2\" time=\"0.125000\">\n"
        "    <properties>\n"
        "      <property name=\"cycles\" value=\"9\"/>\n"
        "    </properties>\n"
        "    <failure message=\"too slow\">too slow</failure>\n"
        "  </testcase>\n"
        "  <testcase classname=\"cosim\" name=\"transaction 3\" time=\"0.000000\">\n"
        "    <skipped message=\"not run\"/>\n"
        "  </testcase>\n"
        "</testsuite>\n"
        "</testsuites>\n");
}

}  // namespace
