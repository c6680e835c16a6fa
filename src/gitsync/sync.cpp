// Sync, Resolve and Abort, and the merge record that proves a merge in progress is the sync's
// own. The sync commits the local edit before it merges, so the local side of a conflict is
// always a commit (the record's originalHead) until the merge completes or is aborted.
#include <chrono>

#include "base/encoding.h"
#include "base/fs.h"
#include "base/timefmt.h"
#include "gitsync/service.h"

namespace corvane::gitsync {

namespace {

// 16 × 1024 × 1024 = 16777216 bytes. This caps both reading a merge record and the content of a
// manual resolution.
constexpr size_t kManualContentLimit = 16 * 1024 * 1024;

// Pairs an error with the status known so far; callers that fail before reading any status get an
// empty Status.
Outcome failed(Error error, Status status = {}) { return Outcome{std::move(status), std::move(error)}; }

Error externalMerge(std::string message) { return GitError("EXTERNAL_MERGE", std::move(message)); }

}  // namespace

// The record lives at <privateRoot>/merges/<sha256 hex of the cleaned folder>.json. This gives
// each folder one fixed-length file name whatever characters its path holds.
std::string Service::mergeRecordPath(const std::string& folder) const {
  return fs::Join(fs::Join(config_.privateRoot, "merges"), Sha256Hex(fs::Clean(folder)) + ".json");
}

// A missing file yields an empty optional, meaning no recorded merge. Other read failures, invalid
// JSON, or a missing or mistyped field return an error. createdAt is optional and defaults to
// empty, and Stage is read as a number and truncated to int.
Result<std::optional<MergeRecord>> Service::readMergeRecord(const std::string& dir) const {
  auto text = fs::ReadLimited(mergeRecordPath(dir), kManualContentLimit);
  if (!text.ok()) {
    if (IsNotExist(text.error())) return std::optional<MergeRecord>();
    return text.error();
  }
  auto json = DecodeJson(*text);
  if (!json.ok()) return json.error();
  MergeRecord record;
  try {
    record.directory = json->at("directory").get<std::string>();
    record.originalHead = json->at("originalHead").get<std::string>();
    record.mergeHead = json->at("mergeHead").get<std::string>();
    record.branch = json->at("branch").get<std::string>();
    record.createdAt = json->value("createdAt", "");
    for (const Json& e : json->at("unmanagedIndex")) {
      record.unmanagedIndex.push_back({e.at("Mode").get<std::string>(), e.at("OID").get<std::string>(),
                                       static_cast<int>(e.at("Stage").get<double>()), e.at("Path").get<std::string>()});
    }
  } catch (const Json::exception&) {
    return Error("병합 기록을 읽을 수 없습니다: " + mergeRecordPath(dir));
  }
  return std::optional<MergeRecord>(std::move(record));
}

// Creates the merges folder owner-only (0700) and writes the record atomically. readMergeRecord
// expects index entries keyed Mode, OID, Stage and Path, so ToJson of the index must keep those
// names.
corvane::Status Service::writeMergeRecord(const MergeRecord& record) const {
  if (corvane::Status made = fs::MakeDirs(fs::Join(config_.privateRoot, "merges"), 0700); !made.ok()) return made;
  Json json{{"directory", record.directory},
            {"originalHead", record.originalHead},
            {"mergeHead", record.mergeHead},
            {"branch", record.branch},
            {"unmanagedIndex", ToJson(record.unmanagedIndex)},
            {"createdAt", record.createdAt}};
  return fs::AtomicWrite(mergeRecordPath(record.directory), EncodeJson(json));
}

// A record that is already gone counts as success, so clearing can be repeated.
corvane::Status Service::clearMergeRecord(const std::string& dir) const {
  corvane::Status removed = fs::Remove(mergeRecordPath(dir));
  if (!removed.ok() && !IsNotExist(removed.error())) return removed;
  return Ok();
}

// A merge counts as the sync's own only if a record exists, MERGE_HEAD is non-empty, and the
// record's mergeHead, originalHead and branch all equal the current values. Any mismatch,
// including no merge at all, gives EXTERNAL_MERGE.
Result<MergeRecord> Service::ownedMerge(const Context& ctx, const std::string& dir) {
  auto repo = repository(ctx, dir);
  if (!repo.ok()) return repo.error();
  if (!*repo) return GitError("NOT_REPOSITORY", "Git 저장소를 확인하세요.");
  auto record = readMergeRecord(dir);
  if (!record.ok()) return record.error();
  auto head = revParse(ctx, dir, "HEAD");
  if (!head.ok()) return head.error();
  auto mergeHead = revParse(ctx, dir, "MERGE_HEAD");
  if (!mergeHead.ok()) return mergeHead.error();
  auto branch = currentBranch(ctx, dir);
  if (!branch.ok()) return branch.error();
  if (*record && !mergeHead->empty() && (*record)->mergeHead == *mergeHead && (*record)->originalHead == *head &&
      (*record)->branch == *branch) {
    return **record;
  }
  return externalMerge("이 앱에서 시작한 병합만 변경할 수 있습니다.");
}

namespace {

// Whether the unmanaged index entries are still those recorded when the merge stopped.
bool sameIndex(const std::vector<IndexEntry>& now, const MergeRecord& record) {
  // Compares the serialized JSON, so the entries must match in order as well as in every field.
  return EncodeJson(ToJson(now)) == EncodeJson(ToJson(record.unmanagedIndex));
}

}  // namespace

Outcome Service::Sync(const Context& ctx, const SyncParams& params) {
  auto dir = root(params.directory, false);
  if (!dir.ok()) return failed(dir.error());
  if (auto author = AuthorArgs(params.author.name, params.author.email); !author.ok()) return failed(author.error());
  // The lock object lives until Sync returns, so every git step below runs while it exists.
  WorkspaceLock lock(*dir);
  auto repo = repository(ctx, *dir);
  if (!repo.ok()) return failed(repo.error());
  if (!*repo) return failed(GitError("NOT_REPOSITORY", "먼저 자료 Git 저장소를 연결하세요."));
  if (corvane::Status workspace = CheckWorkspace(*dir); !workspace.ok()) return failed(workspace.error());
  if (corvane::Status safe = safeManaged(ctx, *dir); !safe.ok()) return failed(safe.error());
  auto current = status(ctx, *dir);
  if (!current.ok()) return failed(current.error());
  const Status& known = *current;
  if (!ValidateBranch(known.branch).ok()) {
    return failed(GitError("DETACHED_HEAD", "브랜치를 선택한 저장소를 사용하세요."), known);
  }
  if (known.remote.empty()) return failed(GitError("NO_REMOTE", "자료 저장소 주소가 연결되지 않았습니다."), known);
  auto remote = ValidateDataRemote(known.remote, config_.distribution);
  if (!remote.ok()) return failed(remote.error(), known);
  if (corvane::Status guard = localRemoteGuard(ctx, *remote); !guard.ok()) return failed(guard.error(), known);

  if (known.mergeInProgress) {
    if (!known.ownedMerge) {
      return failed(externalMerge("다른 Git 작업의 병합이 진행 중입니다. 해당 작업을 먼저 마무리하세요."), known);
    }
    // Unresolved conflicts return the current status with no error; nothing is committed or
    // pushed.
    if (!known.conflicts.empty()) return {known, std::nullopt};
    auto record = readMergeRecord(*dir);
    if (!record.ok()) return failed(record.error(), known);
    auto index = unmanagedIndex(ctx, *dir);
    if (!index.ok()) return failed(index.error(), known);
    // A missing record, or unmanaged index entries that changed since the merge stopped, blocks
    // the commit.
    if (!*record || !sameIndex(*index, **record)) {
      return failed(GitError("UNRELATED_STAGED_CHANGES",
                             "병합 중 다른 파일의 커밋 대기 상태가 바뀌었습니다. 외부 Git 작업을 확인하세요."),
                    known);
    }
    if (config_.validateWorkspace) {
      if (corvane::Status valid = config_.validateWorkspace(*dir); !valid.ok()) {
        return failed(GitError("INVALID_WORKSPACE",
                               "병합된 자료 검증에 실패해 원격 공유를 중단했습니다. 병합과 로컬 파일은 유지됩니다.",
                               Json{{"cause", valid.error().message()}}),
                      known);
      }
    }
    // Concludes the merge with git's default message under the caller's author.
    if (auto committed = run(ctx, *dir, {"commit", "--no-edit"}, {.author = &params.author}); !committed.ok()) {
      return failed(committed.error(), known);
    }
    // Cleared only after the commit, so a failed commit leaves the merge still provably owned.
    if (corvane::Status cleared = clearMergeRecord(*dir); !cleared.ok()) return failed(cleared.error(), known);
  } else {
    // No merge is in progress, so any record left over is stale and is removed before committing
    // the managed edits.
    if (corvane::Status cleared = clearMergeRecord(*dir); !cleared.ok()) return failed(cleared.error(), known);
    if (corvane::Status committed = commitManaged(ctx, *dir, params.message, params.author); !committed.ok()) {
      return failed(committed.error(), known);
    }
  }

  // publish replaces out with a fresh status only on its success paths; on failure the known
  // status is returned.
  Status out = known;
  if (corvane::Status published = publish(ctx, *dir, *remote, known.branch, params.author, out); !published.ok()) {
    return failed(published.error(), out);
  }
  return {out, std::nullopt};
}

// Fetches and merges the remote branch, validates the result and pushes it. On a merge that
// stops on conflicts, records it and leaves out with the conflicts and no error.
corvane::Status Service::publish(const Context& ctx, const std::string& dir, const std::string& remote,
                                 const std::string& branch, const Author& author, Status& out) {
  // Only ls-remote, fetch and push get credentials; merge, update-ref and config run without them.
  const RunOptions withCredentials{.remote = remote, .credentialFolder = dir};
  // An empty answer means the branch does not exist on the remote yet, so fetch and merge are
  // skipped and the push creates it.
  auto heads = run(ctx, dir, {"ls-remote", "--heads", "--", remote, "refs/heads/" + branch}, withCredentials);
  if (!heads.ok()) return heads.error();
  if (!Trim(heads->out).empty()) {
    auto fetched =
        run(ctx, dir, {"fetch", "--no-tags", "--", remote, "refs/heads/" + branch + ":refs/remotes/origin/" + branch},
            withCredentials);
    if (!fetched.ok()) return fetched.error();
    // Runs the managed-file check against the fetched commit before merging it.
    if (corvane::Status safe = safeManaged(ctx, dir, "FETCH_HEAD"); !safe.ok()) return safe;
    // Captured before the merge, so it becomes the record's originalHead.
    auto before = revParse(ctx, dir, "HEAD");
    if (!before.ok()) return before.error();
    // Exit codes 1 and 128 come back as results rather than errors, so the code below can tell a
    // stopped merge from a failed one.
    auto merged = run(ctx, dir, {"merge", "--no-edit", "--no-autostash", "FETCH_HEAD"},
                      {.author = &author, .accepted = {0, 1, 128}});
    if (!merged.ok()) return merged.error();
    if (merged->exitCode != 0) {
      auto mergeHead = revParse(ctx, dir, "MERGE_HEAD");
      if (!mergeHead.ok()) return mergeHead.error();
      // No MERGE_HEAD after a nonzero exit means no merge was started. The error message is
      // stderr, or stdout when stderr is blank.
      if (mergeHead->empty()) {
        std::string message = Trim(merged->err);
        if (message.empty()) message = Trim(merged->out);
        return GitError("MERGE_FAILED", message);
      }
      auto index = unmanagedIndex(ctx, dir);
      if (!index.ok()) return index.error();
      // Records the pre-merge HEAD, the incoming MERGE_HEAD, the branch and the unmanaged index,
      // so ownedMerge and sameIndex can later check them.
      MergeRecord record{dir, *before, *mergeHead, branch, *index, FormatRFC3339Nano(std::chrono::system_clock::now())};
      if (corvane::Status written = writeMergeRecord(record); !written.ok()) return written;
      // Returns Ok with the conflicts in out, so Sync reports them without an error.
      auto fresh = status(ctx, dir);
      if (!fresh.ok()) return fresh.error();
      out = *fresh;
      return Ok();
    }
  }
  // Runs after any merge and before the push, so content that fails validation never reaches the
  // remote.
  if (config_.validateWorkspace) {
    if (corvane::Status valid = config_.validateWorkspace(dir); !valid.ok()) {
      return GitError("INVALID_WORKSPACE",
                      "병합된 자료 검증에 실패해 원격 공유를 중단했습니다. 로컬 파일은 유지됩니다.",
                      Json{{"cause", valid.error().message()}});
    }
  }
  auto head = revParse(ctx, dir, "HEAD");
  if (!head.ok()) return head.error();
  // An empty HEAD means the branch has no commit, so there is nothing to push; a reason is set and
  // synced stays false.
  if (head->empty()) {
    auto fresh = status(ctx, dir);
    if (!fresh.ok()) return fresh.error();
    out = *fresh;
    out.reason = "저장할 요청이 없습니다.";
    return Ok();
  }
  auto pushed = run(ctx, dir, {"push", "--porcelain", "--", remote, "HEAD:refs/heads/" + branch}, withCredentials);
  if (!pushed.ok()) return pushed.error();
  // After the push, the tracking ref is set to the pushed HEAD and the branch's upstream to origin
  // and refs/heads/<branch>.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"update-ref", "refs/remotes/origin/" + branch, "HEAD"},
        std::vector<std::string>{"config", "--local", "branch." + branch + ".remote", "origin"},
        std::vector<std::string>{"config", "--local", "branch." + branch + ".merge", "refs/heads/" + branch}}) {
    if (auto done = run(ctx, dir, args); !done.ok()) return done.error();
  }
  auto fresh = status(ctx, dir);
  if (!fresh.ok()) return fresh.error();
  out = *fresh;
  // The only place synced is set, reached only after a successful push and the follow-up steps.
  out.synced = true;
  return Ok();
}

