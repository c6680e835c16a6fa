// The POSIX pieces that starting and watching a child process share: an owned file
// descriptor, a close-on-exec pipe, the wake-up pipe a context's end writes to, a write that
// cannot raise SIGPIPE, killing a process group, and waiting for a child while a context may
// end. RunProcess (process.h) and the script worker's pre-started processes are built on them.
//
// Thread-safety: free functions and small owning values; WakePipe::Notify may be called from
// any thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/process.h"

namespace corvane::posix {

// A file descriptor closed when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void reset(int fd = -1);
  // Gives the descriptor up without closing it.
  int release();

 private:
  int fd_ = -1;
};

// A pipe whose ends are closed on exec.
bool MakePipe(Fd& readEnd, Fd& writeEnd);

// Written to when a context ends, so that a wait wakes up. Shared with the context's
// callback, which may still run after it has been removed.
struct WakePipe {
  Fd readEnd;
  Fd writeEnd;
  void Notify() const;
};

// Writes without letting a closed pipe raise SIGPIPE in this process: the signal is blocked
// for this thread during the write and a pending one is taken away again.
ssize_t WriteNoSigpipe(int fd, const char* data, size_t size);

// Starts path in a process group of its own with the signals a fresh program expects,
// standard input and output from the given descriptors and standard error from errWrite
// (/dev/null when it is not open), in dir when it is not empty. No other descriptor of this
// process reaches the child. Returns 0 and the pid, or the error number.
int Spawn(const std::string& path, const std::vector<std::string>& args, const std::vector<std::string>& env,
          const std::string& dir, const Fd& inRead, const Fd& outWrite, const Fd& errWrite, pid_t& pid);

// Feeds input to a started child and collects its standard output (killing it past
// outputLimit bytes) and, when errRead is open, its standard error (kept up to errorLimit
// bytes), then waits for it and records how it ended. The context's end, signalled through
// wake, kills it. Closes the three descriptors; the child has been waited for afterwards.
void Exchange(const Context& ctx, pid_t pid, const std::shared_ptr<WakePipe>& wake, Fd inWrite, std::string_view input,
              Fd outRead, size_t outputLimit, Fd errRead, size_t errorLimit, ProcessResult& result);

// Kills the process group led by pid, and pid itself.
void KillGroup(pid_t pid);

// Waits for the child to end and returns its wait status (-1 when waiting failed); kills its
// group when the wake pipe is written to meanwhile (and marks result.contextEnded). With
// killed already true it only reaps.
int WaitForChild(pid_t pid, const WakePipe& wake, ProcessResult& result, bool killed);

}  // namespace corvane::posix
