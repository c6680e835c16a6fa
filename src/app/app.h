// App: the one object that holds the open workspace and everything that happens to it, the
// document, its folder, undo and redo, the response history, the jobs, the git state and the
// secrets vault. Every entry point reaches it through Call: a method name and a JSON object
// of parameters in, a JSON value or an error out.
//
// Thread-safety: all public members are safe from any thread. Three locks protect it:
// `actions` serializes the state-changing actions, job creation and shutdown; `mu` guards
// the fields for short copies only; `persistMu` serializes the writes of the recovery files.
// Lock order: actions before mu, persistMu before mu. Reading state never waits for a long
// action.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/job_runner.h"
#include "app/recovery_writer.h"
#include "app/reply.h"
#include "base/context.h"
#include "base/json.h"
#include "gitsync/status.h"
#include "httprunner/result.h"
#include "mockserver/server.h"
#include "model/document.h"
#include "vault/backend.h"
#include "vault/vault.h"
#include "workspace/files.h"

namespace corvane::gitsync {
class Service;
}

namespace corvane::app {

inline constexpr std::string_view kRecoveryFile = "recovery.json";
inline constexpr std::string_view kHistoryFile = "history.json";
inline constexpr std::string_view kSecretIndexFile = "secret-index.json";

struct Options {
  std::string root;  // private data folder; empty: CORVANE_USER_DATA, then the default
  std::string gitExecutable;
  std::string gitDirectory;
  std::shared_ptr<vault::Backend> vaultBackend;  // none: the operating system's credential store
  std::string serverRoot;                        // when set, workspace folders must lie inside it
  std::string scriptExecutable;                  // the program started as the isolated script worker
  std::string secretIndex;                       // empty: secret-index.json in the private data folder
  // Secrets a run brought along (key -> value), for keys the vault does not hold or cannot read.
  std::map<std::string, std::string> fallbackSecrets;
};

class App {
 public:
  static corvane::Result<std::unique_ptr<App>> New(const Options& options);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  corvane::Result<Json> Call(const Context& ctx, const std::string& method, const Json& params);
  // The same, answered as compact JSON text. Callers that send the answer on use this: the
  // state object's workspace is written from the document's cached texts, not copied first.
  corvane::Result<std::string> CallEncoded(const Context& ctx, const std::string& method, const Json& params);
  // Waits until the job has finished (its view) or the context ends (the context's error).
  corvane::Result<Json> Wait(const Context& ctx, const std::string& jobID);
  // Whether any result of the job failed, including results its bounded record dropped.
  bool JobHadFailures(const std::string& jobID);
  // The state object.
  Json Snapshot();
  // Shuts down once: refuses further actions, cancels running jobs (waiting at most 3 s),
  // and writes the recovery files.
  void Close();

  const std::string& root() const { return root_; }

 private:
  friend class AppTestPeer;
  friend struct Actions;  // the action table names the handlers
  using Action = std::function<corvane::Result<Reply>(const Context&, const Json&)>;

  App() = default;
  // Fills the dispatch maps from the action table.
  void registerActions();
  void restoreRecovery();
  void restoreHistory();

  corvane::Result<Reply> run(const Context& ctx, const std::string& method, const Json& params);
  // The state object.
  Reply state();
  corvane::Result<Reply> getState(const Context&, const Json&);
  corvane::Result<Json> stateRevision(const Context&, const Json&);
  corvane::Result<Reply> dispatch(const Context&, const Json& params);
  corvane::Result<Reply> newWorkspace(const Context&, const Json& params);
  corvane::Result<Reply> openWorkspace(const Context&, const Json& params);
  corvane::Result<Reply> saveWorkspace(const Context&, const Json& params);
  corvane::Result<Reply> discardChanges(const Context&, const Json& params);
  corvane::Result<Reply> setSecret(const Context&, const Json& params);
  corvane::Result<Json> startMock(const Context&, const Json& params);
  corvane::Result<Reply> stopMock(const Context& ctx, const Json&);
  // Stops a running mock server within a second (at shutdown).
  void closeMock();

