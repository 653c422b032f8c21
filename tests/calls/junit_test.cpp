// A JUnit report under another suite and class name than vectors compare's, as the circuit's
// harness writes one: one test case per transaction.

#include "calls/junit.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

TEST(JunitReportNamed, SuiteAndClassNameOfTheCaller) {
    temp_dir dir;
    junit_report report((dir / "report.xml").string(), "cosim_broken", "cosim <broken>");
    report.add_passed("transaction 0");
    report.open_case("transaction 1", false, "bin 7: expected 3, actual 4");
    report.add_details("bin 7: expected 3, actual 4\n1 difference");
    report.close_case();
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

}  // namespace
