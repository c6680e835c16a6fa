/*
 * Each append adds the entry's encoded size to a running byte total and then evicts from the front
 * until the count and byte limits both hold again. Summary and View build JSON from the record as
 * it stands, so callers are expected to hold the lock that guards the job.
 */
#include "app/job.h"

namespace corvane::app {

namespace {

constexpr size_t kMaxResults = 100;
// 4 MiB of encoded previews, which is about 41,943 bytes each when all 100 slots are full.
constexpr size_t kMaxResultBytes = 4194304;
constexpr size_t kMaxEvents = 300;
constexpr size_t kMaxEventBytes = 1048576;
constexpr size_t kMaxLogs = 200;
constexpr size_t kMaxLogBytes = 131072;

// Appends an entry and drops the oldest until both bounds hold again.
template <class T, class SizeOf>
void AppendBounded(std::deque<T>& list, size_t& bytes, T entry, size_t maxEntries, size_t maxBytes, SizeOf sizeOf) {
  // The size is measured again when the entry is evicted, so sizeOf must give the same value for
  // the same entry or the running total drifts.
  bytes += sizeOf(entry);
  list.push_back(std::move(entry));
  // An entry that alone exceeds maxBytes is evicted at once. For example, with an empty list and a
  // 5 MiB event, bytes goes to 5 MiB, the entry is popped, and bytes returns to 0. The empty()
  // guard stops the loop in that case.
  while (!list.empty() && (list.size() > maxEntries || bytes > maxBytes)) {
    bytes -= sizeOf(list.front());
    list.pop_front();
  }
}

size_t ResultSize(const httprunner::Result& r) { return httprunner::EncodedSize(r); }
size_t JsonSize(const Json& value) { return EncodedJsonSize(value); }

}  // namespace

Json Job::Summary() const {
  return Json{{"id", id},       {"kind", kind},  {"requestId", requestId}, {"status", status}, {"completed", completed},
              {"total", total}, {"error", error}};
}

Json Job::View() const {
  Json resultList = Json::array();
  // Every kept result is converted here, so the view's size follows the byte bound on previews.
  for (const auto& r : results) resultList.push_back(httprunner::ToJson(r));
  return Json{{"id", id},
              {"kind", kind},
              {"status", status},
              {"completed", completed},
              {"total", total},
              {"results", std::move(resultList)},
              {"events", Json::array_t(events.begin(), events.end())},
              {"logs", Json::array_t(logs.begin(), logs.end())},
              {"error", error}};
}

void Job::AppendResult(const httprunner::Result& preview) {
  // The preview is copied into the by-value parameter and then moved into the deque.
  AppendBounded(results, resultBytes, preview, kMaxResults, kMaxResultBytes, ResultSize);
}

void Job::AppendEvent(Json event) {
  AppendBounded(events, eventBytes, std::move(event), kMaxEvents, kMaxEventBytes, JsonSize);
}

void Job::AppendLog(Json line) { AppendBounded(logs, logBytes, std::move(line), kMaxLogs, kMaxLogBytes, JsonSize); }

}  // namespace corvane::app
