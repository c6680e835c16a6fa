// Frontend: the one object the page calls. It answers the shell's own methods (clipboard,
// dialogs, status, test mode) and runs the quit protocol that keeps the window open while the
// page still holds edits the core has not received or the user has not decided about unsaved
// work; every other method goes to the core unchanged. The app bridge calls it too.
//
// Thread-safety: Call and BeforeClose may be called from any thread at once; mu_ guards only
// the quit-protocol and test-mode records and is never held while calling the core, the page
// or a dialog.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "base/context.h"
#include "base/json.h"
#include "desktop/shell.h"

namespace corvane::desktop {

// A queue of one value that a waiting thread receives; Put never blocks.
template <class T>
class Slot {
 public:
  void Put(T value) {
    std::lock_guard lock(mu_);
    if (value_) return;
    value_ = std::move(value);
    cv_.notify_all();
  }
  // The value, or nullopt when the time passes or stop() turns true first.
  template <class Stop>
  std::optional<T> Take(std::chrono::milliseconds limit, Stop stop) {
    std::unique_lock lock(mu_);
    auto until = std::chrono::steady_clock::now() + limit;
    while (!value_ && !stop()) {
      if (cv_.wait_until(lock, std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(100))) ==
              std::cv_status::timeout &&
          std::chrono::steady_clock::now() >= until) {
        break;
      }
    }
    return value_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<T> value_;
};

class Frontend {
 public:
  Frontend(app::App& app, Shell& shell, std::string executable, bool testMode);
  ~Frontend();

  Result<Json> Call(const Context& ctx, const std::string& method, const Json& params);
  // The before-close hook: true keeps the window open (a quit attempt runs or has started).
  bool BeforeClose();
  // The status object of __zint_status.
  Json StatusObject();
  // The window is going away: pending questions end.
  void Shutdown();

 private:
  struct QuitAttempt {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    bool accepted = false;
  };
  struct FlushAttempt {
    std::string id;
    Slot<std::string> answer;  // the error text, "" for success
  };
  struct QuitChoice {
    std::string id;
    Slot<std::string> answer;
  };

  Result<Json> shellCall(const Context& ctx, const std::string& method, const Json& params, bool& handled);
  Result<Json> testCall(const Context& ctx, const std::string& method, const Json& params);
  std::shared_ptr<QuitAttempt> requestQuit();
  bool prepareQuit();
  std::string chooseQuit();
  void quitError(const std::string& message);
  Result<Json> pickImport();
  Result<Json> writeExport(const Json& params);

  app::App& app_;
  Shell& shell_;
  const std::string executable_;
  const bool testMode_;

  std::mutex mu_;
  bool quitting_ = false;
  bool shutdown_ = false;
  std::shared_ptr<FlushAttempt> flush_;
  std::shared_ptr<QuitAttempt> quitAttempt_;
  std::shared_ptr<QuitChoice> quitChoice_;
  std::map<std::string, std::shared_ptr<Slot<Json>>> testResults_;
  std::string testAnswer_;
  std::vector<std::string> testWarnings_;
  int testQuitAttempts_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace corvane::desktop
