// Reading the workspace folder: checked paths, limited listing and bounded reads.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "base/encoding.h"
#include "base/error.h"
#include "base/fs.h"
#include "workspace/files_internal.h"

namespace corvane::workspace {
namespace {

constexpr char kBadPath[] = "파일 경로를 확인하세요";
constexpr char kLinked[] = "연결된 파일은 공유 작업공간에 사용할 수 없습니다";
constexpr char kTooManyEntries[] = "작업공간 항목이 너무 많습니다";
constexpr char kFileTooLarge[] = "작업공간 파일은 각각 최대 2MiB여야 합니다";
constexpr char kTotalTooLarge[] = "작업공간 파일 합계는 최대 32MiB입니다";
constexpr char kReadTooLarge[] = "작업공간 파일은 각각 최대 2MiB, 합계 최대 32MiB여야 합니다";
constexpr char kChanged[] = "작업공간 파일의 종류나 크기가 변경됐습니다";

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Closes the descriptor on every way out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string Digest(std::string_view bytes) { return Sha256Hex(bytes); }

Result<std::string> Safe(const std::string& folder, std::string_view relPath) {
  if ((!relPath.empty() && relPath.front() == '/') || relPath.find("..") != std::string_view::npos ||
      relPath.find('\\') != std::string_view::npos || relPath.find('\0') != std::string_view::npos) {
    return Error(kBadPath);
  }
  std::string path = folder;
  size_t start = 0;
  while (true) {
    const size_t slash = relPath.find('/', start);
    const std::string_view segment =
        relPath.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    path = fs::Join(path, segment);
    // A link anywhere on the way could lead the read or the save out of the workspace.
    Result<fs::FileInfo> info = fs::Lstat(path);
    if (info.ok() && info->isSymlink) return Error(kLinked);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return path;
}

Result<std::string> ReadSameFile(const std::string& path, const fs::FileInfo& looked, uint64_t limit) {
  // O_NONBLOCK: should the file have been swapped for a named pipe since it was looked at,
  // opening it must not wait for a writer; the type check below then refuses it.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return SystemError("open", path, errno);
  struct stat opened;
  if (::fstat(fd.get(), &opened) != 0) return SystemError("stat", path, errno);
  if (!S_ISREG(opened.st_mode) || opened.st_dev != looked.device || opened.st_ino != looked.inode ||
      static_cast<uint64_t>(opened.st_size) > limit) {
    return Error(kChanged);
  }
  // One byte more than allowed is enough to notice a file that grew after the look. The
  // buffer starts at the size seen, one byte over, and grows only for a file that grew:
  // every file read is kept, so a buffer of the whole limit for each would add up.
  const size_t capacity = static_cast<size_t>(limit) + 1;
  std::string data;
  data.resize(std::min(capacity, static_cast<size_t>(opened.st_size) + 1));
  size_t filled = 0;
  while (true) {
    if (filled == data.size()) {
      if (data.size() == capacity) break;
      data.resize(std::min(capacity, data.size() * 2));
    }
    const ssize_t n = ::read(fd.get(), data.data() + filled, data.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemError("read", path, errno);
    }
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  if (filled > limit) return Error(kReadTooLarge);
  data.resize(filled);
  return data;
}

Result<std::string> ReadBounded(const std::string& path, uint64_t limit) {
  Result<fs::FileInfo> looked = fs::Lstat(path);
  if (!looked.ok()) return looked.error();
  if (!looked->isRegular || looked->size > limit) return Error(kReadTooLarge);
  return ReadSameFile(path, *looked, limit);
}

Result<FileMap> ReadWorkspace(const std::string& folder) {
  std::map<std::string, std::string> admitted;  // relative path -> full path, in byte order
  uint64_t total = 0;

  auto admit = [&](const std::string& relPath) -> Status {
    Result<std::string> path = Safe(folder, relPath);
    if (!path.ok()) return path.error();
    Result<fs::FileInfo> info = fs::Lstat(*path);
    if (!info.ok()) {
      if (IsNotExist(info.error())) return Ok();
      return info.error();
    }
    if (!info->isRegular || info->size > kMaxFileBytes) return Error(kFileTooLarge);
    total += info->size;
    if (total > kMaxTotalBytes) return Error(kTotalTooLarge);
    admitted[relPath] = std::move(*path);
    return Ok();
  };

  for (std::string_view itemFolder : kItemFolders) {
    Result<std::string> dir = Safe(folder, itemFolder);
    if (!dir.ok()) return dir.error();
    Result<std::vector<std::string>> names = fs::ListDir(*dir);
    if (!names.ok()) {
      if (IsNotExist(names.error())) continue;
      return names.error();
    }
    if (names->size() > kMaxFolderEntries) return Error(kTooManyEntries);
    // Sorted, so that the first fault reported does not depend on the listing order.
    std::sort(names->begin(), names->end());
    for (const std::string& name : *names) {
      if (!endsWith(name, ".yaml")) continue;
      if (Status s = admit(std::string(itemFolder) + "/" + name); !s.ok()) return s.error();
    }
  }
  for (std::string_view rootFile : {kWorkspaceFile, kGitignoreFile}) {
    if (Status s = admit(std::string(rootFile)); !s.ok()) return s.error();
  }

  FileMap files;
  uint64_t read = 0;
  for (const auto& [relPath, path] : admitted) {
    const uint64_t limit = std::min(kMaxFileBytes, kMaxTotalBytes - read);
    Result<std::string> data = ReadBounded(path, limit);
    if (!data.ok()) return data.error();
    read += data->size();
    files.emplace(relPath, std::move(*data));
  }
  return files;
}

Result<FileMap> Scan(const std::string& folder) {
  Result<FileMap> files = ReadWorkspace(folder);
  if (!files.ok()) return files.error();
  for (auto& [relPath, content] : *files) content = Digest(content);
  return files;
}

}  // namespace corvane::workspace
