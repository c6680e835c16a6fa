// Starting runs of one request or the whole collection on their own threads, following them,
// cancelling them, and feeding a running WebSocket stream.
#include "app/job_runner.h"

#include <algorithm>
#include <cmath>

#include "app/history.h"
#include "base/ids.h"
#include "base/json_members.h"
#include "base/timefmt.h"
#include "base/utf8.h"
#include "model/model.h"

namespace corvane::app {

namespace {

// Start counts jobs whose status is "running" and refuses a fifth while four are running.
constexpr int kMaxRunningJobs = 4;
constexpr size_t kKeptJobs = 24;
constexpr double kMaxIterations = 100000;
// Preview bodies are cut to this many bytes before they go into a job's bounded record.
constexpr size_t kJobPreviewBody = 16000;
constexpr size_t kMaxSocketMessage = 1048576;

// A missing or non-numeric order counts as 0. Together with stable_sort, requests with equal
// orders keep their document order.
double OrderOf(const Json& request) {
  auto it = request.find("order");
  return it != request.end() && it->is_number() ? it->get<double>() : 0;
}

// What a run reads of the document besides its requests: the header (id, globals, the
// scripts switch) and the environments. The requests travel in the plan's selection, so a
// run of one request does not copy thousands of others.
std::shared_ptr<const Json> runView(const model::Document& doc) {
  // Only the header and environments are copied. The selected requests travel separately in the
  // plan, and a missing environment list leaves the key unset.
  Json view = model::Copy(doc.header());
  if (const model::ItemList* environments = doc.list(model::ListKind::kEnvironments)) {
    Json& list = view[model::ListKey(model::ListKind::kEnvironments)];
    for (const model::ItemPtr& environment : *environments) list.push_back(model::Copy(environment->value));
  }
  return std::make_shared<const Json>(std::move(view));
}

bool Failed(const httprunner::Result& r) {
  if (!r.error.empty()) return true;
  // A result fails on any error text or on any single test that did not pass. A result with no
  // tests and no error passes.
  return std::any_of(r.tests.begin(), r.tests.end(), [](const auto& t) { return !t.passed; });
}

// The current local time with its zone offset ("Z" for UTC), to the second.
std::string LocalRFC3339Now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r and tm_gmtoff are POSIX, not standard C++.
  localtime_r(&now, &local);
  char buffer[40];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
  long offset = local.tm_gmtoff;
  if (offset == 0) return std::string(buffer) + "Z";
  char zone[40];
  // For example, an offset of 32400 s gives "+09:00", and -12600 s gives "-03:30" (12600/3600 = 3
  // hours, 1800/60 = 30 minutes).
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', std::labs(offset) / 3600,
                (std::labs(offset) % 3600) / 60);
  return std::string(buffer) + zone;
}

}  // namespace

JobRunner::JobRunner(Owner owner, vault::Vault& vault, std::string scriptExecutable)
    : owner_(std::move(owner)), mu_(*owner_.mu), vault_(vault), scriptExecutable_(std::move(scriptExecutable)) {}

// Joining blocks until each thread has returned from runJob, including threads of jobs that
// finished but were not yet reaped by Start.
JobRunner::~JobRunner() {
  // Every job has been cancelled; a cancelled request or script ends promptly, so waiting
  // for the threads here keeps them from outliving the core they report to.
  for (auto& [job, thread] : workers_) thread.join();
}

