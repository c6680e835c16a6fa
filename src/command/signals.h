// SignalContext: a context that is cancelled when the process receives SIGINT or SIGTERM,
// for the life of one command. The previous signal handling is restored on destruction.
//
// Thread-safety: create and destroy on one thread; the context may be used anywhere.
#pragma once

#include <signal.h>

#include <thread>

#include "base/context.h"

namespace corvane::command {

class SignalContext {
 public:
  SignalContext();
  ~SignalContext();
  SignalContext(const SignalContext&) = delete;
  SignalContext& operator=(const SignalContext&) = delete;

  const Context& context() const { return ctx_; }

 private:
  Context ctx_;
  int pipe_[2] = {-1, -1};
  struct sigaction previousInt_ {};
  struct sigaction previousTerm_ {};
  std::thread watcher_;
};

}  // namespace corvane::command
