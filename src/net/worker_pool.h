// WorkerPool: runs tasks that may block for a long time (an action that syncs git, a
// response streamed for minutes) without ever making another task wait for a free thread.
// It grows a thread whenever no idle one is waiting, reuses idle threads, and lets a thread
// end after it has been idle for a while, so a quiet server keeps no threads around.
//
// Thread-safety: Submit may be called from any thread; the destructor waits for every
// submitted task to finish and must not run on one of the pool's own threads.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace corvane::net {

class WorkerPool {
 public:
  explicit WorkerPool(std::chrono::milliseconds idleExit = std::chrono::seconds(30));
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues the task; false when no thread could be started for it (the task did not run).
  bool Submit(std::function<void()> task);

  // Blocks until every task submitted so far has finished.
  void WaitIdle();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace corvane::net