corvane::Result<Json> JobRunner::Start(const model::Document& doc, const std::string& directory, const Json& params,
                                       bool collection) {
  // The count is taken under the lock, which is then released. Because callers keep starts one at
  // a time, no other start can register a job between this check and Add.
  int running = 0;
  {
    std::lock_guard lock(mu_);
    for (const auto& [id, job] : jobs_) running += job->status == "running";
  }
  if (running >= kMaxRunningJobs) return Error("동시 실행은 최대 4개입니다");

  std::vector<Json> selection;
  if (const model::ItemList* requests = doc.list(model::ListKind::kRequests)) {
    std::string wanted = StringMember(params, "requestId");
    for (const model::ItemPtr& request : *requests) {
      if (!request->value.is_object()) continue;
      // For a single run, every request whose id equals requestId is selected. Items that are not
      // objects are skipped.
      if (collection || request->id() == wanted) selection.push_back(request->value);
    }
  }
  std::stable_sort(selection.begin(), selection.end(),
                   [](const Json& a, const Json& b) { return OrderOf(a) < OrderOf(b); });
  if (selection.empty()) return Error("실행할 요청이 없습니다");

  // A missing or non-numeric value means one iteration, and 0 is also taken as 1. Values such as
  // 2.5, -1 or 100001 are rejected.
  double iterations = 1;
  if (auto it = params.find("iterations"); it != params.end() && it->is_number()) {
    iterations = it->get<double>();
    if (iterations < 0 || iterations > kMaxIterations || std::floor(iterations) != iterations) {
      return Error("반복 횟수는 1~100000의 정수여야 합니다");
    }
    if (iterations == 0) iterations = 1;
  }

  ScopeMap overrides;
  if (auto given = params.find("variables"); given != params.end() && !given->is_null()) {
    if (!given->is_object()) return Error("variables는 문자열 값의 객체여야 합니다");
    for (const auto& [key, value] : given->items()) {
      if (!value.is_string()) return Error("variables는 문자열 값의 객체여야 합니다");
      overrides[key] = value;
    }
  }

  auto job = std::make_shared<Job>();
  job->id = NewID();
  job->kind = collection ? "collection" : "request";
  job->requestId = StringMember(selection.front(), "id");
  // This is the planned number of requests, e.g. 3 requests × 5 iterations = 15. A run that stops
  // early never reaches it.
  job->total = static_cast<int64_t>(selection.size()) * static_cast<int64_t>(iterations);
  // The job is registered before its thread exists, so View, Cancel and Wait can find it as soon
  // as Start returns its id.
  Add(job);

  RunPlan plan{runView(doc),
               std::move(selection),
               static_cast<int64_t>(iterations),
               StringMember(params, "environmentId"),
               BoolMember(params, "stopOnFailure"),
               directory,
               std::move(overrides)};
  // Threads of finished jobs are joined here, so they never pile up.
  std::erase_if(workers_, [](auto& worker) {
    if (!worker.first->done.done()) return false;
    worker.second.join();
    return true;
  });
  // The lambda shares ownership of the job, so the thread keeps it alive even after Add evicts it
  // from jobs_. The plan is moved into the lambda.
  workers_.emplace_back(job, std::thread([this, job, plan = std::move(plan)] { runJob(job, plan); }));
  return Json{{"id", job->id}, {"status", "running"}};
}

void JobRunner::runJob(const std::shared_ptr<Job>& job, const RunPlan& plan) {
  RunState run;
  run.overrides = plan.overrides;
  run.directory = plan.directory;
  std::string status = "done";
  std::string failure;
  const std::string workspaceID = StringMember(*plan.doc, "id");
  // The outer loop stops as soon as any inner break sets a status other than "done".
  for (int64_t iteration = 0; iteration < plan.iterations && status == "done"; ++iteration) {
    for (const Json& request : plan.selection) {
      // Cancellation is checked only between requests. A request already running is left to end
      // through its own handling of the job's context.
      if (job->ctx.done()) {
        status = "cancelled";
        break;
      }
      // The vault is read again for each request, so each request uses the values returned at that
      // moment.
      auto secrets = vault_.Values(workspaceID, plan.environmentId);
      if (!secrets.ok()) {
        status = "failed";
        failure = secrets.error().message();
        break;
      }
      Executed executed = execute(*plan.doc, request, plan.environmentId, *secrets, run, *job);
      httprunner::Result result = std::move(executed.result);
      if (executed.error) {
        // An execution error replaces whatever partial result came back with a fresh result that
        // carries only ids, the message and a start time.
        result = httprunner::Result{};
        result.id = NewID();
        result.requestId = StringMember(request, "id");
        result.error = executed.error->message();
        result.startedAt = LocalRFC3339Now();
      }
      // Private bodies, headers and extracted values are cleared before the preview is made and
      // the result is recorded, so neither the record nor the history gets them.
      result.privateBody.clear();
      result.privateHeaders.clear();
      result.extracted.clear();
      const bool failed = Failed(result);
      httprunner::Result preview = PreviewResult(result, kJobPreviewBody);
      {
        std::lock_guard lock(mu_);
        ++job->completed;
        job->failedResults += failed;
        // The counter, the failure tally and the preview change under one lock hold, so a view
        // never sees completed without its preview.
        job->AppendResult(std::move(preview));
        // Moved, not copied: a result can hold a body of many megabytes.
        owner_.recordResult(std::move(result));
      }
      // This is called after the lock is released, as Owner requires for persist.
      owner_.persist();
      if (plan.stopOnFailure && failed) {
        status = "failed";
        failure = "검사 실패로 실행을 멈췄습니다";
        break;
      }
    }
  }
  // A cancel that lands during the last request would otherwise be reported as "done".
  if (status == "done" && job->ctx.done()) status = "cancelled";
  {
    std::lock_guard lock(mu_);
    job->status = status;
    job->error = failure;
    job->socketActive = false;
    // Dropping the queue makes Send refuse further messages. The notify below wakes any stream
    // code waiting on it.
    job->outgoing.reset();
    owner_.changed();
  }
  outgoingReady_.notify_all();
  job->ctx.Cancel();
  // done is ended last, after the final status was stored under the lock, so Wait and
  // CancelRunningLocked's callers see the finished record.
  job->done.Cancel();
}

