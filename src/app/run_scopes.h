// The variable scopes of one run and its private values. A run keeps its own copies of the
// globals, collection variables, environment values and run-local variables, which scripts
// and extractions change for the rest of the run without touching the workspace document,
// and a bounded set of values that must never be shown: secrets from the vault, values of
// private-looking names, and secrets found in responses.
//
// Thread-safety: owned by one job's thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/json.h"
#include "httprunner/types.h"
#include "httprunner/variables.h"

namespace corvane::app {

inline constexpr std::string_view kPrivacyLimitMessage =
    "한 실행의 개인 비밀값은 합계 1MiB·2000개까지 보관합니다. 실행을 나누어 주세요";

using ScopeMap = std::map<std::string, Json>;

struct RunScopes {
  ScopeMap globals;
  ScopeMap collection;
  ScopeMap environment;
  ScopeMap locals;
  std::map<std::string, std::string> privateValues;  // SHA-256 hex of the value -> value
  size_t privateBytes = 0;
  bool privacyLimit = false;

  // Registers a value that must be hidden; refuses it (and sets privacyLimit) past 2000
  // values or 1 MiB in all.
  void AddPrivate(const std::string& value);
  // Registers the value of a variable whose name looks private.
  void Remember(const std::string& name, const Json& value);
  // The private values under the names "__zint_private_0", "__zint_private_1", ...
  httprunner::VariableMap PrivateValueMap() const;
};

// A string as it is; any other value as its JSON text.
std::string ValueText(const Json& value);
// One pair per key, in byte order of the keys.
std::vector<httprunner::Pair> PairList(const ScopeMap& map);

}  // namespace corvane::app
