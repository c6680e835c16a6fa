// Status, Clone and Init, the commit of managed files, and the parsers of git's listings.
#include <algorithm>
#include <set>

#include "base/fs.h"
#include "base/ids.h"
#include "gitsync/service.h"

namespace corvane::gitsync {

namespace {

// Most paths given to one `git add` run, so each command carries at most 100 paths after its three
// leading arguments.
constexpr size_t kAddBatch = 100;

bool isUnmerged(std::string_view code) {
  for (std::string_view c : {"DD", "AU", "UD", "UA", "DU", "AA", "UU"}) {
    if (code == c) return true;
  }
  return false;
}

// The status defaults to empty, so a call that fails before reading the repository reports no
// repository state with its error.
Outcome failed(Error error, Status status = {}) { return Outcome{std::move(status), std::move(error)}; }

}  // namespace

// Reads `git status --porcelain=v1 -z` output, where each entry is "XY path". A rename or copy (R
// or C in either column) is followed by a separate entry that holds the old path, and that entry
// is consumed here. For example, "R  new.yaml\0old.yaml\0" gives one change with status "R ", path
// "new.yaml" and oldPath "old.yaml".
std::vector<Change> ParseChanges(std::string_view output) {
  std::vector<Change> changes;
  std::vector<std::string_view> entries = SplitNul(output);
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string_view entry = entries[i];
    // An entry of two bytes or fewer has no path and is dropped.
    if (entry.size() <= 2) continue;
    Change change;
    change.status = std::string(entry.substr(0, 2));
    change.path = std::string(entry.substr(std::min<size_t>(3, entry.size())));
    // When a rename is the last entry and has no old-path entry after it, oldPath stays empty.
    if (change.status.find_first_of("RC") != std::string::npos && i + 1 < entries.size()) {
      change.oldPath = std::string(entries[++i]);
    }
    // Only the new path decides whether a change is managed. The old path is checked again where
    // it is used.
    change.managed = IsManagedPath(change.path);
    changes.push_back(std::move(change));
  }
  return changes;
}

// Reads `git ls-files --stage -z` output, where each entry is "mode oid stage\tpath". The text
// before the tab must split into exactly three fields on spaces and tabs, and the stage must be
// all digits, or the entry is skipped. For example, "100644 <oid> 0\trequests/a.json" gives stage
// 0 and path "requests/a.json".
std::vector<IndexEntry> ParseIndex(std::string_view output) {
  std::vector<IndexEntry> entries;
  for (std::string_view entry : SplitNul(output)) {
    size_t tab = entry.find('\t');
    if (entry.empty() || tab == entry.npos) continue;
    std::vector<std::string> fields;
    std::string_view meta = entry.substr(0, tab);
    for (size_t start = 0; start < meta.size();) {
      size_t begin = meta.find_first_not_of(" \t", start);
      if (begin == meta.npos) break;
      // min turns npos into the end of meta, so the last field runs to the tab.
      size_t end = std::min(meta.find_first_of(" \t", begin), meta.size());
      fields.emplace_back(meta.substr(begin, end - begin));
      start = end;
    }
    if (fields.size() != 3 || fields[2].empty() || !std::all_of(fields[2].begin(), fields[2].end(), ::isdigit)) {
      continue;
    }
    entries.push_back({fields[0], fields[1], std::stoi(fields[2]), std::string(entry.substr(tab + 1))});
  }
  return entries;
}

// Gives an array of objects with the keys Mode, OID, Stage and Path, in the same order as the
// entries.
Json ToJson(const std::vector<IndexEntry>& entries) {
  Json out = Json::array();
  for (const IndexEntry& e : entries)
    out.push_back({{"Mode", e.mode}, {"OID", e.oid}, {"Stage", e.stage}, {"Path", e.path}});
  return out;
}

// Exit 128, which rev-parse --verify returns when a name does not resolve, is accepted, so a
// missing ref yields an empty string instead of an error.
Result<std::string> Service::revParse(const Context& ctx, const std::string& dir, const std::string& name) {
  auto out = run(ctx, dir, {"rev-parse", "--verify", name}, {.accepted = {0, 128}});
  if (!out.ok()) return out.error();
  return out->exitCode == 0 ? Trim(out->out) : std::string();
}

Result<std::string> Service::currentBranch(const Context& ctx, const std::string& dir) {
  // With --quiet, symbolic-ref exits 1 on a detached HEAD. That exit is accepted, so a detached
  // HEAD gives an empty branch.
  auto out = run(ctx, dir, {"symbolic-ref", "--quiet", "--short", "HEAD"}, {.accepted = {0, 1}});
  if (!out.ok()) return out.error();
  return Trim(out->out);
}

