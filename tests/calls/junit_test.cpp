// JUnit reports as CI systems read them.

#include "calls/junit.h"

#include <gtest/gtest.h>

#include "recording/failure.h"
#include "tests/support/test_support.h"

namespace {

TEST(JunitReport, PassedFailedAndErroneousCasesWithEscapedText) {
    temp_dir dir;
    const std::vector<junit_case> cases = {
        {"transaction 0", "cosim_broken", junit_case::outcome::passed, "", ""},
        {"transaction 1", "cosim_broken", junit_case::outcome::failed, "bin 7: expected 3 <&> 4",
         "bin 7: \"a\"\nbin 9: 'b'\n2 differences"},
        {"transaction 2", "cosim_broken", junit_case::outcome::error, "hung", "did not finish"},
    };
    write_junit((dir / "report.xml").string(), "cosim_broken", cases);
    EXPECT_EQ(read_file(dir / "report.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<testsuites>\n"
              "<testsuite name=\"cosim_broken\" tests=\"3\" failures=\"1\" errors=\"1\">\n"
              "  <testcase classname=\"cosim_broken\" name=\"transaction 0\"/>\n"
              "  <testcase classname=\"cosim_broken\" name=\"transaction 1\">\n"
              "    <failure message=\"bin 7: expected 3 &lt;&amp;&gt; 4\">bin 7: &quot;a&quot;\n"
              "bin 9: &apos;b&apos;\n"
              "2 differences</failure>\n"
              "  </testcase>\n"
              "  <testcase classname=\"cosim_broken\" name=\"transaction 2\">\n"
              "    <error message=\"hung\">did not finish</error>\n"
              "  </testcase>\n"
              "</testsuite>\n"
              "</testsuites>\n");
}

TEST(JunitReport, UnwritablePathIsASystemFailure) {
    temp_dir dir;
    try {
        write_junit((dir / "missing" / "report.xml").string(), "s", {});
        FAIL() << "no failure";
    } catch (const failure& f) {
        EXPECT_EQ(f.kind(), failure_kind::system);
        EXPECT_NE(
            std::string(f.what()).find("cannot create " + (dir / "missing" / "report.xml").string() + ": "),
            std::string::npos)
            << f.what();
    }
}

}  // namespace
