// Job: one run of a request or of the whole collection, followed by clients through its
// summary and view. Its record is bounded by count and bytes in every list, and the byte
// counts are kept as entries come and go so bounding costs one encoding per entry.
//
// Thread-safety: fields are guarded by the core's field lock, except `ctx` and `done`, which are safe
// from any thread, and the run's own state (scopes), which only the job's thread touches.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/json.h"
#include "httprunner/result.h"

namespace corvane::app {

inline constexpr size_t kOutgoingCapacity = 32;

struct Job {
  std::string id;
  std::string kind;  // "request" or "collection"
  std::string requestId;
  std::string status = "running";  // "running", "done", "failed" or "cancelled"
  int64_t completed = 0;
  int64_t total = 0;
  std::string error;
  std::deque<httprunner::Result> results;  // previews, oldest first
  std::deque<Json> events;
  std::deque<Json> logs;
  size_t resultBytes = 0;
  size_t eventBytes = 0;
  size_t logBytes = 0;
  // Messages for a running WebSocket stream; gone once the job has finished.
  std::optional<std::deque<std::string>> outgoing = std::deque<std::string>();
  bool socketActive = false;
  // Results that failed (an error or a failed check), counted over the whole run: the record
  // keeps only the latest results, and a failure must not drop out of sight with them.
  int64_t failedResults = 0;
  int64_t sequence = 0;  // counts the jobs added before this one; orders jobs by age

  // Cancelling it cancels the run. Independent of whoever started the job.
  Context ctx = Context::WithCancel(Context::Background());
  // Ended (cancelled) once the job's thread has finished; waiters wait on it.
  Context done = Context::WithCancel(Context::Background());

  // The summary in the state object.
  Json Summary() const;
  // The view of get_job and Wait: exactly id, kind, status, completed, total, results,
  // events, logs and error.
  Json View() const;

  void AppendResult(const httprunner::Result& preview);
  void AppendEvent(Json event);
  void AppendLog(Json line);
};

}  // namespace corvane::app
