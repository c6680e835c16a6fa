/*
 * Builds the JUnit XML report as one string: each entry becomes a testsuite holding one testcase
 * per check plus an error testcase when the entry carries a request error. Per-suite counts and
 * durations are summed as the entries are walked and written on the root testsuites element, which
 * is assembled last around the finished suites. Attribute values and failure texts go through
 * EscapeMarkup.
 */
#include "command/junit_report.h"

#include "command/markup.h"

namespace corvane::command {

namespace {

// Returns the attribute with its leading space and escaped value, so calls can be joined directly.
std::string attribute(const char* name, const std::string& value) {
  return std::string(" ") + name + "=\"" + EscapeMarkup(value) + "\"";
}

// Adds the iteration number only when the run repeated, keeping suite names apart per iteration.
std::string suiteName(const ReportEntry& entry, int64_t iterations) {
  if (iterations <= 1) return entry.name;
  return entry.name + " (반복 " + std::to_string(entry.iteration) + ")";
}

}  // namespace

std::string JUnitReport(const RunReport& report) {
  std::string suites;
  int tests = 0;
  int failures = 0;
  int errors = 0;
  double seconds = 0;
  int index = 0;
  for (const ReportEntry& entry : report.entries) {
    const std::string name = suiteName(entry, report.iterations);
    // Milliseconds to seconds, e.g. 1500 ms gives 1.5 before FormatSeconds writes it.
    const std::string duration = FormatSeconds(entry.durationMs / 1000);
    std::string cases;
    int suiteFailures = 0;
    for (const ReportCheck& check : entry.checks) {
      // Every check case gets time "0.000"; the entry's duration goes only on the suite and the
      // error case.
      cases += "    <testcase" + attribute("name", check.name) + attribute("classname", name) + " time=\"0.000\"";
      if (check.passed) {
        cases += "/>\n";
        continue;
      }
      ++suiteFailures;
      const std::string expected = CheckValueText(check.expected);
      const std::string actual = CheckValueText(check.actual);
      cases += ">\n      <failure" + attribute("message", "expected " + expected + ", actual " + actual) +
               " type=\"check\">" + EscapeMarkup("expected: " + expected + "\nactual: " + actual) +
               "</failure>\n    </testcase>\n";
    }
    // A suite holds at most one error, the request's own.
    const int suiteErrors = entry.error.empty() ? 0 : 1;
    if (suiteErrors != 0) {
      cases += "    <testcase" + attribute("name", entry.method + " " + entry.url) + attribute("classname", name) +
               " time=\"" + duration + "\">\n      <error" + attribute("message", entry.error) + " type=\"request\">" +
               EscapeMarkup(entry.error) + "</error>\n    </testcase>\n";
    }
    // Example: 3 checks with 1 failed and a request error give tests 4, failures 1, errors 1.
    const int suiteTests = static_cast<int>(entry.checks.size()) + suiteErrors;
    // Suite ids count from 0 across the whole report; the timestamp attribute is left out when
    // startedAt is empty.
    suites += "  <testsuite" + attribute("name", name) + attribute("id", std::to_string(index++)) +
              attribute("tests", std::to_string(suiteTests)) + attribute("failures", std::to_string(suiteFailures)) +
              attribute("errors", std::to_string(suiteErrors)) + " skipped=\"0\" time=\"" + duration + "\"" +
              (entry.startedAt.empty() ? "" : attribute("timestamp", entry.startedAt)) + ">\n" + cases +
              "  </testsuite>\n";
    tests += suiteTests;
    failures += suiteFailures;
    errors += suiteErrors;
    // The root time is the sum of entry durations, not the run's wall time.
    seconds += entry.durationMs / 1000;
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"corvane run\"" +
         attribute("tests", std::to_string(tests)) + attribute("failures", std::to_string(failures)) +
         attribute("errors", std::to_string(errors)) + " time=\"" + FormatSeconds(seconds) + "\">\n" + suites +
         "</testsuites>\n";
}

}  // namespace corvane::command
