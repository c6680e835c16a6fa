#include "app/app.h"

#include <cstdlib>

#include "app/history.h"
#include "base/fs.h"
#include "base/userdirs.h"
#include "base/version.h"
#include "model/model.h"
#include "model/validation.h"
#include "workspace/localpath.h"

namespace corvane::app {

namespace {

constexpr uint64_t kRecoveryLimit = 35651584;  // 34 MiB
constexpr uint64_t kHistoryLimit = 33554432;   // 32 MiB
constexpr size_t kKeptJobs = 24;
constexpr auto kCloseJobWait = std::chrono::seconds(3);

const char* const kClosing = "앱이 종료 중입니다";

// The recovery files are rewritten after every change and every result; replacing them
// atomically keeps old or new content for readers and after a crash, while flushing each
// one to disk would cost a disk round trip per request of a run.
constexpr fs::Durability kRecoveryDurability = fs::Durability::kReplaced;
const char* const kDirtyRecoveryNotice =
    "저장하지 않은 복구본입니다. 새 폴더에 저장하면 기존 파일을 보존할 수 있어요.";

corvane::Result<std::string> PrivateDataFolder(const std::string& given) {
  std::string folder = given;
  if (folder.empty()) {
    const char* env = std::getenv("CORVANE_USER_DATA");
    folder = env == nullptr ? "" : env;
  }
  if (folder.empty()) {
    auto config = UserConfigDir();
    if (!config.ok()) return config.error();
    folder = fs::Join(*config, "Corvane");
  }
  auto absolute = fs::Absolute(folder);
  if (!absolute.ok()) return absolute.error();
  if (Status made = fs::MakeDirs(*absolute, 0700); !made.ok()) return made.error();
  return fs::EvalSymlinks(*absolute);
}

}  // namespace

bool containsPath(const std::string& base, const std::string& target) {
  auto rel = fs::Rel(base, target);
  if (!rel.ok()) return false;
  return *rel != ".." && rel->rfind("../", 0) != 0;
}

corvane::Result<std::unique_ptr<App>> App::New(const Options& options) {
  std::unique_ptr<App> app(new App());
  auto root = PrivateDataFolder(options.root);
  if (!root.ok()) return root.error();
  app->root_ = *root;

  auto index = localpath::Resolve(options.secretIndex.empty() ? fs::Join(app->root_, kSecretIndexFile)
                                                               : options.secretIndex);
  if (!index.ok()) return index.error();

  app->doc_ = std::make_shared<const Json>(model::New(model::kDefaultWorkspaceName));
  app->dirty_ = true;
  app->vault_ = std::make_unique<vault::Vault>(
      options.vaultBackend ? options.vaultBackend : vault::NewOSBackend(), *index);
  app->serverRoot_ = options.serverRoot;
  app->scriptExecutable_ = options.scriptExecutable;
  app->secretIndex_ = *index;
  app->gitExecutable_ = options.gitExecutable;
  app->gitDirectory_ = options.gitDirectory;

  app->registerActions();
  app->restoreRecovery();
  app->restoreHistory();
  return app;
}

App::~App() {
  Close();
  // Every job has been cancelled; a cancelled request or script ends promptly, so waiting
  // for the threads here keeps them from outliving the core they report to.
  std::lock_guard actions(actions_);
  for (auto& [job, thread] : workers_) thread.join();
}

void App::registerActions() {
  using namespace std::placeholders;
  lockFree_["get_state"] = std::bind(&App::getState, this, _1, _2);
  lockFree_["get_workspace"] = std::bind(&App::getState, this, _1, _2);
  lockFree_["state_revision"] = std::bind(&App::stateRevision, this, _1, _2);
  lockFree_["get_job"] = std::bind(&App::getJob, this, _1, _2);
  lockFree_["cancel_job"] = std::bind(&App::cancelJob, this, _1, _2);
  lockFree_["send_socket"] = std::bind(&App::sendSocket, this, _1, _2);
  lockFree_["get_response"] = std::bind(&App::getResponse, this, _1, _2);
  lockFree_["start_request"] = std::bind(&App::startRequest, this, _1, _2);
  lockFree_["start_collection"] = std::bind(&App::startCollection, this, _1, _2);
  serialized_["dispatch"] = std::bind(&App::dispatch, this, _1, _2);
  serialized_["new_workspace"] = std::bind(&App::newWorkspace, this, _1, _2);
  serialized_["open_workspace"] = std::bind(&App::openWorkspace, this, _1, _2);
  serialized_["save_workspace"] = std::bind(&App::saveWorkspace, this, _1, _2);
  serialized_["discard_changes"] = std::bind(&App::discardChanges, this, _1, _2);
  serialized_["set_secret"] = std::bind(&App::setSecret, this, _1, _2);
}

// A recovery file that does not read, decode or validate is ignored: the program then
// starts with the new document.
void App::restoreRecovery() {
  auto bytes = fs::ReadLimited(fs::Join(root_, kRecoveryFile), kRecoveryLimit);
  if (!bytes.ok()) return;
  auto decoded = DecodeJson(*bytes);
  if (!decoded.ok() || !decoded->is_object()) return;
  Json workspace = ObjectMember(*decoded, "workspace");
  if (!decoded->contains("workspace") || !model::Validate(workspace).ok()) return;

  doc_ = std::make_shared<const Json>(std::move(workspace));
  dirty_ = BoolMember(*decoded, "dirty");
  std::string directory = StringMember(*decoded, "directory");
  if (directory.empty()) return;
  auto checked = checkedDir(directory);
  if (!checked.ok()) return;
  auto loaded = workspace::Load(*checked);
  if (!loaded.ok()) return;
  files_ = loaded->files;
  if (dirty_) {
    // The unsaved copy stays, detached from the folder, so that saving it cannot silently
    // overwrite what the folder holds now.
    recoveryError_ = kDirtyRecoveryNotice;
  } else {
    doc_ = std::make_shared<const Json>(std::move(loaded->document));
    directory_ = loaded->files.Directory;
  }
}

void App::restoreHistory() {
  auto bytes = fs::ReadLimited(fs::Join(root_, kHistoryFile), kHistoryLimit);
  if (!bytes.ok()) return;
  auto decoded = DecodeJson(*bytes);
  if (!decoded.ok() || !decoded->is_array()) return;
  std::vector<httprunner::Result> history;
  for (const Json& entry : *decoded) history.push_back(httprunner::FromJson(entry));
  history_ = trimHistory(std::move(history));
}

corvane::Result<Json> App::Call(const Context& ctx, const std::string& method, const Json& given) {
  const Json params = given.is_object() ? given : Json::object();
  if (auto it = lockFree_.find(method); it != lockFree_.end()) return it->second(ctx, params);

  std::lock_guard actions(actions_);
  {
    std::lock_guard lock(mu_);
    if (closed_) return Error(kClosing);
  }
  auto it = serialized_.find(method);
  if (it == serialized_.end()) return Error("지원하지 않는 동작: " + method);
  return it->second(ctx, params);
}

Json App::Snapshot() {
  Document doc;
  Json state = Json::object();
  {
    std::lock_guard lock(mu_);
    doc = doc_;
    state["revision"] = revision_;
    state["generation"] = generation_;
    state["dirty"] = dirty_;
    state["directory"] = directory_;
    state["version"] = kVersion;
    state["git"] = gitsync::ToJson(gitState_);
    Json jobs = Json::array();
    for (const auto& [id, job] : jobs_) jobs.push_back(job->summary());
    state["jobs"] = std::move(jobs);
    Json history = Json::array();
    for (const auto& r : history_) {
      Json tests = Json::array();
      for (const auto& t : r.tests) tests.push_back(httprunner::ToJson(t));
      history.push_back(Json{{"id", r.id},
                             {"requestId", r.requestId},
                             {"status", r.status},
                             {"duration", r.duration},
                             {"startedAt", r.startedAt},
                             {"error", r.error},
                             {"tests", std::move(tests)}});
    }
    state["history"] = std::move(history);
    state["mock"] = nullptr;
    state["canUndo"] = !past_.empty();
    state["canRedo"] = !future_.empty();
    state["recoveryError"] = recoveryError_;
  }
  // The document is immutable once stored, so copying it and asking the vault for its
  // secret names happen outside the field lock.
  state["workspace"] = *doc;
  Json names = Json::array();
  auto id = doc->find("id");
  if (id != doc->end() && id->is_string()) {
    for (const auto& entry : vault_->Names(id->get<std::string>())) names.push_back(vault::ToJson(entry));
  }
  state["secretNames"] = std::move(names);
  return state;
}

corvane::Result<Json> App::getState(const Context&, const Json&) { return Snapshot(); }

corvane::Result<Json> App::stateRevision(const Context&, const Json&) {
  std::lock_guard lock(mu_);
  return Json{{"generation", generation_}};
}

void App::persist() {
  std::lock_guard persisting(persistMu_);
  Document doc;
  std::string directory;
  bool dirty;
  std::vector<httprunner::Result> history;
  {
    std::lock_guard lock(mu_);
    doc = doc_;
    directory = directory_;
    dirty = dirty_;
    history = history_;
  }
  auto remember = [this](const Error& error) {
    std::lock_guard lock(mu_);
    recoveryError_ = error.message();
  };
  // A run's results change only the history; the recovery file is rewritten when what it
  // holds changed (documents are immutable, so the same pointer means the same content).
  if (doc != written_.doc || directory != written_.directory || dirty != written_.dirty) {
    // Written member by member so the document is encoded in place instead of copied first.
    std::string recovery = "{\"directory\":" + EncodeJson(Json(directory)) +
                           ",\"dirty\":" + (dirty ? "true" : "false") + ",\"workspace\":" + EncodeJson(*doc) + "}";
    if (Status written = fs::AtomicWrite(fs::Join(root_, kRecoveryFile), recovery, kRecoveryDurability);
        !written.ok()) {
      remember(written.error());
      written_ = {};
    } else {
      written_ = {doc, directory, dirty};
    }
  }
  Json previews = Json::array();
  for (const auto& r : history) previews.push_back(httprunner::ToJson(previewResult(r, kHistoryPreviewBody)));
  if (Status written = fs::AtomicWrite(fs::Join(root_, kHistoryFile), EncodeJson(previews), kRecoveryDurability);
      !written.ok()) {
    remember(written.error());
  }
}

corvane::Result<std::string> App::checkedDir(const std::string& directory) {
  if (directory.empty()) return Error("작업 폴더를 선택하세요");
  auto resolved = localpath::Resolve(directory);
  if (!resolved.ok()) return resolved.error();
  if (!serverRoot_.empty()) {
    auto served = localpath::Resolve(serverRoot_);
    if (!served.ok() || !containsPath(*served, *resolved)) return Error("서버 작업 폴더 밖에 접근할 수 없습니다");
  }
  if (containsPath(root_, *resolved) || containsPath(*resolved, root_)) {
    return Error("개인 설정·기록 폴더와 작업 폴더는 분리하세요");
  }
  return resolved;
}

Status App::requireClean(const Json& params) {
  std::lock_guard lock(mu_);
  if (dirty_ && !BoolMember(params, "discardChanges")) {
    return Error("저장하지 않은 변경이 있습니다. 먼저 저장하거나 discardChanges:true를 명시하세요");
  }
  return Ok();
}

void App::addJob(std::shared_ptr<Job> job) {
  std::lock_guard lock(mu_);
  job->sequence = generation_;
  jobs_[job->id] = std::move(job);
  if (jobs_.size() > kKeptJobs) {
    auto oldest = jobs_.end();
    for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
      if (it->second->status == "running") continue;
      if (oldest == jobs_.end() || it->second->sequence < oldest->second->sequence) oldest = it;
    }
    if (oldest != jobs_.end()) jobs_.erase(oldest);
  }
  ++generation_;
}

void App::Close() {
  std::call_once(closeOnce_, [this] {
    std::lock_guard actions(actions_);
    std::vector<Context> running;
    {
      std::lock_guard lock(mu_);
      closed_ = true;
      for (const auto& [id, job] : jobs_) {
        if (job->status != "running") continue;
        job->ctx.Cancel();
        running.push_back(job->done);
      }
    }
    // Jobs get one shared grace period; one that ignores cancellation is left behind.
    const auto deadline = Context::Clock::now() + kCloseJobWait;
    for (const Context& done : running) {
      auto left = deadline - Context::Clock::now();
      if (left <= Context::Clock::duration::zero() || !done.WaitFor(left)) break;
    }
    persist();
  });
}

}  // namespace corvane::app
