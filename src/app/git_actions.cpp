// The serialized git actions: each saves the document before git may touch the folder where
// that is needed, calls the git data sync, keeps its status for the state object, and loads
// the folder again after git changed it. Reading a conflicted file and storing credentials
// for a remote complete them for the user interface.
#include "app/app.h"
#include "base/fs.h"
#include "base/json_members.h"
#include "gitsync/service.h"
#include "workspace/files.h"
#include "workspace/save.h"

namespace corvane::app {

namespace {

// At most 2 MiB of a conflicted file is read for the merge view.
constexpr uint64_t kConflictReadLimit = 2 * 1024 * 1024;

// Falls back to a fixed name and to an address under the reserved .invalid domain when a member is
// missing or empty. Init and Sync therefore always get a non-empty author.
gitsync::Author AuthorOf(const Json& params) {
  std::string name = StringMember(params, "authorName");
  std::string email = StringMember(params, "authorEmail");
  return {name.empty() ? "Corvane user" : name, email.empty() ? "corvane-user@example.invalid" : email};
}

}  // namespace

// Builds the git service and ties its callbacks to the app. Credentials come from the vault by
// remote URL, the same key setGitCredentials writes. A folder counts as a workspace only when
// workspace::Load succeeds on it. Single files are checked with workspace::ValidateContent.
std::unique_ptr<gitsync::Service> App::newGitService() {
  gitsync::Config config;
  config.gitExecutable = gitExecutable_;
  config.gitDirectory = gitDirectory_;
  config.privateRoot = fs::Join(root_, "data-git");
  vault::Vault* vault = vault_.get();
  // The lambda holds a raw vault pointer, so the vault must outlive every credential request the
  // service makes. A vault error is handed back unchanged.
  config.credentials = [vault](const Context&, const std::string&,
                               const std::string& url) -> corvane::Result<gitsync::Credential> {
    auto stored = vault->Git(url);
    if (!stored.ok()) return stored.error();
    return gitsync::Credential{stored->username, stored->password};
  };
  config.validateWorkspace = [](const std::string& folder) -> Status {
    auto loaded = workspace::Load(folder);
    if (!loaded.ok()) return loaded.error();
    return Ok();
  };
  config.validateContent = [](const std::string& path, std::string_view content) {
    return workspace::ValidateContent(path, content);
  };
  return std::make_unique<gitsync::Service>(std::move(config));
}

// Runs one git action on the directory member or, if that is empty, on the open workspace's folder
// read under mu_. Afterwards it stores the status for state(), bumps generation_ and may reload
// the document from the folder. The state is persisted even when the action fails, and the reply
// is the full state.
corvane::Result<Reply> App::gitCall(const Context& ctx, const Json& params, GitAction action) {
  std::string directory = StringMember(params, "directory");
  if (directory.empty()) {
    std::lock_guard lock(mu_);
    directory = directory_;
  }
  auto folder = checkedDir(directory);
  if (!folder.ok()) return folder.error();

  gitsync::Outcome outcome;
  switch (action) {
    case GitAction::kStatus:
      outcome = git_->GetStatus(ctx, {*folder});
      break;
    case GitAction::kInit: {
      // The document is saved into the folder first, so the first commit holds the current edits.
      // A failed save stops before git runs.
      if (auto saved = saveWorkspace(ctx, Json{{"directory", *folder}}); !saved.ok()) return saved.error();
      outcome =
          git_->Init(ctx, {*folder, StringMember(params, "url"), StringMember(params, "branch"), AuthorOf(params)});
      break;
    }
    case GitAction::kSync: {
      // A failing status returns its error before anything is saved.
      gitsync::Outcome current = git_->GetStatus(ctx, {*folder});
      if (!current.ok()) return *current.error;
      // During a merge the folder holds the merge; the document must not overwrite it.
      if (!current.status.mergeInProgress) {
        if (auto saved = saveWorkspace(ctx, Json{{"directory", *folder}}); !saved.ok()) return saved.error();
      }
      outcome = git_->Sync(ctx, {*folder, StringMember(params, "message"), AuthorOf(params)});
      break;
    }
    case GitAction::kClone: {
      // Clone replaces the document, so unsaved edits refuse it unless the request passes
      // discardChanges:true.
      if (Status clean = requireClean(params); !clean.ok()) return clean.error();
      outcome = git_->Clone(ctx, {StringMember(params, "url"), *folder, StringMember(params, "branch")});
      if (outcome.ok()) {
        // A failed open returns before gitState_ and generation_ change. On success, the reload
        // below reads the folder once more.
        if (Status opened = openClone(*folder); !opened.ok()) return opened.error();
      }
      break;
    }
    case GitAction::kResolve:
      outcome = git_->Resolve(ctx, {*folder, StringMember(params, "path"), StringMember(params, "choice"),
                                    StringMember(params, "content")});
      break;
    case GitAction::kAbort:
      outcome = git_->Abort(ctx, {*folder});
      break;
  }

  {
    std::lock_guard lock(mu_);
    // A failed action keeps the last status unless its own status still reports a repository.
    if (outcome.ok() || outcome.status.repository) gitState_ = outcome.status;
    ++generation_;
  }
  // Reloads only after a successful action that left no conflicts, and never after a status.
  // During a conflicted merge the in-memory document stays as it was. A load failure here leaves
  // the document alone.
  if (outcome.ok() && outcome.status.conflicts.empty() && action != GitAction::kStatus) {
    if (auto loaded = workspace::Load(*folder); loaded.ok()) {
      model::Document doc = model::Document::FromJson(std::move(loaded->document));
      std::lock_guard lock(mu_);
      // revision_ moves only when the encoded documents differ, so a sync that brought nothing
      // keeps it. Undo and redo are cleared on every reload.
      if (doc_.Encode() != doc.Encode()) ++revision_;
      doc_ = std::move(doc);
      directory_ = loaded->files.Directory;
      files_ = std::move(loaded->files);
      dirty_ = false;
      past_.clear();
      future_.clear();
    }
  }
  // Runs before the error is returned, so the stored status survives a failed action too.
  persist();
  if (!outcome.ok()) return *outcome.error;
  return state();
}

// Opens a fresh clone as the workspace, or, for an empty data repository, writes the current
// document into it.
Status App::openClone(const std::string& folder) {
  auto loaded = workspace::Load(folder);
  if (loaded.ok()) {
    std::lock_guard lock(mu_);
    std::string directory = loaded->files.Directory;
    // Called with mu_ held. The directory is copied out first because the same call moves the
    // files.
    replaceDocument(model::Document::FromJson(std::move(loaded->document)), directory, std::move(loaded->files));
    dirty_ = false;
    return Ok();
  }
  // The load failed. If the clone holds a workspace file, the error is wrapped and the cloned
  // files stay. Only a missing file means the repository has no workspace yet, and then the
  // current document is written into it.
  auto file = fs::Lstat(fs::Join(folder, "api-workspace.yaml"));
  if (file.ok()) {
    return Error::Wrapf("자료 저장소는 복제했지만 작업공간을 열지 못했습니다. 복제된 파일은 유지됩니다: %w",
                        loaded.error());
  }
  if (!IsNotExist(file.error())) return file.error();
  model::Document doc;
  {
    std::lock_guard lock(mu_);
    // The document is copied under the lock and saved without it, so the file writes do not hold
    // mu_.
    doc = doc_;
  }
  workspace::Files files;
  if (Status saved = workspace::Save(files, folder, doc); !saved.ok()) return saved;
  std::lock_guard lock(mu_);
  directory_ = files.Directory;
  files_ = std::move(files);
  dirty_ = false;
  return Ok();
}

corvane::Result<Reply> App::gitStatus(const Context& ctx, const Json& p) { return gitCall(ctx, p, GitAction::kStatus); }
corvane::Result<Reply> App::gitInit(const Context& ctx, const Json& p) { return gitCall(ctx, p, GitAction::kInit); }
corvane::Result<Reply> App::gitClone(const Context& ctx, const Json& p) { return gitCall(ctx, p, GitAction::kClone); }
corvane::Result<Reply> App::gitSync(const Context& ctx, const Json& p) { return gitCall(ctx, p, GitAction::kSync); }
corvane::Result<Reply> App::gitResolve(const Context& ctx, const Json& p) {
  return gitCall(ctx, p, GitAction::kResolve);
}
corvane::Result<Reply> App::gitAbort(const Context& ctx, const Json& p) { return gitCall(ctx, p, GitAction::kAbort); }

// The path must be one that git sync manages. Once symlinks are resolved, the path must still lie
// inside the open folder.
corvane::Result<Json> App::readConflict(const Context&, const Json& params) {
  std::string path = StringMember(params, "path");
  if (!gitsync::IsManagedPath(path)) return Error("공유 파일 경로를 확인하세요");
  std::string directory;
  {
    std::lock_guard lock(mu_);
    directory = directory_;
  }
  auto folder = checkedDir(directory);
  if (!folder.ok()) return folder.error();
  auto target = fs::EvalSymlinks(fs::Join(*folder, path));
  if (!target.ok()) return target.error();
  auto rel = fs::Rel(*folder, *target);
  // fs::Rel gives ".." or a "../" prefix for a target outside the folder. An error from Rel is
  // refused the same way.
  if (!rel.ok() || *rel == ".." || rel->rfind("../", 0) == 0) return Error("작업 폴더 밖의 파일입니다");
  auto content = fs::ReadLimited(*target, kConflictReadLimit);
  if (!content.ok()) return content.error();
  return Json{{"path", path}, {"content", *content}};
}

// The credentials callback in newGitService later looks these up by the same URL.
corvane::Result<Json> App::setGitCredentials(const Context&, const Json& params) {
  Status stored =
      vault_->SetGit(StringMember(params, "url"), StringMember(params, "username"), StringMember(params, "password"));
  if (!stored.ok()) return stored.error();
  return Json{{"saved", true}};
}

}  // namespace corvane::app
