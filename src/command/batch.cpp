/*
 * Implements the `run` batch command. It parses and checks the flags, loads the workspace, builds
 * its own app core over a data directory, opens the workspace there, and then starts either a
 * collection or a single-request job and waits for it under one overall timeout. While standard
 * error is a terminal, a ProgressLine thread polls the job, and it is stopped before the finished
 * job is printed as JSON. The exit code comes from ExecutionExit plus the core's record of earlier
 * failures. The summary and the JUnit and HTML reports are all built from one RunReport, and only
 * when at least one of them is wanted.
 */
#include "command/batch.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <thread>

#include "app/app.h"
#include "base/fs.h"
#include "base/json_members.h"
#include "command/batch_flags.h"
#include "command/command.h"
#include "command/environment_secrets.h"
#include "command/html_report.h"
#include "command/junit_report.h"
#include "command/paths.h"
#include "command/report_file.h"
#include "command/run_report.h"
#include "command/run_summary.h"
#include "workspace/files.h"

namespace corvane::command {

namespace {

using namespace std::chrono_literals;

// These limits are checked in RunCommand before any core is created.
constexpr std::chrono::nanoseconds kMaxTimeout = 24h;
constexpr int64_t kMaxIterations = 100000;

// While a run goes and standard error is a terminal, one line shows how far it got; it is
// erased before the result is printed, so scripts and CI see only the result.
class ProgressLine {
 public:
  // Members are set up in declaration order, so mu_, wake_ and stopped_ exist before the body
  // starts the thread. The thread runs only when shown_ is true; otherwise thread_ is never
  // joinable and Stop does nothing.
  ProgressLine(app::App& core, std::string jobID) : core_(core), jobID_(std::move(jobID)) {
    if (!shown_) return;
    thread_ = std::thread([this] { Loop(); });
  }
  ~ProgressLine() { Stop(); }

  // Whether standard error is a terminal, so the line (and the summary after it) is shown.
  bool shown() const { return shown_; }

  // Calling Stop a second time, for example from the destructor, returns early because the joined
  // thread is no longer joinable. The escape sequence then erases the progress line.
  void Stop() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mu_);
      stopped_ = true;
    }
    wake_.notify_all();
    thread_.join();
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
  }

 private:
  void Loop() {
    std::unique_lock lock(mu_);
    // The wait returns true once stopped_ is set, which ends the loop; otherwise it polls get_job
    // every 200 ms. mu_ is held during each poll, so Stop's write to stopped_ waits until a poll
    // in progress has finished.
    while (!wake_.wait_for(lock, 200ms, [this] { return stopped_; })) {
      auto view = core_.Call(Context::Background(), "get_job", {{"id", jobID_}});
      if (!view.ok()) continue;
      int failures = 0;
      // Each result counts as at most one failure: a result with an error or with any test that
      // did not pass adds 1, even when two of its tests failed.
      for (const Json& r : (*view)["results"]) {
        bool failed = !StringMember(r, "error").empty();
        for (const Json& t : ArrayMember(r, "tests")) failed = failed || !BoolMember(t, "passed");
        failures += failed;
      }
      std::fprintf(stderr, "\r\033[K실행 중: %lld/%lld 완료, 실패 %d",
                   static_cast<long long>(NumberMember(*view, "completed")),
                   static_cast<long long>(NumberMember(*view, "total")), failures);
      std::fflush(stderr);
    }
  }

  app::App& core_;
  std::string jobID_;
  const bool shown_ = isatty(STDERR_FILENO) != 0;
  std::mutex mu_;
  std::condition_variable wake_;
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace

// The first pass matches on a string id, which wins at once. The second pass matches on name: one
// item named "login" gives its id, two such items give an error, and none gives a not-found error.
corvane::Result<std::string> SelectID(const Json& document, const char* list, const std::string& text) {
  const Json items = ArrayMember(document, list);
  for (const Json& item : items) {
    // The is_string check stops a non-string id from matching.
    if (item.is_object() && StringMember(item, "id") == text && item["id"].is_string()) return text;
  }
  std::string found;
  int matches = 0;
  for (const Json& item : items) {
    if (!item.is_object()) continue;
    auto name = item.find("name");
    auto id = item.find("id");
    if (name == item.end() || !name->is_string() || *name != text || id == item.end() || !id->is_string()) continue;
    found = id->get<std::string>();
    ++matches;
  }
  if (matches > 1) return Error("같은 이름이 여러 개입니다. ID를 사용하세요");
  if (matches == 0) return Error("지정한 요청/환경이 없습니다");
  return found;
}

// A test whose "passed" is missing or not a boolean counts as failed.
int ExecutionExit(const Json& job) {
  if (StringMember(job, "status") != "done") return 1;
  if (!StringMember(job, "error").empty()) return 1;
  for (const Json& result : ArrayMember(job, "results")) {
    if (!StringMember(result, "error").empty()) return 1;
    for (const Json& test : ArrayMember(result, "tests")) {
      auto passed = test.find("passed");
      if (passed == test.end() || !passed->is_boolean() || !passed->get<bool>()) return 1;
    }
  }
  return 0;
}

