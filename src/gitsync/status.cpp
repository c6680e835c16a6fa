/*
 * Turns Change and Status values into JSON objects with fixed keys. Every change list becomes an
 * array, and oldPath and reason are added only when non-empty.
 */
#include "gitsync/status.h"

namespace corvane::gitsync {

Json ToJson(const Change& change) {
  Json out{{"path", change.path}, {"status", change.status}, {"managed", change.managed}};
  if (!change.oldPath.empty()) out["oldPath"] = change.oldPath;
  return out;
}

namespace {
// Keeps element order; an empty list gives [] rather than null.
Json Changes(const std::vector<Change>& list) {
  Json out = Json::array();
  for (const Change& c : list) out.push_back(ToJson(c));
  return out;
}
}  // namespace

Json ToJson(const Status& s) {
  Json out{{"repository", s.repository},
           {"branch", s.branch},
           {"remote", s.remote},
           {"dirty", s.dirty},
           {"ahead", s.ahead},
           {"behind", s.behind},
           {"conflicts", Json(s.conflicts)},
           {"changes", Changes(s.changes)},
           {"managedChanges", Changes(s.managedChanges)},
           {"unmanagedChanges", Changes(s.unmanagedChanges)},
           {"mergeInProgress", s.mergeInProgress},
           {"ownedMerge", s.ownedMerge},
           {"synced", s.synced}};
  if (!s.reason.empty()) out["reason"] = s.reason;
  return out;
}

}  // namespace corvane::gitsync
