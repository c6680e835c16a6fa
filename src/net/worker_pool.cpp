#include "net/worker_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace corvane::net {

struct WorkerPool::State {
  std::chrono::milliseconds idleExit;
  std::mutex mu;
  std::condition_variable work;     // a task was queued or the pool is closing
  std::condition_variable changed;  // a task finished or a thread ended
  std::deque<std::function<void()>> queue;
  size_t idle = 0;     // threads waiting for work
  size_t threads = 0;  // threads alive
  size_t pending = 0;  // tasks queued or running
  bool closing = false;
};

namespace {

// Threads are detached and hold the state themselves, so a thread that is just leaving
// never touches a pool object that has been destroyed.
void RunWorker(std::shared_ptr<WorkerPool::State> s) {
  std::unique_lock<std::mutex> lock(s->mu);
  while (true) {
    if (s->queue.empty()) {
      if (s->closing) break;
      ++s->idle;
      const bool woke = s->work.wait_for(lock, s->idleExit, [&] { return !s->queue.empty() || s->closing; });
      --s->idle;
      if (!woke) break;
      continue;
    }
    auto task = std::move(s->queue.front());
    s->queue.pop_front();
    lock.unlock();
    try {
      task();
    } catch (...) {
      // A task's failure is its own; the thread goes on serving others.
    }
    task = nullptr;  // drop what the task captured before reporting it finished
    lock.lock();
    --s->pending;
    s->changed.notify_all();
  }
  --s->threads;
  s->changed.notify_all();
}

}  // namespace

WorkerPool::WorkerPool(std::chrono::milliseconds idleExit) : state_(std::make_shared<State>()) {
  state_->idleExit = idleExit;
}

WorkerPool::~WorkerPool() {
  std::unique_lock<std::mutex> lock(state_->mu);
  state_->changed.wait(lock, [&] { return state_->pending == 0; });
  state_->closing = true;
  state_->work.notify_all();
  state_->changed.wait(lock, [&] { return state_->threads == 0; });
}

bool WorkerPool::Submit(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(state_->mu);
  // An idle thread is promised to every queued task beyond the ones already waiting.
  const bool needThread = state_->idle <= state_->queue.size();
  if (needThread) {
    try {
      // The new thread waits for the lock held here, so the count is right before it runs.
      std::thread(RunWorker, state_).detach();
      ++state_->threads;
    } catch (const std::system_error&) {
      if (state_->threads == 0) return false;  // nobody would ever run it
      // A busy thread picks the task up once it is free.
    }
  }
  state_->queue.push_back(std::move(task));
  ++state_->pending;
  state_->work.notify_one();
  return true;
}

void WorkerPool::WaitIdle() {
  std::unique_lock<std::mutex> lock(state_->mu);
  state_->changed.wait(lock, [&] { return state_->pending == 0; });
}

}  // namespace corvane::net
