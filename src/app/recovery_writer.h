// RecoveryWriter: keeps the private recovery files up to date, recovery.json (the document
// with its folder and unsaved flag) and history.json (previews of the recent results), on
// a thread of its own. An edit or a finished request only hands over what changed and goes
// on, so nobody waits for tens of megabytes to reach the disk. Only the latest state
// matters: a state handed over while an earlier one still waits replaces it. Each file is
// replaced atomically, so readers and a crash see old or new content, never a mix.
//
// Thread-safety: Submit and Flush may be called from any thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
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

  // Files go into folder; a failed write is reported through failed (on the writer's
  // thread).
  RecoveryWriter(std::string folder, std::function<void(const Error&)> failed);
  // Writes what is still waiting, then stops.
  ~RecoveryWriter();
  RecoveryWriter(const RecoveryWriter&) = delete;
  RecoveryWriter& operator=(const RecoveryWriter&) = delete;

  // Hands over the latest state; a history that is absent has not changed. The recovery
  // file is rewritten only when the document, folder or flag differ from what it holds.
  void Submit(Recovery recovery, std::optional<History> history);
  // Returns once everything handed over before the call has been written.
  void Flush();

 private:
  void loop();
  void write(const Recovery& recovery, const std::optional<History>& history);

  const std::string folder_;
  const std::function<void(const Error&)> failed_;

  std::mutex mu_;
  std::condition_variable changed_;
  std::optional<Recovery> pendingRecovery_;
  std::optional<History> pendingHistory_;
  uint64_t submitted_ = 0;  // states handed over
  uint64_t written_ = 0;    // of those, the ones written (or replaced by a later one)
  bool stopping_ = false;

  // Only the writer's thread touches this: what recovery.json holds now.
  std::optional<Recovery> onDisk_;

  std::thread thread_;  // last: starts once everything above exists
};

}  // namespace corvane::app