void JobRunner::Add(std::shared_ptr<Job> job) {
  std::lock_guard lock(mu_);
  job->sequence = created_++;
  jobs_[job->id] = std::move(job);
  // At most one job is evicted: the finished job with the lowest sequence. Running jobs, including
  // the new one, are never evicted.
  if (jobs_.size() > kKeptJobs) {
    auto oldest = jobs_.end();
    for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
      if (it->second->status == "running") continue;
      if (oldest == jobs_.end() || it->second->sequence < oldest->second->sequence) oldest = it;
    }
    if (oldest != jobs_.end()) jobs_.erase(oldest);
  }
  owner_.changed();
}

corvane::Result<Json> JobRunner::View(const std::string& id) {
  std::lock_guard lock(mu_);
  auto it = jobs_.find(id);
  if (it == jobs_.end()) return Error("실행 기록이 없습니다");
  return it->second->View();
}

bool JobRunner::Cancel(const std::string& id) {
  std::lock_guard lock(mu_);
  auto it = jobs_.find(id);
  if (it == jobs_.end()) return false;
  // A job that already finished is still found here, so the result is true even though nothing is
  // stopped.
  it->second->ctx.Cancel();
  return true;
}

Status JobRunner::Send(const std::string& id, std::string message) {
  std::lock_guard lock(mu_);
  auto it = jobs_.find(id);
  // The stream must still be running with its queue present and marked active. Otherwise the
  // message is refused before any size check.
  if (it == jobs_.end() || !it->second->outgoing || it->second->status != "running" || !it->second->socketActive) {
    return Error("실행 중인 소켓이 없습니다");
  }
  if (message.size() > kMaxSocketMessage) return Error("메시지는 최대 1MiB입니다");
  // There are at most kOutgoingCapacity (32) queued messages per job. Extra ones are refused, not
  // dropped.
  if (it->second->outgoing->size() >= kOutgoingCapacity) return Error("전송 대기열이 가득 찼습니다");
  it->second->outgoing->push_back(std::move(message));
  outgoingReady_.notify_all();
  return Ok();
}

bool JobRunner::HadFailures(const std::string& id) {
  std::lock_guard lock(mu_);
  auto it = jobs_.find(id);
  return it != jobs_.end() && it->second->failedResults > 0;
}

corvane::Result<Json> JobRunner::Wait(const Context& ctx, const std::string& id) {
  std::shared_ptr<Job> job;
  {
    std::lock_guard lock(mu_);
    auto it = jobs_.find(id);
    if (it == jobs_.end()) return Error("실행을 찾지 못했습니다");
    // The job is held by shared pointer, so waiting survives its eviction from jobs_.
    job = it->second;
  }
  // Wake when either the job finishes or the caller gives up.
  Context either = Context::WithCancel(ctx);
  auto callback = job->done.OnDone([either] { either.Cancel(); });
  // This wakes on whichever comes first. If the job already ended, OnDone's callback cancels
  // either before Wait blocks, assuming OnDone fires for an already ended context.
  either.Wait();
  job->done.RemoveCallback(callback);
  // When the job has finished, its view is returned even if the caller's context also ended.
  if (!job->done.done()) return ctx.err();
  std::lock_guard lock(mu_);
  return job->View();
}

Json JobRunner::SummariesLocked() const {
  Json summaries = Json::array();
  // Jobs are listed in id order from the map, not by age.
  for (const auto& [id, job] : jobs_) summaries.push_back(job->Summary());
  return summaries;
}

std::vector<Context> JobRunner::CancelRunningLocked() {
  std::vector<Context> running;
  for (const auto& [id, job] : jobs_) {
    if (job->status != "running") continue;
    job->ctx.Cancel();
    // The done signals are returned so the caller can wait on them after releasing mu. Each job's
    // thread takes mu before it ends done, so waiting while holding mu would block.
    running.push_back(job->done);
  }
  return running;
}

}  // namespace corvane::app
