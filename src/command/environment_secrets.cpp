/*
 * Collects prefixed environment variables into a key-to-value map, failing the whole read at the
 * first entry that breaks a size limit.
 */
#include "command/environment_secrets.h"

#include <cstring>

namespace corvane::command {

namespace {
constexpr size_t kMaxKeyBytes = 200;
constexpr size_t kMaxValueBytes = 4000;
}  // namespace

Result<std::map<std::string, std::string>> EnvironmentSecrets(char** environment) {
  std::map<std::string, std::string> secrets;
  // A null block is read as empty.
  for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    // The prefix must match in full and in the same case; an entry without = is skipped.
    if (text.substr(0, kSecretVariablePrefix.size()) != kSecretVariablePrefix) continue;
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = text.substr(0, equals);
    const std::string_view key = name.substr(kSecretVariablePrefix.size());
    const std::string_view value = text.substr(equals + 1);
    if (key.empty() || key.size() > kMaxKeyBytes || value.size() > kMaxValueBytes) {
      // The message names the variable but never its value.
      return Error("환경 변수 " + std::string(name) + ": 비밀값 이름은 200자, 값은 4000바이트까지 지원합니다");
    }
    // emplace keeps the first value if a key repeats.
    secrets.emplace(key, value);
  }
  return secrets;
}

}  // namespace corvane::command