// A folder that is not a repository returns a default Status with repository false. Otherwise the
// status fills in branch, origin URL, changes, merge state and ahead/behind, and the first failing
// git run ends it with that error.
Result<Status> Service::status(const Context& ctx, const std::string& dir) {
  Status s;
  auto isRepository = repository(ctx, dir);
  if (!isRepository.ok()) return isRepository.error();
  if (!*isRepository) return s;
  s.repository = true;
  auto branch = currentBranch(ctx, dir);
  if (!branch.ok()) return branch.error();
  s.branch = *branch;
  // `config --get` exits 1 when origin has no URL, which leaves remote empty.
  auto remote = run(ctx, dir, {"config", "--local", "--get", "remote.origin.url"}, {.accepted = {0, 1}});
  if (!remote.ok()) return remote.error();
  s.remote = Trim(remote->out);
  auto listed = run(ctx, dir, {"status", "--porcelain=v1", "-z", "--untracked-files=all"});
  if (!listed.ok()) return listed.error();
  s.changes = ParseChanges(listed->out);
  // dirty counts unmanaged changes too, not only managed ones.
  s.dirty = !s.changes.empty();
  for (const Change& change : s.changes) {
    (change.managed ? s.managedChanges : s.unmanagedChanges).push_back(change);
    if (isUnmerged(change.status)) s.conflicts.push_back(change.path);
  }
  // MERGE_HEAD resolves only while a merge is in progress, and is empty otherwise.
  auto mergeHead = revParse(ctx, dir, "MERGE_HEAD");
  if (!mergeHead.ok()) return mergeHead.error();
  auto head = revParse(ctx, dir, "HEAD");
  if (!head.ok()) return head.error();
  auto record = readMergeRecord(dir);
  if (!record.ok()) return record.error();
  s.mergeInProgress = !mergeHead->empty();
  // A merge counts as owned only when the saved record names the same merge head and the same
  // branch, and HEAD still equals its recorded original head. A merge started elsewhere, or one
  // after which HEAD moved, is not owned.
  s.ownedMerge = s.mergeInProgress && record->has_value() && (*record)->mergeHead == *mergeHead &&
                 (*record)->originalHead == *head && (*record)->branch == s.branch;
  // Ahead and behind are counted only on a named branch that has at least one commit. A detached
  // or unborn HEAD, or a missing tracking ref, leaves them untouched.
  if (!s.branch.empty() && !head->empty()) {
    std::string tracking = "refs/remotes/origin/" + s.branch;
    auto remoteHead = revParse(ctx, dir, tracking);
    if (!remoteHead.ok()) return remoteHead.error();
    if (!remoteHead->empty()) {
      // With --left-right --count, "HEAD...tracking" prints the commits only on HEAD, then those
      // only on the tracking ref. So "2\t5" gives ahead 2 and behind 5, and %d skips the tab.
      auto counted = run(ctx, dir, {"rev-list", "--left-right", "--count", "HEAD..." + tracking});
      if (!counted.ok()) return counted.error();
      std::sscanf(counted->out.c_str(), "%d %d", &s.ahead, &s.behind);
    }
  }
  return s;
}

Outcome Service::GetStatus(const Context& ctx, const StatusParams& params) {
  // A folder that does not exist returns an empty Outcome with no error. Any other Lstat failure
  // is reported.
  auto dir = root(params.directory, true);
  if (!dir.ok()) return failed(dir.error());
  if (auto info = fs::Lstat(*dir); !info.ok()) {
    if (IsNotExist(info.error())) return {};
    return failed(info.error());
  }
  // The workspace lock is held while every git run of status takes place.
  WorkspaceLock lock(*dir);
  auto s = status(ctx, *dir);
  if (!s.ok()) return failed(s.error());
  return {*s, std::nullopt};
}

// Index entries of the paths the sync does not own, sorted by path. The stable sort keeps the
// several stages of one conflicted path in git's order.
Result<std::vector<IndexEntry>> Service::unmanagedIndex(const Context& ctx, const std::string& dir) {
  auto listed = run(ctx, dir, {"ls-files", "--stage", "-z"});
  if (!listed.ok()) return listed.error();
  std::vector<IndexEntry> entries = ParseIndex(listed->out);
  std::erase_if(entries, [](const IndexEntry& e) { return IsManagedPath(e.path); });
  std::stable_sort(entries.begin(), entries.end(),
                   [](const IndexEntry& a, const IndexEntry& b) { return a.path < b.path; });
  return entries;
}

