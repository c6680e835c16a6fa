// Context: cancellation and deadlines shared by everything that waits. A context ends when
// it is cancelled, when its deadline passes, or when its parent ends; its cause tells which.
// Children end with their parent, never the other way round. Long operations poll done(),
// wait on it, or register a callback that runs once when the context ends.
//
// Thread-safety: all members are safe from any thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "base/error.h"

namespace corvane {

enum class DoneCause { kNone, kCancelled, kDeadlineExceeded };

class Context {
 public:
  using Clock = std::chrono::steady_clock;
  using Callback = std::function<void()>;
  using CallbackId = uint64_t;

  // A context that never ends.
  static Context Background();
  // A child that ends when Cancel() is called on it or its parent ends.
  static Context WithCancel(const Context& parent);
  // A child that also ends at the deadline (or the parent's earlier one).
  static Context WithDeadline(const Context& parent, Clock::time_point deadline);
  static Context WithTimeout(const Context& parent, Clock::duration timeout);

  // Ends this context and its children with the cause "cancelled"; later calls do nothing.
  void Cancel() const;

  bool done() const;
  DoneCause cause() const;
  // "context canceled" or "context deadline exceeded"; an empty error while running.
  Error err() const;
  std::optional<Clock::time_point> deadline() const;

  // Waits until the context ends or the timeout passes; true when it ended.
  bool WaitFor(Clock::duration timeout) const;
  void Wait() const;

  // Runs the callback once when the context ends, on the thread that ends it (at once, on
  // this thread, when it has ended already). Remove it when it is no longer wanted.
  CallbackId OnDone(Callback callback) const;
  void RemoveCallback(CallbackId id) const;

  struct State;

 private:
  explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace corvane
