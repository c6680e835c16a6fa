// The readable outputs of `run` from one finished job: the JUnit file, the HTML page, the
// terminal summary, and where report files may go.
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/fs.h"
#include "command/html_report.h"
#include "command/junit_report.h"
#include "command/report_file.h"
#include "command/run_report.h"
#include "command/run_summary.h"
#include "testing/test_folder.h"

namespace corvane::command {
namespace {

// A job of two requests over two iterations: a check that failed, and a request not sent.
RunReport TwoIterations() {
  // Request a has a name full of markup characters to test escaping; b has no name, so its id is
  // used and its method comes from here.
  Json document = {{"requests", Json::array({{{"id", "a"}, {"name", "목록 <전체> & \"따옴표\""}},
                                             {{"id", "b"}, {"method", "POST"}}})}};
  // One failed check and one passed check; 1500 ms of duration shows up as "1.500" seconds in its
  // suite.
  Json failed = {{"requestId", "a"},
                 {"method", "GET"},
                 {"status", 404},
                 {"duration", 1500},
                 {"body", "<b>\x01 [REDACTED]"},
                 {"tests", Json::array({{{"name", "상태 200"}, {"passed", false}, {"expected", 200}, {"actual", 404}},
                                        {{"name", "본문"}, {"passed", true}}})}};
  // Not sent: the result has no method, the document's request tells it.
  Json unsent = {{"requestId", "b"}, {"url", "http://x/"}, {"error", "연결 실패 <x>"}};
  // The results list a, b, a, b, read as two iterations of the two requests; wall time is 3.25 s.
  Json job = {
      {"status", "done"}, {"completed", 4}, {"total", 4}, {"results", Json::array({failed, unsent, failed, unsent})}};
  return BuildRunReport(job, document, 2, 3.25);
}

TEST(RunReports, JUnitHasASuitePerRunWithFailuresAndErrors) {
  const std::string xml = JUnitReport(TwoIterations());
  // tests=6 counts two checks for each of the two a entries plus one case for each unsent b; the
  // time of 3.000 is the sum of the two 1.5 s durations, not the 3.25 s wall time.
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"corvane run\" tests=\"6\" "
                      "failures=\"2\" errors=\"2\" time=\"3.000\">\n",
                      0),
            0u)
      << xml;
  // The second a entry: quotes, ampersand and angle brackets in the name are escaped, and only its
  // failed check counts as a failure.
  EXPECT_NE(xml.find("<testsuite name=\"목록 &lt;전체&gt; &amp; &quot;따옴표&quot; (반복 2)\" id=\"2\" tests=\"2\" "
                     "failures=\"1\" errors=\"0\" skipped=\"0\" time=\"1.500\">"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<failure message=\"expected 200, actual 404\" type=\"check\">expected: 200\nactual: "
                     "404</failure>"),
            std::string::npos);
  EXPECT_NE(xml.find("<testsuite name=\"b (반복 1)\""), std::string::npos) << "a request without a name uses its id";
  // The unsent entry has no duration, so time is 0.000, and its error text is escaped in both the
  // attribute and the body.
  EXPECT_NE(xml.find("<testcase name=\"POST http://x/\" classname=\"b (반복 1)\" time=\"0.000\">\n      <error "
                     "message=\"연결 실패 &lt;x&gt;\" type=\"request\">연결 실패 &lt;x&gt;</error>"),
            std::string::npos)
      << xml;
}

TEST(RunReports, HtmlShowsTotalsAndEscapesEverything) {
  const std::string html = HtmlReport(TwoIterations());
  // Four entries are shown, all four failed (two by a check, two by an error), and 2 of 4 checks
  // passed.
  EXPECT_NE(html.find("<span id=\"total-requests\">요청 4</span>"), std::string::npos) << html;
  EXPECT_NE(html.find(">실패 4</span>"), std::string::npos);
  EXPECT_NE(html.find(">검사 2/4</span>"), std::string::npos);
  // The body is escaped, its control byte \x01 comes out replaced, and the redaction marker is
  // kept.
  EXPECT_NE(html.find("<pre>&lt;b&gt;\xEF\xBF\xBD [REDACTED]</pre>"), std::string::npos) << html;
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
}

TEST(RunReports, SummaryIsColouredUnlessNoColour) {
  const std::string plain = RunSummary(TwoIterations(), false);
  EXPECT_EQ(plain.find('\033'), std::string::npos) << plain;
  // With two iterations the name gets "#1"; the method is padded to seven columns.
  EXPECT_NE(plain.find("✗ GET     목록 <전체> & \"따옴표\" #1"), std::string::npos) << plain;
  // A failed entry with no error ends its row at its checks count, 1 of 2.
  EXPECT_NE(plain.find("  1/2\n"), std::string::npos) << plain;
  EXPECT_NE(plain.find("연결 실패 <x>"), std::string::npos);
  // The footer uses the 3.25 s wall time given to BuildRunReport.
  EXPECT_NE(plain.find("요청 4개: 통과 0, 실패 4, 검사 2/4 · 3.25초\n"), std::string::npos) << plain;
  EXPECT_NE(RunSummary(TwoIterations(), true).find("\033[31m실패 4\033[0m"), std::string::npos);
  // Colour is on when NO_COLOR is unset or empty, off for any other value.
  EXPECT_TRUE(SummaryColour(nullptr));
  EXPECT_TRUE(SummaryColour(""));
  EXPECT_FALSE(SummaryColour("1"));
}

TEST(RunReports, ReportPathsAreCheckedAndWrittenWhole) {
  testing::TestFolder dir;
  const std::string target = dir.at("report.xml");
  ASSERT_TRUE(CheckReportPath(target).ok());
  // Checking the path may create and remove a probe, but leaves the folder empty.
  EXPECT_TRUE(fs::ListDir(dir.path())->empty()) << "the probe is removed";
  ASSERT_TRUE(WriteReport(target, "first").ok());
  ASSERT_TRUE(CheckReportPath(target).ok()) << "an existing report is replaced";
  ASSERT_TRUE(WriteReport(target, "second").ok());
  EXPECT_EQ(*fs::ReadLimited(target, 100), "second");
  // Only the report itself is left, with no stray temporary file.
  EXPECT_EQ(fs::ListDir(dir.path())->size(), 1u);

  ASSERT_EQ(::symlink(target.c_str(), dir.at("link.xml").c_str()), 0);
  dir.mkdir("folder");
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {dir.at("link.xml"), "보고서 경로가 심볼릭 링크입니다: " + dir.at("link.xml")},
      {dir.at("folder"), "보고서 경로가 일반 파일이 아닙니다: " + dir.at("folder")},
      {dir.at("missing/report.xml"), "보고서 파일을 쓸 수 없습니다: " + dir.at("missing/report.xml") + ": "},
      {target + "/report.xml", "보고서 파일을 쓸 수 없습니다: " + target + "/report.xml: "},
  };
  for (const Case& c : cases) {
    Status checked = CheckReportPath(c.path);
    ASSERT_FALSE(checked.ok()) << c.path;
    // Only the message prefix is compared, since the system error text that follows varies.
    EXPECT_EQ(checked.error().message().rfind(c.error, 0), 0u) << checked.error().message();
  }
  // None of the refused paths touched the earlier report.
  EXPECT_EQ(*fs::ReadLimited(target, 100), "second");
}

}  // namespace
}  // namespace corvane::command
