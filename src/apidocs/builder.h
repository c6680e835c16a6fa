// The documentation builder: everything one generation of the API documentation knows about
// secrets. Exported documentation is meant to be published, so before any request is mapped
// one pass over the whole workspace collects every value that is or may be secret (vault
// names, secret-bearing header and query names, user information in URLs, secret members of
// JSON bodies); afterwards every text on its way into the document passes through `safe`,
// `expand` or `sanitize`, which put "[REDACTED]" in place of what was collected. These rules
// are the documentation's own; results and scripts have their own lists.
//
// The builder also carries what the OpenAPI mapping records while it works: the issue list
// and the request being mapped.
//
// Thread-safety: one builder lives for one generation on one thread.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/redaction.h"
#include "base/result.h"

namespace corvane::apidocs {

inline constexpr int kMaxSanitizeDepth = 50;
inline constexpr size_t kMaxIssues = 5000;
inline constexpr size_t kMaxExpandedBytes = 1048576;
inline constexpr int kMaxReferencePasses = 12;

// A note on what a generation left out, changed or guessed.
struct Issue {
  std::string requestId;  // omitted from JSON when empty
  std::string path;
  std::string reason;
};
Json ToJson(const Issue& issue);

// A name whose value is secret wherever it stands: one containing authorization, cookie,
// password, passwd or secret; token or api key as a whole word; or one of accessToken,
// refreshToken, clientSecret, apiKey (any letter case).
bool secretBearing(std::string_view name);
// Whether a list entry is on: only an explicit "enabled": false turns it off.
bool enabled(const Json& entry);
// A variable of at least 9 characters starting with "IMPORTED_": importers mark secrets so.
bool importedSecret(std::string_view name);

// Calls `replace` with the raw name of every "{{name}}" reference (no braces inside) in
// order; a returned text takes the reference's place, nullopt keeps it as written.
std::string replaceReferences(std::string_view text,
                              const std::function<std::optional<std::string>(std::string_view)>& replace);

class builder {
 public:
  // Adds a secret value. A "Bearer x" or "Basic x" text adds x as well.
  void collect(std::string_view text);
  // Adds the user name, password and secret-bearing query values of a URL.
  void collectURL(std::string_view text);
  // Adds the string values of secret-bearing members anywhere in a JSON text.
  void collectJSON(std::string_view text);
  // Puts enabled entries ({key, value, enabled, secret}) into the variable map; secret ones
  // read "[REDACTED]" and their names become secret names.
  void merge(const Json& entries);
  // Resolves variable references from the map, then scrubs the text.
  std::string expand(std::string_view text) const;
  // Scrubs one text: collected secrets, references to secret variables, inline secrets.
  std::string safe(std::string_view text) const;
  // Scrubs a JSON value tree standing under `name`; deeper than 50 levels is cut.
  Json sanitize(const Json& value, std::string_view name, int depth) const;

  // The collection pass over a validated workspace, with the chosen environment's values in
  // the variable map (none when environmentID is empty). Fails with
  // "문서를 만들 환경을 찾지 못했습니다" when no environment has that id.
  Status collectWorkspace(const Json& workspace, const std::string& environmentID);

  // Records an issue for the request being mapped; past 5000 issues they are dropped.
  void issue(std::string path, std::string reason);

  const std::vector<Issue>& issues() const { return issues_; }
  std::vector<Issue> takeIssues() { return std::move(issues_); }
  const std::vector<std::string>& secrets() const { return secrets_; }

  std::map<std::string, std::string, std::less<>> variables;
  std::string requestID;

 private:
  std::vector<std::string> secrets_;         // longest first once the pass sorted them
  std::vector<std::string> escapedSecrets_;  // each secret's query-component encoding
  std::unordered_set<std::string> known_;
  std::set<std::string, std::less<>> secretNames_;
  std::vector<Issue> issues_;
};

}  // namespace corvane::apidocs
