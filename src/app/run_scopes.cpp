/*
 * Keeps a run's bounded set of private values, keyed by SHA-256 hex so that each value is stored
 * once, and turns scope values into text pairs.
 */
#include "app/run_scopes.h"

#include "base/encoding.h"
#include "base/redaction.h"

namespace corvane::app {

namespace {
// Both limits match the text of kPrivacyLimitMessage.
constexpr size_t kMaxPrivateValues = 2000;
constexpr size_t kMaxPrivateBytes = 1048576;
}  // namespace

bool isPrivateName(std::string_view name) { return IsPrivateName(name); }

// For example, the number 5 becomes "5" and {"a":1} becomes {"a":1}.
std::string valueText(const Json& value) { return value.is_string() ? value.get<std::string>() : EncodeJson(value); }

std::vector<httprunner::Pair> pairList(const ScopeMap& map) {
  std::vector<httprunner::Pair> pairs;
  for (const auto& [key, value] : map) {
    httprunner::Pair pair;
    pair.key = key;
    pair.value = valueText(value);
    pairs.push_back(std::move(pair));
  }
  return pairs;
}

void RunScopes::addPrivate(const std::string& value) {
  if (value.empty()) return;
  std::string hash = Sha256Hex(value);
  // A duplicate returns before the limit check, so adding a known value again never sets
  // privacyLimit.
  if (privateValues.count(hash) != 0) return;
  // With 1048575 bytes stored, "b" brings the total to exactly 1048576 and is accepted; one more
  // byte is refused.
  if (privateValues.size() >= kMaxPrivateValues || privateBytes + value.size() > kMaxPrivateBytes) {
    privacyLimit = true;
    return;
  }
  privateBytes += value.size();
  privateValues.emplace(std::move(hash), value);
}

void RunScopes::remember(const std::string& name, const Json& value) {
  if (isPrivateName(name)) addPrivate(valueText(value));
}

httprunner::VariableMap RunScopes::privateValueMap() const {
  httprunner::VariableMap out;
  int index = 0;
  for (const auto& [hash, value] : privateValues) {
    // Indices follow the order of the hashes, not the order in which values were added.
    if (!value.empty()) out["__zint_private_" + std::to_string(index++)] = value;
  }
  return out;
}

}  // namespace corvane::app
