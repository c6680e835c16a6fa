// Save: ownership check, staging, applying one file at a time, verification and rollback.

#include "workspace/save.h"

#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/fs.h"
#include "base/ids.h"
#include "model/model.h"
#include "model/validation.h"
#include "workspace/files_internal.h"
#include "workspace/save_internal.h"

namespace corvane::workspace {
namespace {

constexpr char kOpenFirst[] = "기존 작업공간을 먼저 열어주세요";
constexpr char kChooseNewFolder[] = "요청 파일이 없는 새 폴더를 선택하세요";
constexpr char kChangedOutside[] = "다른 프로그램이나 동기화가 파일을 변경했습니다. 다시 열거나 다른 폴더에 저장하세요";
constexpr char kChangedWhilePreparing[] =
    "저장 준비 중 작업공간 파일이 변경됐습니다. 다시 열거나 다른 폴더에 저장하세요";
constexpr char kChangedWhileApplying[] = "저장 적용 중 작업공간 파일이 변경됐습니다";
constexpr char kRollbackIncomplete[] = "저장과 원상 복구가 완료되지 않았습니다. 복구 백업을 보관했습니다: ";

constexpr std::string_view kTransactionPrefix = ".corvane-txn-";
constexpr int kManifestSchema = 1;

// "<prefix><cause>" with the cause attached.
Error wrapped(const std::string& prefix, const Error& cause) { return Error::Wrap(prefix + cause.message(), cause); }

FileMap digestsOf(const FileMap& contents) {
  FileMap digests;
  for (const auto& [relPath, content] : contents) digests.emplace(relPath, digest(content));
  return digests;
}

Status makeDir(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0) return SystemError("mkdir", path, errno);
  return Ok();
}

// Flushes the folders whose entries changed. A failed flush is not reported: the content is
// in place either way, only its durability after a crash is at stake.
void syncFolders(const std::set<std::string>& folders) {
  for (const std::string& folder : folders) (void)fs::SyncDir(folder);
}

// Whether a folder that this handle does not own may receive a new workspace.
Status checkNewFolder(const FileMap& current) {
  if (current.count(std::string(kWorkspaceFile)) != 0) return Error(kOpenFirst);
  for (const auto& [relPath, content] : current) {
    if (relPath != kGitignoreFile) return Error(kChooseNewFolder);
  }
  return Ok();
}

// One path the save writes or deletes.
struct Change {
  std::string path;
  bool existed = false;
  std::string originalDigest;  // empty when the file did not exist
  bool removed = false;
  std::string desiredDigest;  // empty for a removed path
};

// The transaction folder ".corvane-txn-<id>" and the changes staged in it. The folder is
// removed when the transaction ends, unless a rollback failed and it holds the only copies
// of the old content.
class Transaction {
 public:
  Transaction(std::string directory, const Files& files) : directory_(std::move(directory)), files_(files) {}
  ~Transaction() {
    if (!root_.empty() && !keep_) (void)fs::RemoveAll(root_);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Creates the folder (0700, failing if it exists) with "staged", "backup" and "restore".
  Status begin() {
    const std::string root = fs::Join(directory_, std::string(kTransactionPrefix) + NewID());
    if (Status made = makeDir(root); !made.ok()) return made;
    root_ = root;
    staged_ = fs::Join(root_, "staged");
    backup_ = fs::Join(root_, "backup");
    restore_ = fs::Join(root_, "restore");
    for (const std::string& folder : {staged_, backup_, restore_}) {
      if (Status made = makeDir(folder); !made.ok()) return made;
    }
    return Ok();
  }

  // Stages every new or changed file, backs up every existing file that is changed or
  // removed, and records the manifest; all of it flushed to disk before anything is applied.
  Status prepare(const FileMap& current, const FileMap& currentDigests, const FileMap& desired,
                 const FileMap& desiredDigests) {
    std::map<std::string, Change> changes;
    for (const auto& [relPath, content] : desired) {
      const auto now = currentDigests.find(relPath);
      const std::string& desiredDigest = desiredDigests.at(relPath);
      if (now != currentDigests.end() && now->second == desiredDigest) continue;
      if (Status s = write(fs::Join(staged_, relPath), content); !s.ok()) return s;
      Change& change = changes[relPath];
      change.path = relPath;
      change.existed = now != currentDigests.end();
      if (change.existed) change.originalDigest = now->second;
      change.desiredDigest = desiredDigest;
    }
    for (const auto& [relPath, originalDigest] : currentDigests) {
      if (desired.count(relPath) != 0) continue;
      changes[relPath] = Change{relPath, true, originalDigest, true, ""};
    }
    for (auto& [relPath, change] : changes) {
      if (change.existed) {
        if (Status s = write(fs::Join(backup_, relPath), current.at(relPath)); !s.ok()) return s;
      }
      changes_.push_back(std::move(change));
    }
    if (Status s = write(fs::Join(root_, "manifest.json"), manifest()); !s.ok()) return s;
    written_.insert(root_);
    written_.insert(directory_);  // the transaction folder's own entry
    syncFolders(written_);
    return Ok();
  }

  // Moves the staged files into place and deletes the removed ones, in path order, checking
  // each target right before it is touched.
  Status apply() {
    std::set<std::string> touched;
    Status result = Ok();
    for (const Change& change : changes_) {
      result = applyOne(change, touched);
      if (!result.ok()) break;
      applied_.push_back(&change);
    }
    syncFolders(touched);
    return result;
  }

  // Puts back the old content of every applied path, newest first, trying every path and
  // collecting every problem. Returns the error Save reports.
  Error rollback(const Error& cause) {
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

 private:
  Status write(const std::string& path, std::string_view bytes) {
    if (Status s = writeSync(path, bytes); !s.ok()) return s;
    // Every folder from the file up to the transaction folder gets flushed.
    for (std::string folder = fs::Dir(path); folder.size() > root_.size(); folder = fs::Dir(folder)) {
      written_.insert(folder);
    }
    return Ok();
  }

  Status rename(const std::string& from, const std::string& to) const {
    if (files_.renameFile) return files_.renameFile(from, to);
    return fs::Rename(from, to);
  }

  Status applyOne(const Change& change, std::set<std::string>& touched) {
    Result<std::string> target = safe(directory_, change.path);
    if (!target.ok()) return target.error();
    if (Status s = expectFile(*target, change.originalDigest, change.existed); !s.ok()) return s;
    const std::string parent = fs::Dir(*target);
    if (Status s = fs::MakeDirs(parent, 0700); !s.ok()) return s;
    touched.insert(parent);
    if (change.removed) return fs::Remove(*target);
    return rename(fs::Join(staged_, change.path), *target);
  }

  std::optional<Error> restoreOne(const Change& change, std::set<std::string>& touched) {
    Result<std::string> target = safe(directory_, change.path);
    if (!target.ok()) return wrapped(change.path + ": ", target.error());
    // A target that no longer holds what this save put there belongs to someone else now.
    Status ours = change.removed ? expectFile(*target, "", false) : expectFile(*target, change.desiredDigest, true);
    if (!ours.ok()) return wrapped(change.path + " 복구 전 외부 변경 감지: ", ours.error());
    const std::string parent = fs::Dir(*target);
    if (!change.existed) {
      Status removed = fs::Remove(*target);
      touched.insert(parent);
      if (!removed.ok() && !IsNotExist(removed.error())) {
        return wrapped(change.path + " 삭제 복구: ", removed.error());
      }
      return std::nullopt;
    }
    Result<std::string> backup = readBounded(fs::Join(backup_, change.path), kMaxFileBytes);
    if (!backup.ok()) return wrapped(change.path + " 백업 읽기: ", backup.error());
    if (digest(*backup) != change.originalDigest) {
      return Error(change.path + " 복구 백업의 내용이 변경됐습니다");
    }
    const std::string copy = fs::Join(restore_, change.path);
    Status restored = writeSync(copy, *backup);
    if (restored.ok()) restored = fs::MakeDirs(parent, 0700);
    if (restored.ok()) restored = rename(copy, *target);
    touched.insert(parent);
    if (!restored.ok()) return wrapped(change.path + " 복구: ", restored.error());
    return std::nullopt;
  }

  std::string manifest() const {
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

  const std::string directory_;
  const Files& files_;
  std::string root_, staged_, backup_, restore_;
  std::vector<Change> changes_;
  std::vector<const Change*> applied_;
  std::set<std::string> written_;
  bool keep_ = false;
};

}  // namespace

Status Save(Files& files, const std::string& folder, const Json& document) {
  return Save(files, folder, model::Document::FromJson(model::Copy(document)));
}

Status Save(Files& files, const std::string& folder, const model::Document& document) {
  if (Status valid = model::Validate(document); !valid.ok()) return valid;
  Result<std::string> absolute = fs::Absolute(folder);
  if (!absolute.ok()) return absolute.error();
  if (Status made = fs::MakeDirs(*absolute, 0700); !made.ok()) return made;
  Result<std::string> directory = fs::EvalSymlinks(*absolute);
  if (!directory.ok()) return directory.error();

  Result<FileMap> read = readWorkspace(*directory);
  if (!read.ok()) return read.error();
  FileMap current = std::move(*read);
  const FileMap currentDigests = digestsOf(current);

  // Only a folder this handle loaded or saved may be overwritten, and only as it was seen.
  const bool owned = !files.baseline.empty() && files.Directory == *directory;
  if (!owned) {
    if (Status fresh = checkNewFolder(current); !fresh.ok()) return fresh;
  } else if (currentDigests != files.baseline) {
    return Error(kChangedOutside);
  }

  const auto gitignore = current.find(std::string(kGitignoreFile));
  Result<FileMap> desired = desiredFiles(document, gitignore == current.end() ? std::string_view() : gitignore->second);
  if (!desired.ok()) return desired.error();
  const FileMap desiredDigests = digestsOf(*desired);

  Transaction transaction(*directory, files);
  if (Status s = transaction.begin(); !s.ok()) return s;
  if (Status s = transaction.prepare(current, currentDigests, *desired, desiredDigests); !s.ok()) return s;
  FileMap().swap(current);  // the old contents are in the backups now

  Result<FileMap> beforeApplying = scan(*directory);
  if (!beforeApplying.ok()) return beforeApplying.error();
  if (*beforeApplying != currentDigests) return Error(kChangedWhilePreparing);

  if (Status applied = transaction.apply(); !applied.ok()) {
    return transaction.rollback(applied.error());
  }
  Result<FileMap> after = scan(*directory);
  if (!after.ok()) return transaction.rollback(after.error());
  if (*after != desiredDigests) return transaction.rollback(Error(kChangedWhileApplying));

  files.Directory = *directory;
  files.baseline = std::move(*after);
  return Ok();
}

}  // namespace corvane::workspace
