// The transaction folder of a save, ".corvane-txn-<id>" inside the workspace folder: the
// staged new content, the backups of the old, and a manifest of every change. Save drives
// one through staging, applying and, on a failure, its rollback. A save that was killed
// leaves its folder behind; the next open or save of the folder rolls such a transaction
// back from its manifest and backups and removes it, unless a live save still owns it.
//
// Ownership: a save holds a shared lock on the workspace folder from before its transaction
// folder exists until it is gone; cleaning up takes the exclusive lock without waiting, so it
// only ever sees the folders of saves that are over. The locks are released by the operating
// system when a process dies, however it dies.
//
// Thread-safety: a Transaction belongs to one save on one thread; RecoverLeftoverTransactions
// may run from any thread or process at once with saves and other recoveries.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "workspace/files_internal.h"

namespace corvane::workspace {

inline constexpr std::string_view kTransactionPrefix = ".corvane-txn-";

// An advisory lock (flock) on a folder, released when the object goes or the process ends.
class FolderLock {
 public:
  // Waits for a shared lock.
  static Result<FolderLock> Shared(const std::string& folder);
  // The exclusive lock, or nothing when someone holds the folder locked.
  static std::optional<FolderLock> TryExclusive(const std::string& folder);

  FolderLock(FolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FolderLock& operator=(FolderLock&&) = delete;
  FolderLock(const FolderLock&) = delete;
  ~FolderLock();

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_;
};

// One path the save writes or deletes, as the manifest records it.
struct Change {
  std::string path;
  bool existed = false;
  std::string originalDigest;  // empty when the file did not exist
  bool removed = false;
  std::string desiredDigest;  // empty for a removed path
};

// A transaction folder and the changes it records. The folder is removed when the object
// goes, unless a rollback could not put everything back and it holds the only copies of the
// old content.
class Transaction {
 public:
  using RenameFunction = std::function<Status(const std::string& from, const std::string& to)>;

  // rename replaces the operating system's rename when set.
  Transaction(std::string directory, RenameFunction rename);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Creates the folder (0700, failing if it exists) with "staged", "backup" and "restore".
  Status Begin();
  // Stages every new or changed file, backs up every existing file that is changed or
  // removed, and records the manifest; all of it flushed to disk before anything is applied.
  Status Prepare(const FileMap& current, const FileMap& currentDigests, const FileMap& desired,
                 const FileMap& desiredDigests);
  // Moves the staged files into place and deletes the removed ones, in path order, checking
  // each target right before it is touched.
  Status Apply();
  // Puts back the old content of every applied path, newest first, trying every path and
  // collecting every problem. Returns the error Save reports.
  Error Rollback(const Error& cause);

  // Takes over the folder of a save that is over (root, inside the directory) and rolls back
  // whatever of it reached the workspace: a path holding the content the save put there gets
  // its backup back (or is deleted when it was new), a path still as it was is left alone. A
  // path that holds anything else belongs to someone else now; it is left alone and the folder
  // with its backups is kept. A folder without a manifest never applied anything. Returns
  // whether the folder was settled (and is removed when the object goes).
  bool RecoverLeftover(const std::string& root);

 private:
  void setRoot(const std::string& root);
  Status write(const std::string& path, std::string_view bytes);
  Status rename(const std::string& from, const std::string& to) const;
  Status applyOne(const Change& change, std::set<std::string>& touched);
  std::optional<Error> restoreOne(const Change& change, std::set<std::string>& touched);
  std::string manifest() const;
  bool readManifest();

  const std::string directory_;
  const RenameFunction rename_;
  std::string root_, staged_, backup_, restore_;
  std::vector<Change> changes_;
  std::vector<const Change*> applied_;
  std::set<std::string> written_;
  bool keep_ = false;
};

// Rolls back and removes the transaction folders that saves left in the directory when they
// were killed, unless a live save holds the folder; a folder that cannot be settled is kept.
// Problems are not reported: whatever is left stays for the user, as after a failed rollback.
void RecoverLeftoverTransactions(const std::string& directory);

}  // namespace corvane::workspace