int RunCommand(const Invocation& call) {
  BatchFlags flags = ParseBatchFlags("run", call.err);
  // A flag parse error returns 2; every later failure goes through PrintFailure instead.
  if (!flags.base.set->Parse(call.args).ok()) return 2;
  if (!flags.base.set->Args().empty() || flags.workspace->empty()) {
    return PrintFailure(call.err, Error("--workspace 폴더를 지정하세요"));
  }
  auto loaded = workspace::Load(*flags.workspace);
  if (!loaded.ok()) return PrintFailure(call.err, loaded.error());

  // The timeout must be positive and at most 24 hours, and iterations must be between 1 and
  // 100000.
  if (flags.timeout->count() <= 0 || *flags.timeout > kMaxTimeout || *flags.iterations < 1 ||
      *flags.iterations > kMaxIterations) {
    return PrintFailure(call.err, Error("timeout은 0~24시간, iterations는 1~100000으로 지정하세요"));
  }
  auto variables = RunVariables(flags);
  if (!variables.ok()) return PrintFailure(call.err, variables.error());
  // Report paths are checked before the run, so an unusable path fails at once rather than after
  // the job.
  for (const std::string* report : {flags.junit, flags.html}) {
    if (report->empty()) continue;
    if (Status usable = CheckReportPath(*report); !usable.ok()) return PrintFailure(call.err, usable.error());
  }
  const std::string root = PrivateRoot();
  std::string dataDir = *flags.base.dataDir;
  // Without --data-dir, the data directory is derived from the private root and the workspace
  // path; with no private root either, the command fails.
  if (dataDir.empty()) {
    if (root.empty()) return PrintFailure(call.err, Error("--data-dir 폴더를 지정하세요"));
    auto keyed = RunDataDir(root, *flags.workspace);
    if (!keyed.ok()) return PrintFailure(call.err, keyed.error());
    dataDir = *keyed;
  }
  auto environmentSecrets = EnvironmentSecrets(environ);
  if (!environmentSecrets.ok()) return PrintFailure(call.err, environmentSecrets.error());
  std::string index = *flags.secretsIndex;
  // By default the secret index sits under the private root, or under the data directory when
  // there is no root.
  if (index.empty()) index = fs::Join(root.empty() ? dataDir : root, "secret-index.json");

  app::Options options;
  options.root = dataDir;
  options.scriptExecutable = OwnExecutable();
  options.secretIndex = index;
  options.fallbackSecrets = std::move(*environmentSecrets);
  auto created = app::App::New(options);
  if (!created.ok()) return PrintFailure(call.err, created.error());
  std::unique_ptr<app::App> core = std::move(*created);  // closed when it goes out of scope

  // discardChanges is true, so the workspace is opened even when the core holds unsaved changes.
  auto opened = core->Call(call.ctx, "open_workspace", {{"directory", *flags.workspace}, {"discardChanges", true}});
  if (!opened.ok()) return PrintFailure(call.err, opened.error());

  Json params{{"iterations", static_cast<double>(*flags.iterations)}, {"stopOnFailure", *flags.stopOnFailure}};
  if (!variables->empty()) params["variables"] = std::move(*variables);
  std::string method = "start_collection";
  if (!flags.request->empty()) {
    auto id = SelectID(loaded->document, "requests", *flags.request);
    if (!id.ok()) return PrintFailure(call.err, id.error());
    params["requestId"] = *id;
    method = "start_request";
  }
  if (!flags.environment->empty()) {
    auto id = SelectID(loaded->document, "environments", *flags.environment);
    if (!id.ok()) return PrintFailure(call.err, id.error());
    params["environmentId"] = *id;
  }

  // The start time is taken before the start call, so the wall time includes starting the job.
  const auto startedAt = std::chrono::steady_clock::now();
  // The same limited context covers both the start call and the wait, so --timeout bounds the
  // whole run.
  Context limited = Context::WithTimeout(call.ctx, *flags.timeout);
  auto started = core->Call(limited, method, params);
  if (!started.ok()) return PrintFailure(call.err, started.error());
  const std::string jobID = StringMember(*started, "id");

  ProgressLine progress(*core, jobID);
  auto finished = core->Wait(limited, jobID);
  progress.Stop();
  // After a failed wait, the job is cancelled on a fresh background context because limited may
  // already be done, and the code waits up to 1 s for it to end. limited.done() decides between
  // the timeout message and the wait's own error.
  if (!finished.ok()) {
    (void)core->Call(Context::Background(), "cancel_job", {{"id", jobID}});
    (void)core->Wait(Context::WithTimeout(Context::Background(), 1s), jobID);
    if (limited.done()) return PrintFailure(call.err, Error("실행을 취소했거나 전체 제한 시간을 초과했습니다"));
    return PrintFailure(call.err, finished.error());
  }
  PrintJson(call.out, *finished);
  // The printed record holds the latest results only; an earlier failure still fails the run.
  int code = ExecutionExit(*finished);
  if (code == 0 && core->JobHadFailures(jobID)) code = 1;
  // When no summary or report is wanted, the report is never built.
  if (!progress.shown() && flags.junit->empty() && flags.html->empty()) return code;

  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - startedAt;
  const RunReport report = BuildRunReport(*finished, loaded->document, *flags.iterations, wall.count());
  if (progress.shown()) {
    // getenv may return null when NO_COLOR is unset; the pointer is passed to SummaryColour as it
    // is.
    std::fputs(RunSummary(report, SummaryColour(std::getenv("NO_COLOR"))).c_str(), stderr);
    std::fflush(stderr);
  }
  const std::pair<const std::string*, std::string (*)(const RunReport&)> writers[] = {{flags.junit, JUnitReport},
                                                                                      {flags.html, HtmlReport}};
  for (const auto& [path, render] : writers) {
    if (path->empty()) continue;
    // A failed write sets the code from PrintFailure, but the loop still goes on to write the
    // other report.
    if (Status written = WriteReport(*path, render(report)); !written.ok())
      code = PrintFailure(call.err, written.error());
  }
  return code;
}

}  // namespace corvane::command
