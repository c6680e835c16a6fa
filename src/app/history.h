// The response history: recent results, newest first, bounded by count and size, and the
// preview that history.json and job records keep of each result.
//
// Thread-safety: pure functions over caller-owned lists.
#pragma once

#include <cstddef>
#include <vector>

#include "httprunner/result.h"

namespace corvane::app {

inline constexpr size_t kHistoryEntries = 20;
inline constexpr size_t kHistoryBytes = 41943040;      // 40 MiB of JSON for all entries
inline constexpr size_t kHistoryPreviewBody = 200000;  // body bytes kept in history.json

// A copy fit for display and storage: private parts and the base64 body dropped, the body
// cut at bodyLimit bytes and headers, checks and extracted values cut to their display sizes.
httprunner::Result PreviewResult(const httprunner::Result& result, size_t bodyLimit);
// Keeps the newest entries that fit the count and size bounds, with private parts cleared.
std::vector<httprunner::Result> TrimHistory(std::vector<httprunner::Result> history);

}  // namespace corvane::app
