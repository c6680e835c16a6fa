// Files and paths: the handful of file-system operations the program needs, with the
// guarantees it relies on. Paths are plain strings with "/" separators; Clean, Join, Rel and
// friends follow the usual lexical rules ("a/./b/../c" -> "a/c").
//
// Thread-safety: functions are safe from any thread; they act on the shared file system.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace corvane::fs {

struct FileInfo {
  bool isRegular = false;
  bool isDir = false;
  bool isSymlink = false;
  uint64_t size = 0;
  mode_t mode = 0;  // permission bits and type
  dev_t device = 0;
  ino_t inode = 0;
  bool SameFile(const FileInfo& other) const { return device == other.device && inode == other.inode; }
};

// Looks at a path without following a final symbolic link.
Result<FileInfo> Lstat(const std::string& path);
// Looks at a path, following links.
Result<FileInfo> Stat(const std::string& path);

// Lexical path handling.
std::string Clean(std::string_view path);
std::string Join(std::string_view base, std::string_view name);
std::string Dir(std::string_view path);
std::string Base(std::string_view path);
bool IsAbs(std::string_view path);
// Absolute and clean, relative paths joined onto the working folder.
Result<std::string> Absolute(std::string_view path);
// The relative path from base to target, both made absolute first; fails when none exists.
Result<std::string> Rel(std::string_view base, std::string_view target);
// Resolves every symbolic link in an existing path; the result is absolute and clean.
Result<std::string> EvalSymlinks(const std::string& path);

// Creates the folder and its missing parents with the given permission.
Status MakeDirs(const std::string& path, mode_t mode = 0700);
Result<std::vector<std::string>> ListDir(const std::string& path);  // names, unsorted
Status Remove(const std::string& path);
Status RemoveAll(const std::string& path);
Status Rename(const std::string& from, const std::string& to);
// Flushes a folder's entries (after a rename or create inside it) to disk.
Status SyncDir(const std::string& path);

// How far an atomic write goes: kFlushed survives a power loss (the file and its folder are
// flushed to disk); kReplaced only guarantees that readers and a crashed process see the old
// or the new content, which is enough for files rewritten many times a second.
enum class Durability { kFlushed, kReplaced };

// Writes data to path as one atomic step: a temporary file "<name>.<id>.tmp" (0600) in the same
// folder is written (and flushed) and renamed over the target; a failed rename removes it.
Status AtomicWrite(const std::string& path, std::string_view data, Durability durability = Durability::kFlushed);
// Creates a new file (failing when anything exists there, links included) with the given
// permission and writes data to it, flushed to disk.
Status WriteNewFile(const std::string& path, std::string_view data, mode_t mode = 0600);
// Reads a regular file of at most limit bytes (links are followed). Fails with
// "파일 크기나 형식을 확인하세요" when it is not a regular file or its size passes the limit,
// and with "파일 크기 제한을 초과했습니다" when more than limit bytes arrive while reading.
Result<std::string> ReadLimited(const std::string& path, uint64_t limit);

}  // namespace corvane::fs
