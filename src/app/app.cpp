/*
 * Implements App: building it from Options, restoring recovery and history from the private data
 * folder, dispatching named actions, assembling the state object, persisting, checking folders and
 * shutting down. New resolves every path before the core exists, then wires a JobRunner whose
 * callbacks write into App's fields. Call and CallEncoded both go through run, which answers
 * lock-free actions at once and runs the others under actions_ unless Close has set closed_.
 * persist copies fields under mu_ and writes outside it, serialized by persistMu_. Close cancels
 * jobs, waits one shared grace period, then persists and flushes the writer.
 */
#include "app/app.h"

#include <cstdlib>

#include "app/actions.h"
#include "app/history.h"
#include "base/fs.h"
#include "base/json_members.h"
#include "base/userdirs.h"
#include "base/version.h"
#include "gitsync/service.h"
#include "model/model.h"
#include "model/validation.h"
#include "workspace/localpath.h"

namespace corvane::app {

namespace {

// A recovery file bigger than this fails the read and is ignored; the tests use one byte more.
constexpr uint64_t kRecoveryLimit = 35651584;  // 34 MiB
// A history file that fails this read leaves the history empty.
constexpr uint64_t kHistoryLimit = 33554432;   // 32 MiB
// One total budget for all jobs at Close, not a per-job wait.
constexpr auto kCloseJobWait = std::chrono::seconds(3);

// What run answers for every non-lock-free method once closed_ is set.
const char* const kClosing = "앱이 종료 중입니다";

const char* const kDirtyRecoveryNotice = "저장하지 않은 복구본입니다. 새 폴더에 저장하면 기존 파일을 보존할 수 있어요.";

// Picks the folder in order: the given one, CORVANE_USER_DATA, then a Corvane folder in the user
// config dir. It is made absolute, created with mode 0700 and has symlinks resolved, so
// checkedDir's containment tests compare real paths.
corvane::Result<std::string> PrivateDataFolder(const std::string& given) {
  std::string folder = given;
  if (folder.empty()) {
    const char* env = std::getenv("CORVANE_USER_DATA");
    // An unset variable and an empty one both fall through to the config folder.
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

// Compares the relative path from base: base /a and target /a/b give "b" (inside), /a gives "."
// (inside), /ab gives "../ab" (outside). A failed Rel counts as outside.
bool ContainsPath(const std::string& base, const std::string& target) {
  auto rel = fs::Rel(base, target);
  if (!rel.ok()) return false;
  return *rel != ".." && rel->rfind("../", 0) != 0;
}

corvane::Result<std::unique_ptr<App>> App::New(const Options& options) {
  // Everything that can fail comes before the core exists: a core that is destroyed half
  // built would shut down and write recovery files it has no folder for.
  auto root = PrivateDataFolder(options.root);
  if (!root.ok()) return root.error();
  // The secret index defaults to a file in the private folder; either path is resolved the same
  // way.
  auto index =
      localpath::Resolve(options.secretIndex.empty() ? fs::Join(*root, kSecretIndexFile) : options.secretIndex);
  if (!index.ok()) return index.error();

  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<App> app(new App());
  app->root_ = *root;
  // A new default workspace counts as dirty, since it was never saved.
  app->doc_ = model::Document::FromJson(model::New(model::kDefaultWorkspaceName));
  app->dirty_ = true;
  app->vault_ = std::make_unique<vault::Vault>(options.vaultBackend ? options.vaultBackend : vault::NewOSBackend(),
                                               *index, options.fallbackSecrets);
  app->serverRoot_ = options.serverRoot;
  app->secretIndex_ = *index;
  app->gitExecutable_ = options.gitExecutable;
  app->gitDirectory_ = options.gitDirectory;
  app->git_ = app->newGitService();

  // The callbacks capture a raw pointer; both writer_ and runner_ are owned by the App they call
  // back into.
  App* raw = app.get();
  app->writer_ =
      std::make_unique<RecoveryWriter>(app->root_, [raw](const Error& error) { raw->recordRecoveryError(error); });
  // owner.mu hands the runner App's field lock; the callbacks below touch guarded fields without
  // taking it themselves.
  JobRunner::Owner owner;
  owner.mu = &raw->mu_;
  owner.changed = [raw] { ++raw->generation_; };
  owner.recordResult = [raw](httprunner::Result result) {
    // Prepended, so history_[0] is the newest result; bumping historyVersion_ tells persist to
    // write the history again.
    raw->history_.insert(raw->history_.begin(), std::move(result));
    raw->history_ = TrimHistory(std::move(raw->history_));
    ++raw->historyVersion_;
    ++raw->generation_;
  };
  owner.persist = [raw] { raw->persist(); };
  app->runner_ = std::make_unique<JobRunner>(std::move(owner), *app->vault_, options.scriptExecutable);
  // Recovery is restored after the paths and serverRoot_ are set, because it calls checkedDir.
  app->registerActions();
  app->restoreRecovery();
  app->restoreHistory();
  return app;
}

App::~App() {
  Close();
  // The runner waits for the threads of the cancelled jobs, before the fields they report to go.
  std::lock_guard actions(actions_);
  runner_.reset();
}

// Rows without a handler are skipped, so their names reach run's unsupported-action error.
void App::registerActions() {
  for (const ActionRow& row : ActionTable()) {
    if (row.handler == nullptr) continue;
    Action action = [this, handler = row.handler](const Context& ctx, const Json& params) {
      return handler(*this, ctx, params);
    };
    (row.lock == ActionLock::kLockFree ? lockFree_ : serialized_)[std::string(row.name)] = std::move(action);
  }
}

// A recovery file that does not read, decode or validate is ignored: the program then
// starts with the new document.
void App::restoreRecovery() {
  auto bytes = fs::ReadLimited(fs::Join(root_, kRecoveryFile), kRecoveryLimit);
  if (!bytes.ok()) return;
  auto decoded = DecodeJson(*bytes);
  if (!decoded.ok() || !decoded->is_object()) return;
  // A file without a workspace key keeps the new document and its dirty flag.
  if (!decoded->contains("workspace")) return;
  // Moved out, not copied: values under unknown keys may nest deeply.
  Json& stored = (*decoded)["workspace"];
  // A non-object workspace becomes an empty object, which Validate then judges.
  model::Document workspace = model::Document::FromJson(stored.is_object() ? std::move(stored) : Json::object());
  if (!model::Validate(workspace).ok()) return;

  doc_ = std::move(workspace);
  dirty_ = BoolMember(*decoded, "dirty");
  std::string directory = StringMember(*decoded, "directory");
  // Without a directory the recovered copy stays, detached from any folder.
  if (directory.empty()) return;
  auto checked = checkedDir(directory);
  if (!checked.ok()) return;
  // An unreadable or missing folder keeps the recovered copy with no directory.
  auto loaded = workspace::Load(*checked);
  if (!loaded.ok()) return;
  files_ = loaded->files;
  if (dirty_) {
    // The unsaved copy stays, detached from the folder, so that saving it cannot silently
    // overwrite what the folder holds now.
    recoveryError_ = kDirtyRecoveryNotice;
  } else {
    // Clean recovery: the folder's current document replaces the recovered copy and the folder
    // becomes the workspace directory.
    doc_ = model::Document::FromJson(std::move(loaded->document));
    directory_ = loaded->files.Directory;
  }
}

void App::restoreHistory() {
  auto bytes = fs::ReadLimited(fs::Join(root_, kHistoryFile), kHistoryLimit);
  if (!bytes.ok()) return;
  auto decoded = DecodeJson(*bytes);
  if (!decoded.ok() || !decoded->is_array()) return;
  std::vector<httprunner::Result> history;
  // Entries are converted one by one; per the tests, missing fields come back as zero or empty.
  for (const Json& entry : *decoded) history.push_back(httprunner::FromJson(entry));
  // Trimming keeps the front entries, which are the newest.
  history_ = TrimHistory(std::move(history));
}

corvane::Result<Json> App::Call(const Context& ctx, const std::string& method, const Json& params) {
  auto answer = run(ctx, method, params);
  if (!answer.ok()) return answer.error();
  // The reply is moved out, not copied, when turned into JSON.
  return std::move(*answer).ToJson();
}

corvane::Result<std::string> App::CallEncoded(const Context& ctx, const std::string& method, const Json& params) {
  auto answer = run(ctx, method, params);
  if (!answer.ok()) return answer.error();
  return answer->Encode();
}

corvane::Result<Reply> App::run(const Context& ctx, const std::string& method, const Json& given) {
  // Read in place, never copied: a copy of a client's tree recurses as deep as it nests.
  static const Json kNoParams = Json::object();
  // Any non-object params, such as an array, read as an empty object.
  const Json& params = given.is_object() ? given : kNoParams;
  // Lock-free actions take neither lock, so they answer during a long action and after Close.
  if (auto it = lockFree_.find(method); it != lockFree_.end()) return it->second(ctx, params);

  // actions_ is taken before mu_, as the lock order requires.
  std::lock_guard actions(actions_);
  {
    std::lock_guard lock(mu_);
    // Checked before the method lookup, so after Close even unknown names get the closing error.
    if (closed_) return Error(kClosing);
  }
  auto it = serialized_.find(method);
  if (it == serialized_.end()) return Error("지원하지 않는 동작: " + method);
  return it->second(ctx, params);
}

Json App::Snapshot() { return state().ToJson(); }

// Every field is copied under mu_ in one critical section, so the state object is consistent.
Reply App::state() {
  model::Document doc;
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
    // Called with mu_ held, as its Locked suffix expects.
    state["jobs"] = runner_->SummariesLocked();
    Json history = Json::array();
    // History entries are summarized to seven fields; any other result data stays out of the
    // state.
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
    // null when no mock server runs.
    state["mock"] = mock_ ? mockserver::ToJson(mock_->Stats()) : Json(nullptr);
    state["canUndo"] = !past_.empty();
    state["canRedo"] = !future_.empty();
    state["recoveryError"] = recoveryError_;
  }
  // The document is immutable once stored, so asking the vault for its secret names
  // happens outside the field lock.
  Json names = Json::array();
  // Secret names are listed only when the header's id is a string; otherwise the list stays empty.
  if (const Json* id = FindMember(doc.header(), "id"); id != nullptr && id->is_string()) {
    for (const auto& entry : vault_->Names(id->get<std::string>())) names.push_back(vault::ToJson(entry));
  }
  state["secretNames"] = std::move(names);
  return Reply(std::move(state), std::move(doc));
}

corvane::Result<Reply> App::getState(const Context&, const Json&) { return state(); }

// A cheap poll: generation changes whenever the runner reports a change.
corvane::Result<Json> App::stateRevision(const Context&, const Json&) {
  std::lock_guard lock(mu_);
  return Json{{"generation", generation_}};
}

// persistMu_ is taken before mu_, matching the lock order, so writes never interleave.
void App::persist() {
  std::lock_guard persisting(persistMu_);
  RecoveryWriter::Recovery recovery;
  std::optional<RecoveryWriter::History> history;
  {
    std::lock_guard lock(mu_);
    recovery = {doc_, directory_, dirty_};
    // The first call always writes the history, later ones only when it changed.
    if (historyVersion_ != persistedHistory_ || !everPersisted_) history = history_;
    // Recorded as handed over here, so a later call skips an unchanged history.
    persistedHistory_ = historyVersion_;
    everPersisted_ = true;
  }
  // Written before the action answers: a state the user has seen acknowledged survives a
  // killed program.
  if (Status written = writer_->WriteRecovery(recovery); !written.ok()) recordRecoveryError(written.error());
  // The history is submitted to the writer, while the recovery file was written in this call.
  if (history) writer_->SubmitHistory(std::move(*history));
}

void App::recordRecoveryError(const Error& error) {
  std::lock_guard lock(mu_);
  recoveryError_ = error.message();
}

// Checks in order: empty name, resolution, the server root when set, then separation from the
// private folder.
corvane::Result<std::string> App::checkedDir(const std::string& directory) {
  if (directory.empty()) return Error("작업 폴더를 선택하세요");
  auto resolved = localpath::Resolve(directory);
  if (!resolved.ok()) return resolved.error();
  if (!serverRoot_.empty()) {
    auto served = localpath::Resolve(serverRoot_);
    if (!served.ok() || !ContainsPath(*served, *resolved)) return Error("서버 작업 폴더 밖에 접근할 수 없습니다");
  }
  // Refused in both directions: a folder inside the private folder, or one that contains it.
  if (ContainsPath(root_, *resolved) || ContainsPath(*resolved, root_)) {
    return Error("개인 설정·기록 폴더와 작업 폴더는 분리하세요");
  }
  return resolved;
}

// Per the tests, only a boolean true passes; "true" or 1 do not.
Status App::requireClean(const Json& params) {
  std::lock_guard lock(mu_);
  if (dirty_ && !BoolMember(params, "discardChanges")) {
    return Error("저장하지 않은 변경이 있습니다. 먼저 저장하거나 discardChanges:true를 명시하세요");
  }
  return Ok();
}

void App::Close() {
  // call_once makes a second Close return without doing anything.
  std::call_once(closeOnce_, [this] {
    // Waits for any serialized action in progress, so none runs during shutdown.
    std::lock_guard actions(actions_);
    std::vector<Context> running;
    {
      std::lock_guard lock(mu_);
      closed_ = true;
      // closed_ is set and jobs cancelled in one critical section under mu_.
      running = runner_->CancelRunningLocked();
    }
    closeMock();
    // Jobs get one shared grace period; one that ignores cancellation is left behind.
    const auto deadline = Context::Clock::now() + kCloseJobWait;
    // Each wait gets only the time left: with a 3 s budget, a job finishing after 1 s leaves the
    // next at most 2 s. The first job that does not finish in time ends the waiting.
    for (const Context& done : running) {
      auto left = deadline - Context::Clock::now();
      if (left <= Context::Clock::duration::zero() || !done.WaitFor(left)) break;
    }
    // Persisted after the jobs, so results they recorded while finishing are written.
    persist();
    writer_->Flush();
  });
}

}  // namespace corvane::app
