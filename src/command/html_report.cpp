/*
 * Builds the HTML report as one string: a head with an inline style and a content security policy
 * that permits only inline style, a totals paragraph, an optional job error, then one table row
 * per report entry. Every report text inserted into the page passes through EscapeMarkup by way of
 * text(), numbers are formatted through snprintf by number(), and checkRows renders the check list
 * inside each entry's row.
 */
#include "command/html_report.h"

#include <cstdio>

#include "base/utf8.h"
#include "command/markup.h"

namespace corvane::command {

namespace {

// The preview in the job is cut already; the page keeps a shorter part so a long run stays
// a page a browser opens quickly.
constexpr size_t kPreviewBytes = 8000;

// The pass and fail classes colour both the totals and the rows; pre wraps long lines and caps its
// height so a large preview scrolls inside its box.
const char* const kStyle =
    "body{font-family:system-ui,sans-serif;margin:2rem;color:#1d2330}"
    "h1{font-size:1.4rem}table{border-collapse:collapse;width:100%}"
    "th,td{border-bottom:1px solid #dde1e8;padding:.35rem .5rem;text-align:left;vertical-align:top}"
    ".totals span{display:inline-block;margin-right:1.5rem}.pass{color:#17803d}.fail{color:#b42318;font-weight:600}"
    "pre{white-space:pre-wrap;word-break:break-all;background:#f5f6f8;padding:.5rem;max-height:20rem;overflow:auto}"
    "details{margin:.25rem 0}";

// Short name so each report value interpolated below goes through markup escaping.
std::string text(const std::string& value) { return EscapeMarkup(value); }

// The caller's printf format must consume exactly one double; output longer than 63 characters is
// cut by the buffer. With "%.2f", 12.345 gives "12.35".
std::string number(double value, const char* format) {
  char out[64];
  std::snprintf(out, sizeof out, format, value);
  return out;
}

// A passed check shows only its name; a failed one adds its expected and actual values. An entry
// with no checks yields an empty string rather than an empty list.
std::string checkRows(const ReportEntry& entry) {
  std::string rows;
  for (const ReportCheck& check : entry.checks) {
    rows += std::string("<li class=\"") + (check.passed ? "pass\">✓ " : "fail\">✗ ") + text(check.name);
    if (!check.passed) {
      rows += " — expected " + text(CheckValueText(check.expected)) + ", actual " + text(CheckValueText(check.actual));
    }
    rows += "</li>";
  }
  return rows.empty() ? "" : "<ul>" + rows + "</ul>";
}

}  // namespace

std::string HtmlReport(const RunReport& report) {
  // The passed total is derived as requests minus failed entries, e.g. 5 entries with 2 failed
  // shows 3.
  const int failed = report.FailedEntries();
  const int requests = static_cast<int>(report.entries.size());
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"ko\"><head><meta charset=\"utf-8\">"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">"
      "<title>Corvane 실행 보고서</title><style>";
  page += kStyle;
  page += "</style></head><body><h1>Corvane 실행 보고서</h1>\n<p class=\"totals\">";
  page += "<span id=\"total-requests\">요청 " + std::to_string(requests) + "</span>";
  page += "<span id=\"total-passed\" class=\"pass\">통과 " + std::to_string(requests - failed) + "</span>";
  // The failed count takes the pass class when it is zero, so a clean run shows no red total.
  page += std::string("<span id=\"total-failed\" class=\"") + (failed > 0 ? "fail" : "pass") + "\">실패 " +
          std::to_string(failed) + "</span>";
  page += "<span id=\"total-checks\">검사 " + std::to_string(report.PassedChecks()) + "/" +
          std::to_string(report.Checks()) + "</span>";
  page += "<span id=\"total-time\">" + number(report.wallSeconds, "%.2f") + "초</span>";
  page += "<span id=\"job-status\">" + text(report.status) + "</span></p>\n";
  if (!report.error.empty()) page += "<p class=\"fail\">" + text(report.error) + "</p>\n";
  page +=
      "<table><thead><tr><th></th><th>요청</th><th>상태</th><th>시간</th><th>크기</th><th>검사</th></tr></thead>"
      "<tbody>\n";
  for (const ReportEntry& entry : report.entries) {
    const bool entryFailed = entry.Failed();
    page += std::string("<tr class=\"request\"><td class=\"") + (entryFailed ? "fail\">✗" : "pass\">✓") + "</td><td>";
    page += "<strong>" + text(entry.method) + "</strong> " + text(entry.name);
    // The iteration number is shown only when the run repeated, matching the suite names in the
    // JUnit report.
    if (report.iterations > 1) page += " (반복 " + std::to_string(entry.iteration) + ")";
    page += "<br><small>" + text(entry.url) + "</small>";
    if (!entry.error.empty()) page += "<div class=\"fail\">" + text(entry.error) + "</div>";
    page += checkRows(entry);
    if (!entry.body.empty()) {
      // The body is cut to kPreviewBytes before escaping, so the limit counts raw text and the
      // escaped preview can be longer.
      page += "<details><summary>응답 미리보기</summary><pre>" + text(CutText(entry.body, kPreviewBytes)) +
              "</pre></details>";
    }
    // A status of 0 means no response arrived, shown as "-".
    page += "</td><td>" + (entry.status != 0 ? std::to_string(entry.status) + " " + text(entry.statusText) : "-");
    // Duration is rounded to whole milliseconds; size is shown in bytes.
    page += "</td><td>" + number(entry.durationMs, "%.0f") + " ms</td><td>" + std::to_string(entry.bytes) + " B</td>";
    page += "<td>" + std::to_string(entry.PassedChecks()) + "/" + std::to_string(entry.checks.size()) + "</td></tr>\n";
  }
  page += "</tbody></table></body></html>\n";
  return page;
}

}  // namespace corvane::command
