/*
 * Turns a finished job's JSON and the workspace document into a RunReport and supplies counts over
 * it. BuildRunReport decodes each job result into an entry, naming it through a lookup built from
 * the document's requests; the counting methods sum over entries and their checks, and two helpers
 * render seconds and check values as text.
 */
#include "command/run_report.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "base/json_members.h"

namespace corvane::command {

int ReportEntry::PassedChecks() const {
  return static_cast<int>(std::count_if(checks.begin(), checks.end(), [](const ReportCheck& c) { return c.passed; }));
}

int RunReport::FailedEntries() const {
  return static_cast<int>(
      std::count_if(entries.begin(), entries.end(), [](const ReportEntry& e) { return e.Failed(); }));
}

int RunReport::Checks() const {
  int count = 0;
  for (const ReportEntry& e : entries) count += static_cast<int>(e.checks.size());
  return count;
}

int RunReport::PassedChecks() const {
  int count = 0;
  for (const ReportEntry& e : entries) count += e.PassedChecks();
  return count;
}

RunReport BuildRunReport(const Json& job, const Json& document, int64_t iterations, double wallSeconds) {
  // A request that failed before it was sent has a result without a method; the document tells it.
  std::map<std::string, std::pair<std::string, std::string>> requests;  // id -> name, method
  for (const Json& request : ArrayMember(document, "requests")) {
    const std::string name = StringMember(request, "name");
    // A request without a name is listed by its id; a duplicate id keeps the last request.
    requests[StringMember(request, "id")] = {name.empty() ? StringMember(request, "id") : name,
                                             StringMember(request, "method")};
  }
  RunReport report;
  report.completed = static_cast<int64_t>(NumberMember(job, "completed"));
  report.total = static_cast<int64_t>(NumberMember(job, "total"));
  report.iterations = iterations;
  report.status = StringMember(job, "status");
  report.error = StringMember(job, "error");
  report.wallSeconds = wallSeconds;
  std::map<std::string, int64_t> seen;
  for (const Json& encoded : ArrayMember(job, "results")) {
    httprunner::Result result = httprunner::FromJson(encoded);
    ReportEntry entry;
    auto known = requests.find(result.requestId);
    entry.name = known != requests.end() ? known->second.first : result.requestId;
    // Iterations are counted per request id in result order: three results for one id get 1, 2 and
    // 3, whatever the iterations argument says.
    entry.iteration = ++seen[result.requestId];
    // The document's method fills in only when the result has none and the request is known; an
    // unknown id keeps the result's method, even when empty.
    entry.method = !result.method.empty() || known == requests.end() ? result.method : known->second.second;
    entry.url = std::move(result.url);
    entry.status = result.status;
    entry.statusText = std::move(result.statusText);
    entry.durationMs = result.duration;
    entry.bytes = result.bytes;
    entry.startedAt = std::move(result.startedAt);
    entry.error = std::move(result.error);
    entry.body = std::move(result.body);
    entry.checks = std::move(result.tests);
    report.entries.push_back(std::move(entry));
  }
  return report;
}

std::string FormatSeconds(double seconds) {
  char text[64];
  // Negative durations print as 0.000; three decimals are kept, so 1.23456 gives 1.235.
  std::snprintf(text, sizeof text, "%.3f", std::max(0.0, seconds));
  return text;
}

std::string CheckValueText(const Json& value) {
  // Strings print without quotes; other values print as their JSON encoding, such as 42 or true.
  return value.is_string() ? value.get<std::string>() : EncodeJson(value);
}

}  // namespace corvane::command
