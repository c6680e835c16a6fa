// The checks that a script run's input passes before anything runs, shared by the runner and
// by the parent side of the script worker so both refuse the same input with the same
// message: the caller's secrets, the script's size, the time limit, and bounded JSON.
//
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace corvane::scripting {

inline constexpr size_t kMaxCallerSecrets = 2000;
inline constexpr size_t kMaxCallerSecretBytes = 1048576;
inline constexpr size_t kMaxScriptBytes = 262144;
inline constexpr int64_t kDefaultTimeoutMS = 2000;
inline constexpr int64_t kMinTimeoutMS = 10;
inline constexpr int64_t kMaxTimeoutMS = 5000;
inline constexpr size_t kMaxContextJSONBytes = 33554432;

// At most 2000 secrets whose names and values add up to at most 1 MiB.
corvane::Status CheckSecrets(const std::map<std::string, std::string>& secrets);
// A script of at most 256 KiB.
corvane::Status CheckScript(std::string_view script);
// The time limit to run with: 0 becomes 2000 ms; anything outside 10 to 5000 ms is refused.
corvane::Result<int64_t> EffectiveTimeout(int64_t timeoutMS);
// The compact JSON text of a value, refused when it cannot be encoded (a number that is not
// finite) or when it is longer than `limit` bytes.
corvane::Result<std::string> LimitedJSON(const Json& value, size_t limit);
// The same checks as LimitedJSON without building the text.
corvane::Status CheckJSON(const Json& value, size_t limit);

}  // namespace corvane::scripting
