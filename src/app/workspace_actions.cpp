// The serialized actions that edit, replace, save and discard the open workspace and keep
// secrets for it. They run one at a time under the action lock and take the field lock only
// for short reads and writes.
#include <optional>

#include "app/app.h"
#include "base/json_members.h"
#include "model/edit.h"
#include "model/model.h"
#include "workspace/save.h"

namespace corvane::app {

namespace {
constexpr size_t kUndoDepth = 100;
}  // namespace

corvane::Result<Reply> App::dispatch(const Context&, const Json& params) {
  // Every writer of the document holds the action lock, so the edit is computed from a
  // stable document outside mu and stored in one short step: readers see the old or the new
  // document, never wait for the edit and never see half of it.
  model::Document current;
  {
    std::lock_guard lock(mu_);
    if (gitState_.mergeInProgress) return Error("Git 충돌을 먼저 해결하세요");
    if (auto expected = params.find("expectedRevision"); expected != params.end()) {
      if (!expected->is_number() || expected->get<double>() != static_cast<double>(revision_)) {
        return Error("다른 편집이 먼저 반영됐습니다. 다시 읽으세요");
      }
    }
    current = doc_;
  }
  // Read in place: a copy of a client's tree recurses as deep as it nests.
  const Json& command = ObjectMemberRef(params, "command");
  std::string type = StringMember(command, "type");
  std::optional<model::Document> edited;
  bool changed = false;
  if (type != "undo" && type != "redo") {
    auto applied = model::Apply(current, command);
    if (!applied.ok()) return applied.error();
    edited = std::move(*applied);
  }
  {
    std::lock_guard lock(mu_);
    if (edited) {
      past_.push_back(doc_);
      if (past_.size() > kUndoDepth) past_.erase(past_.begin());
      future_.clear();
    } else {
      auto& from = type == "undo" ? past_ : future_;
      auto& to = type == "undo" ? future_ : past_;
      // With nothing to undo or redo, nothing changes at all.
      if (!from.empty()) {
        to.push_back(doc_);
        edited = std::move(from.back());
        from.pop_back();
      }
    }
    changed = edited.has_value();
    if (changed) {
      doc_ = std::move(*edited);
      ++revision_;
      ++generation_;
      dirty_ = true;
    }
  }
  if (changed) persist();
  return state();
}

corvane::Result<Reply> App::newWorkspace(const Context&, const Json& params) {
  if (Status clean = requireClean(params); !clean.ok()) return clean.error();
  auto doc = model::Document::FromJson(model::New(StringMember(params, "name")));
  {
    std::lock_guard lock(mu_);
    replaceDocument(std::move(doc), "", workspace::Files{});
    dirty_ = true;
  }
  persist();
  return state();
}

corvane::Result<Reply> App::openWorkspace(const Context&, const Json& params) {
  if (Status clean = requireClean(params); !clean.ok()) return clean.error();
  auto folder = checkedDir(StringMember(params, "directory"));
  if (!folder.ok()) return folder.error();
  auto loaded = workspace::Load(*folder);
  if (!loaded.ok()) return loaded.error();
  {
    std::lock_guard lock(mu_);
    std::string directory = loaded->files.Directory;
    replaceDocument(model::Document::FromJson(std::move(loaded->document)), directory, std::move(loaded->files));
    dirty_ = false;
  }
  persist();
  return state();
}

corvane::Result<Reply> App::saveWorkspace(const Context&, const Json& params) {
  model::Document doc;
  std::string directory;
  workspace::Files files;
  int64_t revision;
  {
    std::lock_guard lock(mu_);
    doc = doc_;
    directory = directory_;
    files = files_;
    revision = revision_;
  }
  std::string target = StringMember(params, "directory");
  auto folder = checkedDir(target.empty() ? directory : target);
  if (!folder.ok()) return folder.error();
  if (Status saved = workspace::Save(files, *folder, doc); !saved.ok()) return saved.error();
  {
    std::lock_guard lock(mu_);
    directory_ = files.Directory;
    files_ = std::move(files);
    // An edit that arrived during the save keeps the document dirty.
    if (revision_ == revision) dirty_ = false;
    ++generation_;
  }
  persist();
  return state();
}

corvane::Result<Reply> App::discardChanges(const Context&, const Json& params) {
  if (!BoolMember(params, "confirmed")) return Error("변경을 버리려면 confirmed:true로 확인하세요");
  std::string directory;
  {
    std::lock_guard lock(mu_);
    directory = directory_;
  }
  model::Document doc;
  workspace::Files files;
  if (directory.empty()) {
    doc = model::Document::FromJson(model::New(model::kDefaultWorkspaceName));
  } else {
    auto folder = checkedDir(directory);
    if (!folder.ok()) return folder.error();
    auto loaded = workspace::Load(*folder);
    if (!loaded.ok()) return loaded.error();
    directory = loaded->files.Directory;
    files = std::move(loaded->files);
    doc = model::Document::FromJson(std::move(loaded->document));
  }
  {
    std::lock_guard lock(mu_);
    replaceDocument(std::move(doc), directory, std::move(files));
    dirty_ = false;
    recoveryError_.clear();
  }
  persist();
  return state();
}

corvane::Result<Reply> App::setSecret(const Context&, const Json& params) {
  std::string workspaceID;
  {
    std::lock_guard lock(mu_);
    workspaceID = StringMember(doc_.header(), "id");
  }
  Status stored = vault_->Set(workspaceID, StringMember(params, "scope"), StringMember(params, "key"),
                              StringMember(params, "value"));
  if (!stored.ok()) return stored.error();
  return state();
}

// Replaces the whole document: a new revision, both undo stacks emptied and the git state
// cleared. The caller holds mu and sets the dirty flag.
void App::replaceDocument(model::Document doc, std::string directory, workspace::Files files) {
  doc_ = std::move(doc);
  directory_ = std::move(directory);
  files_ = std::move(files);
  past_.clear();
  future_.clear();
  gitState_ = gitsync::Status{};
  ++revision_;
  ++generation_;
}

}  // namespace corvane::app
