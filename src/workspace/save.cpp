// Save: ownership check, staging, applying one file at a time, verification and rollback.

#include "workspace/save.h"

#include <string>
#include <utility>

#include "base/error.h"
#include "base/fs.h"
#include "model/model.h"
#include "model/validation.h"
#include "workspace/files_internal.h"
#include "workspace/save_internal.h"
#include "workspace/transaction.h"

namespace corvane::workspace {
namespace {

constexpr char kOpenFirst[] = "기존 작업공간을 먼저 열어주세요";
constexpr char kChooseNewFolder[] = "요청 파일이 없는 새 폴더를 선택하세요";
constexpr char kChangedOutside[] = "다른 프로그램이나 동기화가 파일을 변경했습니다. 다시 열거나 다른 폴더에 저장하세요";
constexpr char kChangedWhilePreparing[] =
    "저장 준비 중 작업공간 파일이 변경됐습니다. 다시 열거나 다른 폴더에 저장하세요";
constexpr char kChangedWhileApplying[] = "저장 적용 중 작업공간 파일이 변경됐습니다";

FileMap digestsOf(const FileMap& contents) {
  FileMap digests;
  for (const auto& [relPath, content] : contents) digests.emplace(relPath, digest(content));
  return digests;
}

// Whether a folder that this handle does not own may receive a new workspace.
Status checkNewFolder(const FileMap& current) {
  if (current.count(std::string(kWorkspaceFile)) != 0) return Error(kOpenFirst);
  for (const auto& [relPath, content] : current) {
    if (relPath != kGitignoreFile) return Error(kChooseNewFolder);
  }
  return Ok();
}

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
  RecoverLeftoverTransactions(*directory);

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

  // Held until the transaction folder is gone, so that nobody takes it for the leftover of a
  // killed save.
  Result<FolderLock> saving = FolderLock::Shared(*directory);
  if (!saving.ok()) return saving.error();
  Transaction transaction(*directory, files.renameFile);
  if (Status s = transaction.Begin(); !s.ok()) return s;
  if (Status s = transaction.Prepare(current, currentDigests, *desired, desiredDigests); !s.ok()) return s;
  FileMap().swap(current);  // the old contents are in the backups now

  Result<FileMap> beforeApplying = scan(*directory);
  if (!beforeApplying.ok()) return beforeApplying.error();
  if (*beforeApplying != currentDigests) return Error(kChangedWhilePreparing);

  if (Status applied = transaction.Apply(); !applied.ok()) {
    return transaction.Rollback(applied.error());
  }
  Result<FileMap> after = scan(*directory);
  if (!after.ok()) return transaction.Rollback(after.error());
  if (*after != desiredDigests) return transaction.Rollback(Error(kChangedWhileApplying));

  files.Directory = *directory;
  files.baseline = std::move(*after);
  return Ok();
}

}  // namespace corvane::workspace
