// Preparing a streaming request: its {{variables}} expanded, the URL checked against the
// protocol, the query and headers built, the authentication applied and the limits checked,
// while the privacy filter collects every secret the request uses. The first problem ends
// preparation with its message, before anything goes out.
//
// Thread-safety: pure functions; a prepared request is a value.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/url.h"
#include "protocols/privacy.h"
#include "protocols/types.h"

namespace corvane::protocols {

inline constexpr size_t kMaxExpandedBytes = 1048576;
inline constexpr size_t kMaxURLBytes = 20000;
inline constexpr size_t kMaxEntries = 2000;
inline constexpr int64_t kDefaultTimeoutMs = 30000;
inline constexpr int64_t kMaxTimeoutMs = 300000;
inline constexpr int64_t kDefaultMaxMessages = 100;
inline constexpr int64_t kMaxMessages = 1000;
inline constexpr int64_t kMaxDataBytes = 4194304;

struct Prepared {
  std::string protocol;  // lower case
  corvane::URL url;      // with the final, sorted query; no fragment
  HeaderMap headers;     // canonical names
  std::string body;
  std::string method;  // gRPC
  std::chrono::milliseconds timeout{kDefaultTimeoutMs};
  int64_t maxMessages = kDefaultMaxMessages;
  Privacy privacy;  // sealed
};

corvane::Result<Prepared> Prepare(const Request& request, const Options& options);

// The {{name}} references of a text replaced by the variables' values, in one pass.
corvane::Result<std::string> Expand(std::string_view text, const std::map<std::string, std::string>& variables);

}  // namespace corvane::protocols
