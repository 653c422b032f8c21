#pragma once
// The structural rules of the common JUnit XML schema (the one Jenkins' xUnit plugin and Maven
// Surefire validate reports against), written down for the tests: which element may appear
// where, in which order and how often, which attributes each takes and which it requires, and
// which hold numbers. A report that breaks one of them is refused by those CI systems.

#include <string>
#include <vector>

// Every way in which xml breaks well-formed XML 1.0 (as far as a JUnit report needs it: elements,
// attributes, character data, the five entities and character references, comments and the
// declaration) or the schema's rules, each naming where ("testsuites/testsuite/testcase[2]: ...");
// empty when it is a valid report. The counts of a test suite (tests, failures, errors, skipped),
// where given, must agree with its test cases.
std::vector<std::string> junit_schema_problems(const std::string& xml);
