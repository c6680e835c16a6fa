// The transaction folder of a save: staging, applying, rollback, and the recovery of the
// folders that killed saves left behind.

#include "workspace/transaction.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <utility>

#include "base/error.h"
#include "base/fs.h"
#include "base/ids.h"
#include "base/json.h"
#include "base/json_members.h"
#include "model/model.h"
#include "workspace/save_internal.h"

namespace corvane::workspace {
namespace {

// The prefix Rollback puts before the backup folder path; save_test.cpp compares it verbatim.
constexpr char kRollbackIncomplete[] = "저장과 원상 복구가 완료되지 않았습니다. 복구 백업을 보관했습니다: ";
constexpr char kManifest[] = "manifest.json";
// readManifest rejects any manifest with another schema, which keeps that folder for the user.
constexpr int kManifestSchema = 1;

// "<prefix><cause>" with the cause attached.
Error wrapped(const std::string& prefix, const Error& cause) { return Error::Wrap(prefix + cause.message(), cause); }

// Fails when the path exists (EEXIST), so Begin never adopts a folder it did not create; 0700
// keeps it to the owner.
Status makeDir(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0) return SystemError("mkdir", path, errno);
  return Ok();
}

// Flushes the folders whose entries changed. A failed flush is not reported: the content is
// in place either way, only its durability after a crash is at stake.
void syncFolders(const std::set<std::string>& folders) {
  for (const std::string& folder : folders) (void)fs::SyncDir(folder);
}

// O_CLOEXEC keeps the descriptor, and with it the flock, out of programs started through exec.
int openFolder(const std::string& folder) { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

// One change of a manifest; nullopt when the record is not one this program writes.
std::optional<Change> changeOf(const Json& entry) {
  const Json* path = FindMember(entry, "path");
  const Json* existed = FindMember(entry, "existed");
  const Json* original = FindMember(entry, "originalDigest");
  if (path == nullptr || !path->is_string() || existed == nullptr || !existed->is_boolean() || original == nullptr ||
      !original->is_string()) {
    return std::nullopt;
  }
  Change change{path->get<std::string>(), existed->get<bool>(), original->get<std::string>(), false, ""};
  const Json* removed = FindMember(entry, "removed");
  const Json* desired = FindMember(entry, "desiredDigest");
  if (removed != nullptr && *removed == true) {
    change.removed = true;
  } else if (desired != nullptr && desired->is_string()) {
    change.desiredDigest = desired->get<std::string>();
  } else {
    return std::nullopt;
  }
  return change;
}

}  // namespace

// Blocks until the shared lock is granted, retrying when a signal interrupts the wait; an early
// return still closes the descriptor through the lock object.
Result<FolderLock> FolderLock::Shared(const std::string& folder) {
  const int fd = openFolder(folder);
  if (fd < 0) return SystemError("open", folder, errno);
  FolderLock lock(fd);
  while (::flock(fd, LOCK_SH) != 0) {
    if (errno != EINTR) return SystemError("flock", folder, errno);
  }
  return lock;
}

// Does not wait: nullopt both when the folder cannot be opened and when another holder has the
// lock, and callers cannot tell the two apart.
std::optional<FolderLock> FolderLock::TryExclusive(const std::string& folder) {
  const int fd = openFolder(folder);
  if (fd < 0) return std::nullopt;
  FolderLock lock(fd);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return std::nullopt;
  return lock;
}

// Closing the descriptor also releases its flock.
FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

// rename may be empty; fs::Rename is used then.
Transaction::Transaction(std::string directory, RenameFunction rename)
    : directory_(std::move(directory)), rename_(std::move(rename)) {}

// Nothing to remove before Begin set a root, and nothing when a failed rollback or recovery kept
// the folder.
Transaction::~Transaction() {
  if (root_.empty() || keep_) return;
  // The manifest goes first: a folder without one is known to hold nothing to restore, should
  // the removal stop halfway.
  (void)fs::Remove(fs::Join(root_, kManifest));
  (void)fs::RemoveAll(root_);
}

// Points all paths at one transaction folder; RecoverLeftover uses it to adopt an existing one.
void Transaction::setRoot(const std::string& root) {
  root_ = root;
  staged_ = fs::Join(root_, "staged");
  backup_ = fs::Join(root_, "backup");
  restore_ = fs::Join(root_, "restore");
}

// root_ is set only after the folder exists, so the destructor removes just what this Begin
// created, including a partial folder when a subfolder fails.
Status Transaction::Begin() {
  const std::string root = fs::Join(directory_, std::string(kTransactionPrefix) + NewID());
  if (Status made = makeDir(root); !made.ok()) return made;
  setRoot(root);
  for (const std::string& folder : {staged_, backup_, restore_}) {
    if (Status made = makeDir(folder); !made.ok()) return made;
  }
  return Ok();
}

// Needs Begin first. desiredDigests must hold every key of desired and current every key of
// currentDigests, since at() throws otherwise. The map sorts changes by path, so Apply goes in
// path order.
Status Transaction::Prepare(const FileMap& current, const FileMap& currentDigests, const FileMap& desired,
                            const FileMap& desiredDigests) {
  std::map<std::string, Change> changes;
  for (const auto& [relPath, content] : desired) {
    const auto now = currentDigests.find(relPath);
    const std::string& desiredDigest = desiredDigests.at(relPath);
    // Identical content is neither staged nor recorded, so an unchanged save applies nothing.
    if (now != currentDigests.end() && now->second == desiredDigest) continue;
    if (Status s = write(fs::Join(staged_, relPath), content); !s.ok()) return s;
    Change& change = changes[relPath];
    change.path = relPath;
    change.existed = now != currentDigests.end();
    if (change.existed) change.originalDigest = now->second;
    change.desiredDigest = desiredDigest;
  }
  // A file on disk that the document no longer produces becomes a removal.
  for (const auto& [relPath, originalDigest] : currentDigests) {
    if (desired.count(relPath) != 0) continue;
    changes[relPath] = Change{relPath, true, originalDigest, true, ""};
  }
  for (auto& [relPath, change] : changes) {
    if (change.existed) {
      // The old content of every existing target is backed up before any target is touched.
      if (Status s = write(fs::Join(backup_, relPath), current.at(relPath)); !s.ok()) return s;
    }
    changes_.push_back(std::move(change));
  }
  // The manifest appears complete or not at all: written beside its name, then renamed.
  const std::string manifestPath = fs::Join(root_, kManifest);
  if (Status s = write(manifestPath + ".tmp", manifest()); !s.ok()) return s;
  if (Status s = fs::Rename(manifestPath + ".tmp", manifestPath); !s.ok()) return s;
  // The transaction folder's entry in the workspace folder is flushed too, so a crash cannot lose
  // the folder whose manifest recovery needs.
  written_.insert(directory_);  // the transaction folder's own entry
  syncFolders(written_);
  return Ok();
}

// Stops at the first failure; only changes that fully succeeded enter applied_, so Rollback never
// touches the target of the change that failed. applied_ points into changes_, which must not
// change from here on.
Status Transaction::Apply() {
  std::set<std::string> touched;
  Status result = Ok();
  for (const Change& change : changes_) {
    result = applyOne(change, touched);
    if (!result.ok()) break;
    applied_.push_back(&change);
  }
  // Flushed even on failure, since earlier renames did take place.
  syncFolders(touched);
  return result;
}

// Undoes in reverse order. When each file is put back the cause comes back unchanged and the
// destructor removes the folder; otherwise the folder is kept and the message lists the cause and
// each problem on its own line.
Error Transaction::Rollback(const Error& cause) {
  std::vector<Error> problems;
  std::set<std::string> touched;
  for (auto it = applied_.rbegin(); it != applied_.rend(); ++it) {
    if (std::optional<Error> problem = restoreOne(**it, touched)) problems.push_back(*problem);
  }
  syncFolders(touched);
  if (problems.empty()) return cause;
  keep_ = true;
  std::string joined = cause.message();
  for (const Error& problem : problems) joined += "\n" + problem.message();
  return Error::Wrap(kRollbackIncomplete + backup_ + ": " + joined, cause);
}

// keep_ is set first so that an unreadable or unknown manifest leaves the folder untouched.
// Changes are checked from last to first; the folder is removed only when every one of them
// settled.
bool Transaction::RecoverLeftover(const std::string& root) {
  setRoot(root);
  keep_ = true;
  if (!readManifest()) return false;
  bool settled = true;
  std::set<std::string> touched;
  for (auto it = changes_.rbegin(); it != changes_.rend(); ++it) {
    Result<std::string> target = safe(directory_, it->path);
    if (!target.ok()) {
      settled = false;
      continue;
    }
    // Not reached by the save (or already put back by its own rollback).
    if (expectFile(*target, it->originalDigest, it->existed).ok()) continue;
    // restoreOne refuses a target that holds neither digest, such as a file rewritten after the
    // kill, which keeps the folder and its backup.
    if (restoreOne(*it, touched)) settled = false;
  }
  syncFolders(touched);
  keep_ = !settled;
  return settled;
}

// No manifest means the save died before Prepare finished it, so nothing was applied and an empty
// change list is correct; any other stat error, an oversized or malformed record, or a single
// unreadable entry returns false.
bool Transaction::readManifest() {
  const std::string path = fs::Join(root_, kManifest);
  Result<fs::FileInfo> info = fs::Lstat(path);
  if (!info.ok()) return IsNotExist(info.error());  // killed before anything was applied
  Result<std::string> text = fs::ReadLimited(path, kMaxTotalBytes);
  if (!text.ok()) return false;
  Result<Json> record = DecodeJson(*text);
  if (!record.ok() || !record->is_object() || NumberMember(*record, "schema") != kManifestSchema) return false;
  const Json* changes = FindMember(*record, "changes");
  if (changes == nullptr || !changes->is_array()) return false;
  for (const Json& entry : *changes) {
    std::optional<Change> change = changeOf(entry);
    if (!change) return false;
    changes_.push_back(std::move(*change));
  }
  return true;
}

// Walks from the file's folder up to root_ by comparing lengths: for root_ /w/.corvane-txn-a and
// path /w/.corvane-txn-a/staged/requests/r1.yaml it records staged/requests, staged and the root,
// then stops at /w.
Status Transaction::write(const std::string& path, std::string_view bytes) {
  if (Status s = writeSync(path, bytes); !s.ok()) return s;
  // Every folder from the file up to the transaction folder gets flushed.
  for (std::string folder = fs::Dir(path); folder.size() >= root_.size(); folder = fs::Dir(folder)) {
    written_.insert(folder);
  }
  return Ok();
}

Status Transaction::rename(const std::string& from, const std::string& to) const {
  if (rename_) return rename_(from, to);
  return fs::Rename(from, to);
}

// The target is checked right before it is touched, so a file changed by another program since
// Prepare stops the apply with nothing overwritten.
Status Transaction::applyOne(const Change& change, std::set<std::string>& touched) {
  Result<std::string> target = safe(directory_, change.path);
  if (!target.ok()) return target.error();
  if (Status s = expectFile(*target, change.originalDigest, change.existed); !s.ok()) return s;
  const std::string parent = fs::Dir(*target);
  if (Status s = fs::MakeDirs(parent, 0700); !s.ok()) return s;
  touched.insert(parent);
  // A removal deletes the target; the backup written by Prepare holds its old content.
  if (change.removed) return fs::Remove(*target);
  // The staged file is moved, not copied, so the target switches from old to new content in one
  // step.
  return rename(fs::Join(staged_, change.path), *target);
}

// Returns nullopt when the target is back in its original state, else an error naming the path.
std::optional<Error> Transaction::restoreOne(const Change& change, std::set<std::string>& touched) {
  Result<std::string> target = safe(directory_, change.path);
  if (!target.ok()) return wrapped(change.path + ": ", target.error());
  // A target that no longer holds what this save put there belongs to someone else now.
  Status ours = change.removed ? expectFile(*target, "", false) : expectFile(*target, change.desiredDigest, true);
  if (!ours.ok()) return wrapped(change.path + " 복구 전 외부 변경 감지: ", ours.error());
  const std::string parent = fs::Dir(*target);
  // A file that did not exist before is deleted; one already gone by then counts as restored.
  if (!change.existed) {
    Status removed = fs::Remove(*target);
    touched.insert(parent);
    if (!removed.ok() && !IsNotExist(removed.error())) {
      return wrapped(change.path + " 삭제 복구: ", removed.error());
    }
    return std::nullopt;
  }
  // The backup is checked against the original digest, so changed backup content is never put in
  // place.
  Result<std::string> backup = readBounded(fs::Join(backup_, change.path), kMaxFileBytes);
  if (!backup.ok()) return wrapped(change.path + " 백업 읽기: ", backup.error());
  if (digest(*backup) != change.originalDigest) {
    return Error(change.path + " 복구 백업의 내용이 변경됐습니다");
  }
  // The old content is written to a fresh copy and renamed over the target, so the backup itself
  // stays for a later attempt and the target switches in one step.
  const std::string copy = fs::Join(restore_, change.path);
  (void)fs::Remove(copy);  // a copy left by an earlier attempt that was cut short
  Status restored = writeSync(copy, *backup);
  if (restored.ok()) restored = fs::MakeDirs(parent, 0700);
  if (restored.ok()) restored = rename(copy, *target);
  touched.insert(parent);
  if (!restored.ok()) return wrapped(change.path + " 복구: ", restored.error());
  return std::nullopt;
}

// Entries follow changes_, and each carries either removed or desiredDigest, the same shape
// changeOf accepts.
std::string Transaction::manifest() const {
  Json changes = Json::array();
  for (const Change& change : changes_) {
    Json entry = {{"path", change.path}, {"existed", change.existed}, {"originalDigest", change.originalDigest}};
    if (change.removed)
      entry["removed"] = true;
    else
      entry["desiredDigest"] = change.desiredDigest;
    changes.push_back(std::move(entry));
  }
  const Json record = {{"schema", kManifestSchema}, {"directory", directory_}, {"changes", changes}};
  // A folder name need not be valid UTF-8; the record replaces what JSON cannot hold.
  return record.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Runs only when it gets the exclusive lock at once, and holds it for the whole loop; names are
// sorted so leftovers are handled in a fixed order. Only directories named by the prefix plus a
// valid id are taken, and symlinks fail the Lstat directory check. Each leftover gets its own
// Transaction, whose destructor removes the folder when RecoverLeftover settled it.
void RecoverLeftoverTransactions(const std::string& directory) {
  std::optional<FolderLock> noSaveRunning = FolderLock::TryExclusive(directory);
  if (!noSaveRunning) return;
  Result<std::vector<std::string>> names = fs::ListDir(directory);
  if (!names.ok()) return;
  std::sort(names->begin(), names->end());
  for (const std::string& name : *names) {
    if (name.rfind(kTransactionPrefix, 0) != 0 || !model::ValidID(name.substr(kTransactionPrefix.size()))) continue;
    const std::string root = fs::Join(directory, name);
    Result<fs::FileInfo> info = fs::Lstat(root);
    if (!info.ok() || !info->isDir) continue;
    Transaction leftover(directory, nullptr);
    leftover.RecoverLeftover(root);
  }
}

}  // namespace corvane::workspace