// Overwrites one conflicted managed file with the chosen side or with new content, stages the
// result, and returns the new status. The merge itself is left open for Sync to commit.
Outcome Service::Resolve(const Context& ctx, const ResolveParams& params) {
  auto dir = root(params.directory, false);
  if (!dir.ok()) return failed(dir.error());
  if (!IsManagedPath(params.path) ||
      (params.choice != "ours" && params.choice != "theirs" && params.choice != "manual")) {
    return failed(GitError("INVALID_RESOLUTION", "충돌 자료 파일과 해결 방법을 확인하세요."));
  }
  WorkspaceLock lock(*dir);
  if (auto owned = ownedMerge(ctx, *dir); !owned.ok()) return failed(owned.error());
  if (corvane::Status safe = safeManaged(ctx, *dir); !safe.ok()) return failed(safe.error());
  auto current = status(ctx, *dir);
  if (!current.ok()) return failed(current.error());
  if (std::find(current->conflicts.begin(), current->conflicts.end(), params.path) == current->conflicts.end()) {
    return failed(GitError("NOT_CONFLICTED", "현재 충돌 중인 파일이 아닙니다."), *current);
  }
  std::string target = fs::Join(*dir, params.path);
  if (!Within(*dir, target))
    return failed(GitError("UNSAFE_PATH", "작업 폴더 밖의 파일은 변경할 수 없습니다."), *current);

  if (params.choice == "manual") {
    // isJson checks for the 5-character suffix ".json".
    bool isJson = params.path.size() >= 5 && params.path.compare(params.path.size() - 5, 5, ".json") == 0;
    // Content over 16777216 bytes is rejected for any path; content that is not valid JSON is
    // rejected only for .json paths.
    if (params.content.size() > kManualContentLimit || (isJson && !DecodeJson(params.content).ok())) {
      return failed(GitError("INVALID_CONTENT", "자료 파일은 올바른 JSON이어야 하며 최대 16MB입니다."), *current);
    }
    if (config_.validateContent) {
      if (corvane::Status valid = config_.validateContent(params.path, params.content); !valid.ok()) {
        return failed(GitError("INVALID_CONTENT", "직접 편집한 자료 내용을 확인하세요.",
                               Json{{"cause", valid.error().message()}}),
                      *current);
      }
    }
    if (corvane::Status made = fs::MakeDirs(fs::Dir(target), 0700); !made.ok()) return failed(made.error(), *current);
    if (corvane::Status written = fs::AtomicWrite(target, params.content); !written.ok()) {
      return failed(written.error(), *current);
    }
    if (auto added = run(ctx, *dir, {"add", "--", params.path}); !added.ok()) return failed(added.error(), *current);
  } else {
    // In git's index during a conflict, stage 2 holds our version and stage 3 holds theirs.
    int stage = params.choice == "ours" ? 2 : 3;
    auto listed = run(ctx, *dir, {"ls-files", "--stage", "-z", "--", params.path});
    if (!listed.ok()) return failed(listed.error(), *current);
    bool present = false;
    // present is true if any index entry for the path sits at the chosen stage.
    for (const IndexEntry& entry : ParseIndex(listed->out)) present = present || entry.stage == stage;
    std::vector<std::vector<std::string>> steps;
    if (present) {
      steps = {{"checkout", "--" + params.choice, "--", params.path}, {"add", "--", params.path}};
    } else {
      // The chosen side has no version of the file, so taking that side removes it.
      steps = {{"rm", "--quiet", "--", params.path}};
    }
    for (const auto& args : steps) {
      if (auto done = run(ctx, *dir, args); !done.ok()) return failed(done.error(), *current);
    }
  }
  // The managed-file check runs again because the steps above changed the working tree and the
  // index.
  if (corvane::Status safe = safeManaged(ctx, *dir); !safe.ok()) return failed(safe.error(), *current);
  auto fresh = status(ctx, *dir);
  if (!fresh.ok()) return failed(fresh.error(), *current);
  return {*fresh, std::nullopt};
}

