// The workspace folder on disk: "api-workspace.yaml" with the workspace's own keys, and one
// small YAML file per request, folder and environment under "requests/", "folders/" and
// "environments/", so that a shared git repository can merge changes file by file. Load
// reads such a folder under strict size and path limits into one validated document and
// remembers the digest of every file it read, so that a later save can tell which files
// other programs changed in the meantime. ValidateContent checks one file's bytes before
// they are taken into a workspace from elsewhere (the git data sync).
//
// Thread-safety: Load and ValidateContent are safe from any thread; a Files handle is a plain
// value owned by its caller and must not be changed from two threads at once.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace corvane::workspace {

// The handle of an opened workspace folder, shared by its load and save paths.
struct Files {
  // The workspace folder: absolute, with symbolic links resolved.
  std::string Directory;
  // Relative path ("requests/abc.yaml") -> lower-case hexadecimal SHA-256 of the file as
  // last read or written by this program.
  std::map<std::string, std::string> baseline;
  // Replaces the operating system's rename when set (tests use it to interrupt a save).
  std::function<Status(const std::string& from, const std::string& to)> renameFile;
};

// What Load returns: the handle and the validated workspace document.
struct LoadedWorkspace {
  Files files;
  Json document;
};

// Reads the workspace folder (which may itself be reached through a symbolic link; entries
// inside it may not) into a validated document. Items come in the order of their file names.
// A file that is not valid UTF-8 is refused by name. Before reading, the transaction folders
// of saves that were killed are rolled back and removed (see transaction.h).
Result<LoadedWorkspace> Load(const std::string& folder);

// Checks one workspace file, named by its path relative to the workspace folder, before it
// is taken in: ".yaml" files and ".gitignore" hold at most 2 MiB, and ".yaml" files must be
// YAML mappings in valid UTF-8 (or UTF-16 with a byte-order mark). Anything else passes.
Status ValidateContent(std::string_view relPath, std::string_view bytes);

}  // namespace corvane::workspace
