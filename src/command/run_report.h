// What the readable outputs of `run` (the JUnit and HTML reports, the terminal summary) show
// of a finished job: each kept result with the name of its request, its iteration and its
// checks, and the totals. Everything comes from the job as printed, so every secret is
// already hidden the way the job hides it.
//
// Thread-safety: value types and pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "httprunner/result.h"

namespace corvane::command {

using ReportCheck = httprunner::TestResult;

struct ReportEntry {
  std::string name;  // the request's name, or its id when it has none
  std::string method;
  std::string url;
  int64_t iteration = 1;  // counted per request among the kept results
  int status = 0;
  std::string statusText;
  double durationMs = 0;
  int64_t bytes = 0;
  std::string startedAt;
  std::string error;  // a request that could not be sent or whose script failed
  std::string body;   // the response preview
  std::vector<ReportCheck> checks;

  int PassedChecks() const;
  bool Failed() const { return !error.empty() || PassedChecks() != static_cast<int>(checks.size()); }
};

struct RunReport {
  std::vector<ReportEntry> entries;
  int64_t completed = 0;
  int64_t total = 0;
  int64_t iterations = 1;
  std::string status;  // the job's status: "done", "failed", "cancelled"
  std::string error;
  double wallSeconds = 0;

  int FailedEntries() const;
  int Checks() const;
  int PassedChecks() const;
};

// The report of a finished job; document names the requests.
RunReport BuildRunReport(const Json& job, const Json& document, int64_t iterations, double wallSeconds);

// "1.234": seconds with three decimals, as JUnit readers expect.
std::string FormatSeconds(double seconds);
// A check's expected or actual value as one line of text: strings as they are, others as JSON.
std::string CheckValueText(const Json& value);

}  // namespace corvane::command
