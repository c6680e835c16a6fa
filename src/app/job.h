// Job: one run of a request or of the whole collection, followed by clients through its
// summary and view. Its record is changed only under the App's field lock.
//
// Thread-safety: fields are guarded by App's `mu`; `ctx` and `done` are safe from any thread.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "base/context.h"
#include "base/json.h"
#include "httprunner/result.h"

namespace corvane::app {

struct Job {
  std::string id;
  std::string kind;  // "request" or "collection"
  std::string requestId;
  std::string status = "running";  // "running", "done", "failed" or "cancelled"
  int64_t completed = 0;
  int64_t total = 0;
  std::string error;
  std::deque<httprunner::Result> results;
  std::deque<Json> events;
  std::deque<Json> logs;
  int64_t sequence = 0;  // the App's generation when the job was created; orders jobs by age

  // Cancelling it cancels the run. Independent of whoever started the job.
  Context ctx = Context::WithCancel(Context::Background());
  // Ended (cancelled) once the job's thread has finished; waiters wait on it.
  Context done = Context::WithCancel(Context::Background());

  // The summary in the state object.
  Json summary() const {
    return Json{{"id", id},         {"kind", kind},           {"requestId", requestId}, {"status", status},
                {"completed", completed}, {"total", total}, {"error", error}};
  }
};

}  // namespace corvane::app