// Undoes an owned merge whose unmanaged index is unchanged, then clears its record.
Outcome Service::Abort(const Context& ctx, const AbortParams& params) {
  auto dir = root(params.directory, false);
  if (!dir.ok()) return failed(dir.error());
  WorkspaceLock lock(*dir);
  auto owned = ownedMerge(ctx, *dir);
  if (!owned.ok()) return failed(owned.error());
  auto index = unmanagedIndex(ctx, *dir);
  if (!index.ok()) return failed(index.error());
  if (!sameIndex(*index, *owned)) {
    return failed(GitError("UNRELATED_STAGED_CHANGES",
                           "병합 중 다른 파일의 커밋 대기 상태가 바뀌었습니다. 기존 상태를 정리한 뒤 취소하세요."));
  }
  if (auto aborted = run(ctx, *dir, {"merge", "--abort"}); !aborted.ok()) return failed(aborted.error());
  // Cleared only after merge --abort succeeds, so a failed abort leaves the merge still recognized
  // as owned.
  if (corvane::Status cleared = clearMergeRecord(*dir); !cleared.ok()) return failed(cleared.error());
  auto fresh = status(ctx, *dir);
  if (!fresh.ok()) return failed(fresh.error());
  return {*fresh, std::nullopt};
}

}  // namespace corvane::gitsync
