#include "base/context.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

namespace corvane {

struct Context::State {
  ~State();

  // Fixed before the state is shared.
  bool canEnd = true;                         // false only for Background
  std::optional<Clock::time_point> deadline;  // the earlier of its own and its parent's
  uint64_t timerId = 0;                       // its entry in the deadline timer, 0 when none
  std::shared_ptr<State> parent;              // null when the parent can never end

  std::atomic<DoneCause> cause{DoneCause::kNone};  // written under mu
  std::mutex mu;
  std::condition_variable ended;
  std::unordered_map<State*, std::weak_ptr<State>> children;  // under mu
  std::map<CallbackId, Callback> callbacks;                   // under mu
  CallbackId nextCallbackId = 1;                              // under mu
};

namespace {

void EndState(std::shared_ptr<Context::State> root, DoneCause cause);

// One process-wide thread ends contexts at their deadlines, so callbacks run on time even
// when nobody polls. It is started on first use and never stopped: the object is leaked and
// the thread detached, so neither holds up process exit or meets destroyed statics.
class DeadlineTimer {
 public:
  static DeadlineTimer& Instance() {
    static DeadlineTimer* timer = new DeadlineTimer();
    return *timer;
  }

  static uint64_t NewEntryId() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
  }

  void Schedule(Context::Clock::time_point when, uint64_t id, std::weak_ptr<Context::State> state) {
    std::lock_guard<std::mutex> lock(mu_);
    const bool earliest = queue_.empty() || when < queue_.begin()->first;
    queue_.emplace(when, id);
    entries_.emplace(id, std::move(state));
    if (!started_) {
      try {
        std::thread([this] { Run(); }).detach();
        started_ = true;
      } catch (const std::exception&) {
        // Without the thread, deadlines are still noticed by done(), Wait and WaitFor.
        return;
      }
    }
    if (earliest) wake_.notify_one();
  }

  void Unschedule(Context::Clock::time_point when, uint64_t id) {
    std::lock_guard<std::mutex> lock(mu_);
    queue_.erase({when, id});
    entries_.erase(id);
  }

 private:
  DeadlineTimer() = default;

