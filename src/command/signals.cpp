#include "command/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace corvane::command {

namespace {

// A signal handler may only do async-signal-safe work, so it writes one byte into a pipe
// and a watcher thread does the cancelling.
std::atomic<int> gSignalPipe{-1};

void OnSignal(int) {
  int saved = errno;
  int fd = gSignalPipe.load();
  if (fd >= 0) {
    char b = 1;
    [[maybe_unused]] ssize_t n = write(fd, &b, 1);
  }
  errno = saved;
}

}  // namespace

SignalContext::SignalContext() : ctx_(Context::WithCancel(Context::Background())) {
  if (pipe2(pipe_, O_CLOEXEC) != 0) return;
  gSignalPipe.store(pipe_[1]);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &previousInt_);
  sigaction(SIGTERM, &action, &previousTerm_);
  watcher_ = std::thread([this] {
    char b;
    for (;;) {
      ssize_t n = read(pipe_[0], &b, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n == 1 && b == 1) ctx_.Cancel();
      return;  // a signal, or the byte 0 written at destruction
    }
  });
}

SignalContext::~SignalContext() {
  if (pipe_[0] < 0) return;
  sigaction(SIGINT, &previousInt_, nullptr);
  sigaction(SIGTERM, &previousTerm_, nullptr);
  gSignalPipe.store(-1);
  char stop = 0;
  [[maybe_unused]] ssize_t n = write(pipe_[1], &stop, 1);
  watcher_.join();
  close(pipe_[0]);
  close(pipe_[1]);
}

}  // namespace corvane::command
