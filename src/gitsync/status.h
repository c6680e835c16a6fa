// The git state of a workspace folder as the user interface shows it.
//
// Thread-safety: value types.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"

namespace corvane::gitsync {

struct Change {
  std::string path;
  std::string status;  // git's two-letter short code
  bool managed = false;
  std::string oldPath;  // left out of JSON when empty
};

struct Status {
  bool repository = false;
  std::string branch;
  std::string remote;
  bool dirty = false;
  int ahead = 0;
  int behind = 0;
  std::vector<std::string> conflicts;
  std::vector<Change> changes;
  std::vector<Change> managedChanges;
  std::vector<Change> unmanagedChanges;
  bool mergeInProgress = false;
  bool ownedMerge = false;
  bool synced = false;
  std::string reason;  // left out of JSON when empty
};

Json ToJson(const Change& change);
// Lists are always arrays, empty when there is nothing to list.
Json ToJson(const Status& status);

}  // namespace corvane::gitsync