  void Run() {
    std::unique_lock<std::mutex> lock(mu_);
    while (true) {
      if (queue_.empty()) {
        wake_.wait(lock);
        continue;
      }
      const auto next = queue_.begin()->first;
      if (Context::Clock::now() < next) {
        wake_.wait_until(lock, next);
        continue;
      }
      std::vector<std::weak_ptr<Context::State>> due;
      const auto now = Context::Clock::now();
      while (!queue_.empty() && queue_.begin()->first <= now) {
        const uint64_t id = queue_.begin()->second;
        queue_.erase(queue_.begin());
        auto entry = entries_.find(id);
        if (entry != entries_.end()) {
          due.push_back(std::move(entry->second));
          entries_.erase(entry);
        }
      }
      // Ending runs callbacks and may destroy states, which takes this lock: release it.
      lock.unlock();
      for (auto& weak : due) {
        if (auto state = weak.lock()) EndState(std::move(state), DoneCause::kDeadlineExceeded);
      }
      due.clear();
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable wake_;
  std::set<std::pair<Context::Clock::time_point, uint64_t>> queue_;
  std::unordered_map<uint64_t, std::weak_ptr<Context::State>> entries_;
  bool started_ = false;
};

// Ends a context and every context below it with the cause. Each state is locked on its own
// (never two at once), and the callbacks run after all locks are released.
void EndState(std::shared_ptr<Context::State> root, DoneCause cause) {
  std::vector<std::shared_ptr<Context::State>> pending{std::move(root)};
  std::vector<Context::Callback> callbacks;
  while (!pending.empty()) {
    std::shared_ptr<Context::State> state = std::move(pending.back());
    pending.pop_back();
    if (!state->canEnd) continue;
    {
      std::lock_guard<std::mutex> lock(state->mu);
      if (state->cause.load(std::memory_order_relaxed) != DoneCause::kNone) continue;
      state->cause.store(cause, std::memory_order_release);
      for (auto& entry : state->callbacks) callbacks.push_back(std::move(entry.second));
      state->callbacks.clear();
      for (auto& entry : state->children) {
        if (auto child = entry.second.lock()) pending.push_back(std::move(child));
      }
      state->children.clear();
    }
    state->ended.notify_all();
    if (state->parent) {
      std::lock_guard<std::mutex> lock(state->parent->mu);
      state->parent->children.erase(state.get());
    }
    if (state->timerId != 0) DeadlineTimer::Instance().Unschedule(*state->deadline, state->timerId);
  }
  for (auto& callback : callbacks) {
    try {
      callback();
    } catch (...) {
      // A throwing callback must not keep the others from running.
    }
  }
}

// Ends the context when its deadline has passed; true when it has ended, for any cause.
bool CheckEnded(const std::shared_ptr<Context::State>& state) {
  if (state->cause.load(std::memory_order_acquire) != DoneCause::kNone) return true;
  if (state->deadline && Context::Clock::now() >= *state->deadline) {
    EndState(state, DoneCause::kDeadlineExceeded);
    return true;
  }
  return false;
}

Context::Clock::time_point AddSaturated(Context::Clock::time_point t, Context::Clock::duration d) {
  if (d > Context::Clock::duration::zero() && t > Context::Clock::time_point::max() - d) {
    return Context::Clock::time_point::max();
  }
  return t + d;
}

}  // namespace

Context::State::~State() {
  if (parent) {
    std::lock_guard<std::mutex> lock(parent->mu);
    parent->children.erase(this);
  }
  if (timerId != 0 && cause.load(std::memory_order_acquire) == DoneCause::kNone) {
    DeadlineTimer::Instance().Unschedule(*deadline, timerId);
  }
}

Context Context::Background() {
  static const std::shared_ptr<State>* background = [] {
    auto* state = new std::shared_ptr<State>(std::make_shared<State>());
    (*state)->canEnd = false;
    return state;
  }();
  return Context(*background);
}

Context Context::WithCancel(const Context& parent) { return WithDeadline(parent, Clock::time_point::max()); }

Context Context::WithDeadline(const Context& parent, Clock::time_point deadline) {
  const std::shared_ptr<State>& up = parent.state_;
  auto child = std::make_shared<State>();
  const bool hasOwnDeadline = deadline != Clock::time_point::max();
  const bool ownIsEarlier = hasOwnDeadline && (!up->deadline || deadline < *up->deadline);
  child->deadline = ownIsEarlier ? std::optional(deadline) : up->deadline;
  if (ownIsEarlier) child->timerId = DeadlineTimer::NewEntryId();

  DoneCause parentCause = DoneCause::kNone;
  if (up->canEnd) {
    child->parent = up;
    std::lock_guard<std::mutex> lock(up->mu);
    parentCause = up->cause.load(std::memory_order_relaxed);
    if (parentCause == DoneCause::kNone) up->children.emplace(child.get(), child);
  }
  if (parentCause != DoneCause::kNone) {
    EndState(child, parentCause);
  } else if (ownIsEarlier) {
    if (Clock::now() >= deadline) {
      EndState(child, DoneCause::kDeadlineExceeded);
    } else {
      DeadlineTimer::Instance().Schedule(deadline, child->timerId, child);
    }
  }
  return Context(std::move(child));
}

Context Context::WithTimeout(const Context& parent, Clock::duration timeout) {
  return WithDeadline(parent, AddSaturated(Clock::now(), timeout));
}

void Context::Cancel() const { EndState(state_, DoneCause::kCancelled); }

bool Context::done() const { return CheckEnded(state_); }

DoneCause Context::cause() const {
  CheckEnded(state_);
  return state_->cause.load(std::memory_order_acquire);
}

Error Context::err() const {
  switch (cause()) {
    case DoneCause::kCancelled:
      return Error("context canceled");
    case DoneCause::kDeadlineExceeded:
      return Error("context deadline exceeded");
    case DoneCause::kNone:
    default:
      return Error();
  }
}

std::optional<Context::Clock::time_point> Context::deadline() const { return state_->deadline; }

bool Context::WaitFor(Clock::duration timeout) const {
  const Clock::time_point limit = AddSaturated(Clock::now(), timeout);
  State& state = *state_;
  while (true) {
    if (CheckEnded(state_)) return true;
    if (Clock::now() >= limit) return false;
    Clock::time_point wakeAt = limit;
    if (state.deadline && *state.deadline < wakeAt) wakeAt = *state.deadline;
    std::unique_lock<std::mutex> lock(state.mu);
    state.ended.wait_until(lock, wakeAt,
                           [&] { return state.cause.load(std::memory_order_relaxed) != DoneCause::kNone; });
  }
}

void Context::Wait() const {
  State& state = *state_;
  while (!CheckEnded(state_)) {
    std::unique_lock<std::mutex> lock(state.mu);
    const auto ended = [&] { return state.cause.load(std::memory_order_relaxed) != DoneCause::kNone; };
    if (state.deadline) {
      state.ended.wait_until(lock, *state.deadline, ended);
    } else {
      state.ended.wait(lock, ended);
    }
  }
}

Context::CallbackId Context::OnDone(Callback callback) const {
  State& state = *state_;
  CallbackId id;
  if (!CheckEnded(state_)) {
    std::lock_guard<std::mutex> lock(state.mu);
    id = state.nextCallbackId++;
    if (!state.canEnd) return id;  // a context that never ends never calls back
    if (state.cause.load(std::memory_order_relaxed) == DoneCause::kNone) {
      state.callbacks.emplace(id, std::move(callback));
      return id;
    }
  } else {
    std::lock_guard<std::mutex> lock(state.mu);
    id = state.nextCallbackId++;
  }
  callback();  // ended already: run it here, outside the lock
  return id;
}

void Context::RemoveCallback(CallbackId id) const {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->callbacks.erase(id);
}

}  // namespace corvane
