// The secret index: the list of secrets that exist (workspace id, scope, key), kept in a
// file because the credential store cannot be listed. It never holds a value. The file is
// a JSON array of {"workspace", "scope", "key"} objects indented by two spaces.
//
// Thread-safety: free functions; callers serialize access to one index file.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace corvane::vault {

struct Entry {
  std::string workspace;
  std::string scope;  // "" for workspace-wide, else an environment id
  std::string key;
  bool operator==(const Entry&) const = default;
};
Json ToJson(const Entry& entry);

// Reads the index. A missing or unreadable file gives no entries; a damaged one gives the
// entries before the damage, so a torn or hand-edited file loses as little as possible.
std::vector<Entry> ReadIndex(const std::string& path);

// Creates the index's folder (0700) and replaces the file in one step: the text goes to
// "<path>.tmp" (0600) first and is renamed over the index, so a crash leaves the old or the
// new list. Errors are the file system's.
Status WriteIndex(const std::string& path, const std::vector<Entry>& entries);

}  // namespace corvane::vault