  // Import and export.
  corvane::Result<Reply> importWorkspace(const Context&, const Json& params);
  corvane::Result<Reply> importEnvironments(const Context&, const Json& params);
  corvane::Result<Json> importProto(const Context&, const Json& params);
  corvane::Result<Json> exportPortable(const Context&, const Json& params);
  corvane::Result<Json> saveResponse(const Context&, const Json& params);
  corvane::Result<Json> exportDocs(const Context&, const Json& params);
  corvane::Result<Json> exportOpenAPI(const Context&, const Json& params);
  Status storePrivateSource(const Json& source, const char* tooLarge);
  // The resolved target of an export file, refused when it is a link, an existing file
  // without overwrite:true, outside the server root or a protected file.
  corvane::Result<std::string> checkedExport(const std::string& path, const Json& overwrite);
  // Refuses targets in the private data folder, the vault index and the workspace's shared areas.
  Status protectExport(const std::string& resolved);

  void replaceDocument(model::Document doc, std::string directory, workspace::Files files);

  // The git actions (git_actions.cpp).
  enum class GitAction { kStatus, kInit, kClone, kSync, kResolve, kAbort };
  std::unique_ptr<gitsync::Service> newGitService();
  corvane::Result<Reply> gitCall(const Context& ctx, const Json& params, GitAction action);
  Status openClone(const std::string& folder);
  corvane::Result<Reply> gitStatus(const Context& ctx, const Json& params);
  corvane::Result<Reply> gitInit(const Context& ctx, const Json& params);
  corvane::Result<Reply> gitClone(const Context& ctx, const Json& params);
  corvane::Result<Reply> gitSync(const Context& ctx, const Json& params);
  corvane::Result<Reply> gitResolve(const Context& ctx, const Json& params);
  corvane::Result<Reply> gitAbort(const Context& ctx, const Json& params);
  corvane::Result<Json> readConflict(const Context&, const Json& params);
  corvane::Result<Json> setGitCredentials(const Context&, const Json& params);

  // The job actions; the runs themselves belong to the job runner.
  corvane::Result<Json> startRequest(const Context&, const Json& params);
  corvane::Result<Json> startCollection(const Context&, const Json& params);
  corvane::Result<Json> start(const Json& params, bool collection);
  corvane::Result<Json> getJob(const Context&, const Json& params);
  corvane::Result<Json> cancelJob(const Context&, const Json& params);
  corvane::Result<Json> sendSocket(const Context&, const Json& params);
  corvane::Result<Json> getResponse(const Context&, const Json& params);
  // Writes the recovery file and hands the history to its writer; a failure lands in
  // recoveryError.
  void persist();
  void recordRecoveryError(const Error& error);
  // Resolves a workspace folder named by the user and checks where it lies.
  corvane::Result<std::string> checkedDir(const std::string& directory);
  // Refuses to replace unsaved work unless the caller passed discardChanges:true.
  Status requireClean(const Json& params);

  std::mutex mu_;
  std::mutex actions_;
  std::mutex persistMu_;
  std::unique_ptr<RecoveryWriter> writer_;
  uint64_t historyVersion_ = 0;    // counts changes of history; guarded by mu
  uint64_t persistedHistory_ = 0;  // the history version last handed over; guarded by persistMu
  bool everPersisted_ = false;     // guarded by persistMu
  std::once_flag closeOnce_;
  bool closed_ = false;

  std::string root_;
  model::Document doc_;
  int64_t revision_ = 0;
  int64_t generation_ = 0;
  bool dirty_ = true;
  std::string directory_;
  workspace::Files files_;
  std::unique_ptr<vault::Vault> vault_;
  std::string gitExecutable_;
  std::string gitDirectory_;
  gitsync::Status gitState_;
  std::unique_ptr<gitsync::Service> git_;
  std::vector<httprunner::Result> history_;
  std::vector<model::Document> past_;
  std::vector<model::Document> future_;
  std::string recoveryError_;
  std::string serverRoot_;
  std::string secretIndex_;
  std::unique_ptr<mockserver::Server> mock_;  // the running mock server; guarded by mu

  std::unique_ptr<JobRunner> runner_;  // the jobs; made once the fields it reports to exist

  std::map<std::string, Action> lockFree_;
  std::map<std::string, Action> serialized_;
};

// True when target is base or lies inside it.
bool ContainsPath(const std::string& base, const std::string& target);

}  // namespace corvane::app
