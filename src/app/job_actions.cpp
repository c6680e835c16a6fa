// The job actions of the core: starting runs of one request or the whole collection,
// following and cancelling them, feeding a running WebSocket stream, and reading a result back
// from the response history. The runs themselves belong to the job runner.
#include "app/app.h"
#include "base/json_members.h"

namespace corvane::app {

corvane::Result<Json> App::startRequest(const Context&, const Json& params) { return start(params, false); }
corvane::Result<Json> App::startCollection(const Context&, const Json& params) { return start(params, true); }

corvane::Result<Json> App::start(const Json& params, bool collection) {
  // Holding the action lock keeps the check of running jobs and the new job's registration
  // free of other starts.
  std::lock_guard actions(actions_);
  model::Document doc;
  std::string directory;
  {
    std::lock_guard lock(mu_);
    if (closed_) return Error("앱이 종료 중입니다");
    doc = doc_;
    directory = directory_;
  }
  return runner_->Start(doc, directory, params, collection);
}

corvane::Result<Json> App::getJob(const Context&, const Json& params) {
  return runner_->View(StringMember(params, "id"));
}

corvane::Result<Json> App::cancelJob(const Context&, const Json& params) {
  return Json{{"cancelled", runner_->Cancel(StringMember(params, "id"))}};
}

corvane::Result<Json> App::sendSocket(const Context&, const Json& params) {
  Status sent = runner_->Send(StringMember(params, "id"), StringMember(params, "message"));
  if (!sent.ok()) return sent.error();
  return Json{{"sent", true}};
}

corvane::Result<Json> App::getResponse(const Context&, const Json& params) {
  std::lock_guard lock(mu_);
  const std::string id = StringMember(params, "id");
  for (const auto& r : history_) {
    if (r.id == id) return httprunner::ToJson(r);
  }
  return Error("응답 기록을 찾지 못했습니다");
}

bool App::JobHadFailures(const std::string& jobID) { return runner_->HadFailures(jobID); }

corvane::Result<Json> App::Wait(const Context& ctx, const std::string& id) { return runner_->Wait(ctx, id); }

}  // namespace corvane::app