// Runs in this order: safety check, optional workspace validation, refusal when unmanaged paths
// are already staged, staging of managed changes, and a commit only if something ended up staged.
// Nothing is staged before the first three steps pass.
corvane::Status Service::commitManaged(const Context& ctx, const std::string& dir, const std::string& message,
                                       const Author& author) {
  if (corvane::Status safe = safeManaged(ctx, dir); !safe.ok()) return safe;
  if (config_.validateWorkspace) {
    if (corvane::Status valid = config_.validateWorkspace(dir); !valid.ok()) {
      // The validator's own message goes into the "cause" detail, and the user sees the fixed
      // message.
      return GitError("INVALID_WORKSPACE", "자료 검증에 실패해 Git 저장을 중단했습니다.",
                      Json{{"cause", valid.error().message()}});
    }
  }
  auto staged = run(ctx, dir, {"diff", "--cached", "--name-only", "-z"});
  if (!staged.ok()) return staged.error();
  // Any staged path the sync does not own stops the call before anything is added, so a commit
  // here never carries foreign files.
  for (std::string_view path : SplitNul(staged->out)) {
    if (!path.empty() && !IsManagedPath(path)) {
      return GitError("UNRELATED_STAGED_CHANGES",
                      "다른 파일이 이미 커밋 대기 중입니다. 기존 Git 작업을 먼저 마무리하세요.");
    }
  }
  auto listed = run(ctx, dir, {"status", "--porcelain=v1", "-z", "--untracked-files=all"});
  if (!listed.ok()) return listed.error();
  // The set also removes duplicates, such as a path that is one change's new path and another's
  // old path.
  std::set<std::string> paths;  // sorted in byte order
  for (const Change& change : ParseChanges(listed->out)) {
    if (!change.managed) continue;
    // A managed unmerged file stops staging. Unmerged files the sync does not own do not block
    // here.
    if (isUnmerged(change.status)) return GitError("MERGE_CONFLICT", "충돌 파일을 먼저 해결하세요.");
    paths.insert(change.path);
    // The old path of a move; git refuses a path that is neither on disk nor in the index, as
    // the old path of a move already staged is.
    if (!change.oldPath.empty() && IsManagedPath(change.oldPath) && fs::Lstat(fs::Join(dir, change.oldPath)).ok()) {
      paths.insert(change.oldPath);
    }
  }
  std::vector<std::string> batch;
  // `add --all` stages deletions as well, and "--" keeps a path from being read as an option. For
  // example, 250 paths run as batches of 100, 100 and 50.
  for (auto it = paths.begin(); it != paths.end();) {
    batch = {"add", "--all", "--"};
    for (size_t n = 0; n < kAddBatch && it != paths.end(); ++n, ++it) batch.push_back(*it);
    if (auto added = run(ctx, dir, batch); !added.ok()) return added.error();
  }
  // `diff --cached --quiet` exits 0 when the index matches HEAD. Then there is nothing to commit,
  // and the call succeeds without a commit.
  auto pending = run(ctx, dir, {"diff", "--cached", "--quiet"}, {.accepted = {0, 1}});
  if (!pending.ok()) return pending.error();
  if (pending->exitCode == 0) return Ok();
  std::string text = message.empty() ? "Update API workspace" : message;
  // The message is cut to 1000 bytes before the NUL check, so only the kept part is checked.
  if (text.size() > 1000) text.resize(1000);
  if (text.find('\0') != text.npos) return GitError("INVALID_MESSAGE", "커밋 메시지를 확인하세요.");
  auto committed = run(ctx, dir, {"commit", "-m", text}, {.author = &author});
  if (!committed.ok()) return committed.error();
  return Ok();
}

