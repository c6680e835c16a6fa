/*
 * Implements the POSIX helpers behind RunProcess: owned descriptors, close-on-exec pipes, a write
 * that cannot raise SIGPIPE, and spawning into a new process group with only the standard
 * descriptors. Exchange registers a context callback that writes to the wake pipe. It then polls
 * that pipe together with stdin, stdout and stderr until the pipes close or the child is killed.
 * Finally it calls WaitForChild, which reaps the child while still watching the wake pipe. Both
 * loops kill through KillGroup.
 */
#include "base/process_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace corvane::posix {

namespace {

// A process descriptor becomes readable when the process exits, which lets WaitForChild block
// without a timer. Where the syscall is not defined, it fails with ENOSYS and the caller polls
// every 20 ms.
int PidFdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  errno = ENOSYS;
  return -1;
#endif
}

}  // namespace

void Fd::reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

int Fd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

bool MakePipe(Fd& readEnd, Fd& writeEnd) {
  int fds[2];
  // The pipe is made close-on-exec in the same call, so an exec in another thread cannot inherit
  // it in between.
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  readEnd.reset(fds[0]);
  writeEnd.reset(fds[1]);
  return true;
}

void WakePipe::Notify() const {
  const char byte = 1;
  // Nothing reads this byte back, so the read end stays readable and every later poll on it wakes.
  [[maybe_unused]] ssize_t n = write(writeEnd.get(), &byte, 1);
}

