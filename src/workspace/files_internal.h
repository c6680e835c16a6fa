// The building blocks under Load that the save path reuses: the checked join of a relative
// path onto the workspace folder, the bounded reading of every workspace file and the file
// digest. Every limit of the workspace folder lives here.
//
// Thread-safety: free functions; they read the shared file system and hold no state.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/fs.h"
#include "base/json.h"
#include "base/result.h"

namespace corvane::workspace {

inline constexpr std::string_view kWorkspaceFile = "api-workspace.yaml";
inline constexpr std::string_view kGitignoreFile = ".gitignore";
// The item folders, in the order they are read.
inline constexpr std::string_view kItemFolders[] = {"requests", "folders", "environments"};

// Entries (of any kind) allowed in one item folder.
inline constexpr size_t kMaxFolderEntries = 2000;
inline constexpr uint64_t kMaxFileBytes = 2u * 1024 * 1024;
inline constexpr uint64_t kMaxTotalBytes = 32u * 1024 * 1024;

// Relative path -> content (or digest), in byte order of the paths.
using FileMap = std::map<std::string, std::string>;

// Joins a "/"-separated relative path onto the folder. Absolute paths and paths with "..",
// a backslash or NUL anywhere are refused, and so is a symbolic link at any step of the way;
// names that do not exist yet are fine.
Result<std::string> safe(const std::string& folder, std::string_view relPath);

// Reads one regular file of at most limit bytes without following a link at its end, and
// makes sure the file opened is the one looked at and did not grow.
Result<std::string> readBounded(const std::string& path, uint64_t limit);
// The part of readBounded after the first look: opens the path and reads it, failing when the
// opened file is not the file described by looked or passes the limit.
Result<std::string> readSameFile(const std::string& path, const fs::FileInfo& looked, uint64_t limit);

// Every workspace file of the folder: "api-workspace.yaml", ".gitignore" and the ".yaml"
// files of the item folders, each at most 2 MiB and together at most 32 MiB.
Result<FileMap> readWorkspace(const std::string& folder);
// readWorkspace with each content replaced by its digest.
Result<FileMap> scan(const std::string& folder);

// Lower-case hexadecimal SHA-256 of the bytes.
std::string digest(std::string_view bytes);

}  // namespace corvane::workspace