// Checks the remote, the branch and the local-remote guard before taking the lock. It then clones
// into a hidden sibling folder, checks HEAD's tree before checkout, and renames the result into
// place. The target folder is never written to until the rename.
Outcome Service::Clone(const Context& ctx, const CloneParams& params) {
  auto remote = ValidateDataRemote(params.url, config_.distribution);
  if (!remote.ok()) return failed(remote.error());
  if (!params.branch.empty()) {
    if (corvane::Status valid = ValidateBranch(params.branch); !valid.ok()) return failed(valid.error());
  }
  if (corvane::Status guard = localRemoteGuard(ctx, *remote); !guard.ok()) return failed(guard.error());
  auto dir = root(params.directory, true);
  if (!dir.ok()) return failed(dir.error());
  WorkspaceLock lock(*dir);

  // The target may be missing or an empty folder, and a folder with any entry is refused.
  bool exists = true;
  if (auto names = fs::ListDir(*dir); !names.ok()) {
    if (!IsNotExist(names.error())) return failed(names.error());
    exists = false;
  } else if (!names->empty()) {
    return failed(GitError("DIRECTORY_NOT_EMPTY", "비어 있는 새 폴더를 선택하세요."));
  }
  std::string parent = fs::Dir(*dir);
  if (corvane::Status made = fs::MakeDirs(parent, 0700); !made.ok()) return failed(made.error());
  // The temporary folder sits beside the target, named ".<base>.api-clone-<id>", so the final
  // rename stays within one parent folder.
  std::string temp = fs::Join(parent, "." + fs::Base(*dir) + ".api-clone-" + NewID());
  if (corvane::Status made = fs::MakeDirs(temp, 0700); !made.ok()) return failed(made.error());
  // Whatever happens below, a temporary folder that is still there goes away with its content.
  struct RemoveTemp {
    std::string path;
    ~RemoveTemp() {
      if (!path.empty()) (void)fs::RemoveAll(path);
    }
  } cleanup{temp};

  // --no-checkout keeps files from reaching the work tree before safeManaged has inspected HEAD's
  // tree.
  std::vector<std::string> args = {"clone", "--no-checkout", "--no-recurse-submodules"};
  if (!params.branch.empty()) args.insert(args.end(), {"--branch", params.branch});
  args.insert(args.end(), {"--", *remote, temp});
  // git runs from the parent folder, and the final folder goes to run as the credentialFolder
  // option.
  if (auto cloned = run(ctx, parent, args, {.remote = *remote, .credentialFolder = *dir}); !cloned.ok()) {
    return failed(cloned.error());
  }
  // Only a failure matters here. The boolean result is not used.
  if (auto repo = repository(ctx, temp); !repo.ok()) return failed(repo.error());
  auto head = revParse(ctx, temp, "HEAD");
  if (!head.ok()) return failed(head.error());
  // A clone of an empty repository has no HEAD, so both the check and the checkout are skipped.
  if (!head->empty()) {
    if (corvane::Status safe = safeManaged(ctx, temp, "HEAD"); !safe.ok()) return failed(safe.error());
    if (auto checkout = run(ctx, temp, {"checkout", "--quiet"}); !checkout.ok()) return failed(checkout.error());
  }
  if (exists) {
    // The existing folder was checked empty, so removing it only clears the way for the rename.
    if (corvane::Status removed = fs::Remove(*dir); !removed.ok()) return failed(removed.error());
  }
  if (corvane::Status moved = fs::Rename(temp, *dir); !moved.ok()) return failed(moved.error());
  // Clearing the path disarms the cleanup now that the folder has moved into place.
  cleanup.path.clear();
  auto s = status(ctx, *dir);
  if (!s.ok()) return failed(s.error());
  return {*s, std::nullopt};
}

// All input is checked before the lock: branch (default "main"), author, and the optional remote.
// The author options are only checked here, and the same author is passed to the commit. Under the
// lock, an existing repository is refused before init, the origin remote is added, and the managed
// files are committed.
Outcome Service::Init(const Context& ctx, const InitParams& params) {
  auto dir = root(params.directory, false);
  if (!dir.ok()) return failed(dir.error());
  std::string branch = params.branch.empty() ? "main" : params.branch;
  if (corvane::Status valid = ValidateBranch(branch); !valid.ok()) return failed(valid.error());
  if (auto author = AuthorArgs(params.author.name, params.author.email); !author.ok()) return failed(author.error());
  std::string remote;
  if (!params.url.empty()) {
    auto valid = ValidateDataRemote(params.url, config_.distribution);
    if (!valid.ok()) return failed(valid.error());
    remote = *valid;
    if (corvane::Status guard = localRemoteGuard(ctx, remote); !guard.ok()) return failed(guard.error());
  }
  WorkspaceLock lock(*dir);
  if (corvane::Status workspace = CheckWorkspace(*dir); !workspace.ok()) return failed(workspace.error());
  auto repo = repository(ctx, *dir);
  if (!repo.ok()) return failed(repo.error());
  if (*repo) return failed(GitError("ALREADY_REPOSITORY", "이미 Git 저장소입니다. 기존 연결을 사용하세요."));
  if (auto made = run(ctx, *dir, {"init", "--initial-branch", branch}); !made.ok()) return failed(made.error());
  if (!remote.empty()) {
    if (auto added = run(ctx, *dir, {"remote", "add", "origin", remote}); !added.ok()) return failed(added.error());
  }
  // On failure the initialised repository stays in the folder. The error is returned as it is.
  if (corvane::Status committed = commitManaged(ctx, *dir, "Create API workspace", params.author); !committed.ok()) {
    return failed(committed.error());
  }
  auto s = status(ctx, *dir);
  if (!s.ok()) return failed(s.error());
  return {*s, std::nullopt};
}

}  // namespace corvane::gitsync