// Checks whether SIGPIPE was already pending, blocks it for this thread, writes, and on EPIPE
// takes away the SIGPIPE this write raised with a zero-timeout sigtimedwait. It then restores the
// mask. Without taking the signal away, unblocking would deliver it, and its default action ends
// the process.
ssize_t WriteNoSigpipe(int fd, const char* data, size_t size) {
  sigset_t pipeSet, previous;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  sigset_t pendingBefore;
  sigpending(&pendingBefore);
  // A SIGPIPE that was already pending belongs to something else and is left for it.
  const bool wasPending = sigismember(&pendingBefore, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipeSet, &previous);
  ssize_t n = write(fd, data, size);
  // Saved because sigtimedwait and pthread_sigmask may change errno before it is returned.
  const int savedErrno = errno;
  if (n < 0 && savedErrno == EPIPE && !wasPending) {
    const timespec zero{};
    while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = savedErrno;
  return n;
}

void KillGroup(pid_t pid) {
  // A negative pid signals the group the child leads, so helpers it started die as well. The
  // second call still reaches the child when the group call fails.
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
}

int WaitForChild(pid_t pid, const WakePipe& wake, ProcessResult& result, bool killed) {
  // With killed already true, no descriptor is opened, the loop is skipped and the code goes
  // straight to the blocking wait.
  Fd pidfd(killed ? -1 : PidFdOpen(pid));
  while (!killed) {
    int status = 0;
    // Checked first each round, so an exit that happened before the process descriptor was opened
    // is not missed.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    // Any failure other than EINTR (for instance ECHILD) returns -1, and the caller then records
    // neither an exit nor a signal.
    if (done < 0 && errno != EINTR) return -1;
    pollfd fds[2] = {{wake.readEnd.get(), POLLIN, 0}, {pidfd.get(), POLLIN, 0}};
    // Without a process descriptor, look again now and then.
    const int ready = poll(fds, pidfd.open() ? 2 : 1, pidfd.open() ? -1 : 20);
    // The wake byte means the context ended: the group is killed, and the blocking waitpid below
    // reaps the child.
    if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
      result.contextEnded = true;
      KillGroup(pid);
      killed = true;
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

int Spawn(const std::string& path, const std::vector<std::string>& args, const std::vector<std::string>& env,
          const std::string& dir, const Fd& inRead, const Fd& outWrite, const Fd& errWrite, pid_t& pid) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates on 0, 1 and 2 survive exec, while the close-on-exec originals do not.
  posix_spawn_file_actions_adddup2(&actions, inRead.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 1);
  if (errWrite.open()) {
    posix_spawn_file_actions_adddup2(&actions, errWrite.get(), 2);
  } else {
    // Without errWrite, the child opens /dev/null itself as its stderr.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // The child gets its three standard descriptors and nothing else of ours, even a descriptor
  // that a library opened without close-on-exec or that another thread opened a moment ago.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t noSignals, defaults;
  sigemptyset(&noSignals);
  sigemptyset(&defaults);
  // Ignored signals and blocked masks survive exec, so the child is given default dispositions for
  // these signals and an empty mask. A SIGPIPE this thread blocks during WriteNoSigpipe therefore
  // does not reach the child blocked.
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &noSignals);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Group 0 uses the child's own pid, making it the group leader that KillGroup's kill(-pid)
  // reaches.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  // Returns the error number directly instead of through errno. RunProcess passes it on to
  // SystemError.
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return spawned;
}

namespace {

// Reads what is there into out; closes the descriptor at its end or on a failure.
// Returns the number of bytes read (0 when none).
size_t ReadSome(Fd& fd, std::string& out, size_t keepLimit, ProcessResult& result) {
  // Reads at most 64 KiB per call.
  char buffer[65536];
  const ssize_t n = read(fd.get(), buffer, sizeof buffer);
  if (n > 0) {
    // Bytes past keepLimit are read and dropped, so the child never blocks on a full pipe. The
    // return value counts every byte read: with keepLimit 2 and "err\n", "er" is kept and 4 is
    // returned.
    const size_t room = keepLimit > out.size() ? keepLimit - out.size() : 0;
    out.append(buffer, std::min(room, static_cast<size_t>(n)));
    return static_cast<size_t>(n);
  }
  if (n == 0) {
    fd.reset();
  } else if (errno != EINTR && errno != EAGAIN) {
    result.readFailed = true;
    fd.reset();
  }
  return 0;
}

}  // namespace

void Exchange(const Context& ctx, pid_t pid, const std::shared_ptr<WakePipe>& wake, Fd inWrite, std::string_view input,
              Fd outRead, size_t outputLimit, Fd errRead, size_t errorLimit, ProcessResult& result) {
  // The callback copies the shared_ptr, so the wake pipe outlives this call if the callback runs
  // late.
  const Context::CallbackId watch = ctx.OnDone([wake] { wake->Notify(); });
  // Non-blocking, so a write takes what the pipe has room for and returns. The loop can then go on
  // draining output, which avoids each side waiting on the other.
  fcntl(inWrite.get(), F_SETFL, O_NONBLOCK);
  size_t written = 0;
  // Empty input closes stdin at once, so the child sees end of file straight away.
  if (input.empty()) inWrite.reset();
  bool killed = false;
  const auto kill = [&] {
    KillGroup(pid);
    killed = true;
  };
  while (!killed && (inWrite.open() || outRead.open() || errRead.open())) {
    // Closed Fds hold -1, which poll skips, so the same four entries work while the pipes close
    // one by one.
    pollfd fds[4] = {{wake->readEnd.get(), POLLIN, 0},
                     {inWrite.get(), POLLOUT, 0},
                     {outRead.get(), POLLIN, 0},
                     {errRead.get(), POLLIN, 0}};
    if (poll(fds, 4, -1) < 0) {
      if (errno == EINTR) continue;
      result.readFailed = true;
      kill();
      break;
    }
    if ((fds[0].revents & POLLIN) != 0) {
      result.contextEnded = true;
      kill();
      break;
    }
    // POLLERR or POLLHUP, set when the child has closed its stdin, also lead here. The write then
    // fails with EPIPE, and the pipe is closed.
    if (fds[1].revents != 0) {
      const ssize_t n = WriteNoSigpipe(inWrite.get(), input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      // A child that stops reading early is its own business; its exit status tells.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) inWrite.reset();
    }
    // Stdout is kept in full and checked after each read, so out may pass outputLimit by up to one
    // read. With limit 100000, the child is killed as soon as out holds 100001 bytes or more.
    if (fds[2].revents != 0 && ReadSome(outRead, result.out, SIZE_MAX, result) > 0 && result.out.size() > outputLimit) {
      result.outputLimitExceeded = true;
      kill();
    }
    // Stderr is capped by dropping bytes but never kills the child.
    if (fds[3].revents != 0) ReadSome(errRead, result.err, errorLimit, result);
  }
  inWrite.reset();
  outRead.reset();
  errRead.reset();

  // The child may outlive its pipes, so the wait still watches the wake pipe.
  const int status = WaitForChild(pid, *wake, result, killed);
  ctx.RemoveCallback(watch);
  // The context may end during the final wait even when the child exited on its own; the result
  // then reports both.
  if (ctx.done()) result.contextEnded = true;
  // Status -1 leaves exited false and signal 0.
  if (status >= 0 && WIFEXITED(status)) {
    result.exited = true;
    result.exitCode = WEXITSTATUS(status);
  } else if (status >= 0 && WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
}

}  // namespace corvane::posix
