// RecoveryWriter: keeps the private recovery files up to date. recovery.json (the document
// with its folder and unsaved flag) is written before WriteRecovery returns, so that a state
// an action has answered with is on disk even when the program is killed right after; it is
// rewritten only when the document, folder or flag differ from what it holds, and its text is
// put together from the document's cached item texts; the replaced copy is removed on the
// writer's thread, as are copies that a killed program left behind. history.json (previews of the recent
// results) is written on a thread of its own: a run hands over each new history and goes on,
// and a history handed over while an earlier one still waits replaces it. Each file is
// replaced atomically (a temporary file renamed over it), so readers and a killed process see
// old or new content, never a mix.
//
// Thread-safety: WriteRecovery is called by one thread at a time; SubmitHistory and Flush may
// be called from any thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "httprunner/result.h"
#include "model/document.h"

namespace corvane::app {

class RecoveryWriter {
 public:
  struct Recovery {
    model::Document doc;
    std::string directory;
    bool dirty = false;
  };
  using History = std::vector<httprunner::Result>;

  // Files go into folder; a failed write of the history is reported through historyFailed
  // (on the writer's thread).
  RecoveryWriter(std::string folder, std::function<void(const Error&)> historyFailed);
  // Writes the history still waiting, then stops.
  ~RecoveryWriter();
  RecoveryWriter(const RecoveryWriter&) = delete;
  RecoveryWriter& operator=(const RecoveryWriter&) = delete;

  // Writes recovery.json unless it already holds this state.
  Status WriteRecovery(const Recovery& recovery);
  // Hands over the latest history for history.json.
  void SubmitHistory(History history);
  // Returns once every history handed over before the call has been written and every
  // replaced recovery file removed.
  void Flush();

 private:
  void loop();
  void writeHistory(const History& history);

  const std::string folder_;
  const std::function<void(const Error&)> historyFailed_;

  // What recovery.json holds now; only the caller of WriteRecovery touches it.
  std::optional<Recovery> onDisk_;

  std::mutex mu_;
  std::condition_variable changed_;
  std::optional<History> pendingHistory_;
  std::vector<std::string> oldCopies_;  // names of replaced recovery files, to be removed
  uint64_t submitted_ = 0;              // histories handed over
  uint64_t written_ = 0;                // of those, the ones written (or replaced by a later one)
  bool busy_ = false;                   // the thread is writing or removing
  bool stopping_ = false;

  std::thread thread_;  // last: starts once everything above exists
};

}  // namespace corvane::app
