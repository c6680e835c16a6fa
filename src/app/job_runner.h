// JobRunner: the runs of one request or of the whole collection. Each job runs its selected
// requests, iteration by iteration, on a thread of its own: it keeps the run's variable scopes
// and private values, runs the scripts in their isolated worker and the request through the
// HTTP engine, hides every private value in the result, and hands the result to the core for
// its response history. Clients follow a job by its view, cancel it and feed a running
// WebSocket stream; at most four jobs run at once and 24 are kept.
//
// Thread-safety: all public members are safe from any thread. The records of jobs are guarded
// by the core's field lock, which the runner shares: members ending in "Locked" expect the
// caller to hold it, the others take it themselves. A job's scopes belong to its thread alone.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/job.h"
#include "app/run_scopes.h"
#include "base/context.h"
#include "base/json.h"
#include "httprunner/execute.h"
#include "httprunner/result.h"
#include "httprunner/types.h"
#include "model/document.h"
#include "scripting/types.h"
#include "vault/vault.h"

namespace corvane::app {

class JobRunner {
 public:
  // What the runner asks of the core it belongs to.
  struct Owner {
    std::mutex* mu = nullptr;  // the core's field lock, guarding every job record
    // With mu held: something that clients show has changed.
    std::function<void()> changed;
    // With mu held: a finished result for the response history.
    std::function<void(httprunner::Result)> recordResult;
    // Without mu, after a result was recorded: the recovery files are brought up to date.
    std::function<void()> persist;
  };

  JobRunner(Owner owner, vault::Vault& vault, std::string scriptExecutable);
  // Waits for every job's thread; the jobs must have been cancelled.
  ~JobRunner();
  JobRunner(const JobRunner&) = delete;
  JobRunner& operator=(const JobRunner&) = delete;

  // Starts a job over the requests of doc (one by requestId, or all for a collection), with
  // the parameters environmentId, iterations, stopOnFailure and variables (an object of plain
  // values that override globals and environment values for this run), and returns its id
  // and status.
  // The caller keeps other starts out until this returns.
  corvane::Result<Json> Start(const model::Document& doc, const std::string& directory, const Json& params,
                              bool collection);
  // Registers a job; the oldest finished one goes when more than 24 are kept.
  void Add(std::shared_ptr<Job> job);

  // The view of a job, or "실행 기록이 없습니다".
  corvane::Result<Json> View(const std::string& id);
  // Cancels a job; false when there is none with that id.
  bool Cancel(const std::string& id);
  // Queues a message for the job's running WebSocket stream.
  Status Send(const std::string& id, std::string message);
  // Waits until the job has finished (its view) or the context ends (the context's error).
  corvane::Result<Json> Wait(const Context& ctx, const std::string& id);
  // Whether any result of the job failed, including results its bounded record dropped.
  bool HadFailures(const std::string& id);

  // The summaries of all jobs, for the state object.
  Json SummariesLocked() const;
  // Cancels every running job and returns their completion signals.
  std::vector<Context> CancelRunningLocked();

 private:
  // What a job's thread runs: the document as it was at the start (without its requests),
  // the selected requests in order, and the parameters.
  struct RunPlan {
    std::shared_ptr<const Json> doc;
    std::vector<Json> selection;
    int64_t iterations = 1;
    std::string environmentId;
    bool stopOnFailure = false;
    std::string directory;
    ScopeMap overrides;
  };
  // The state one job's thread keeps across its requests.
  struct RunState {
    RunScopes scopes;
    ScopeMap overrides;  // plain values given for this run
    bool scopesBuilt = false;
    std::optional<Error> scopesError;
    ScopeMap requestVariables;
    std::map<std::string, std::string> extracted;  // the run-extracted values
    std::string directory;                         // the workspace folder
  };
  struct Executed {
    httprunner::Result result;
    std::optional<Error> error;
  };

  void runJob(const std::shared_ptr<Job>& job, const RunPlan& plan);
  // Runs one request of the job (in execution.cpp).
  Executed execute(const Json& doc, const Json& request, const std::string& environmentId,
                   const std::map<std::string, std::string>& secrets, RunState& run, Job& job);
  // Runs a WebSocket, server-sent events or gRPC request (in execution.cpp).
  Executed executeStream(const Json& requestObject, const httprunner::Request& request,
                         const httprunner::RunInputs& inputs, const std::string& protocol, RunState& run, Job& job);
  // Hides the run's private values in a finished result.
  static httprunner::Result finishResult(httprunner::Result result, const RunScopes& scopes);
  class JobOutgoing;
  Status buildScopes(RunScopes& scopes, const Json& doc, const httprunner::Workspace& values,
                     const std::string& environmentId, const std::map<std::string, std::string>& secrets,
                     const ScopeMap& overrides);
  Status runScript(const std::string& phase, const std::string& code, RunState& run, httprunner::Request& request,
                   const httprunner::Result* response, Job& job, std::vector<scripting::TestResult>& tests);

  const Owner owner_;
  std::mutex& mu_;
  vault::Vault& vault_;
  const std::string scriptExecutable_;

  std::map<std::string, std::shared_ptr<Job>> jobs_;  // guarded by mu
  // Notified when a message is queued for a stream or a job's queue goes away.
  std::condition_variable outgoingReady_;
  int64_t created_ = 0;  // jobs added so far; guarded by mu

  // The threads of jobs, joined once their job is done (when the next job starts) or at
  // destruction. Touched only by Start, which its callers keep one at a time, and the
  // destructor.
  std::vector<std::pair<std::shared_ptr<Job>, std::thread>> workers_;
};

}  // namespace corvane::app
