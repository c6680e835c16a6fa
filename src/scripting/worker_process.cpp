#include "scripting/worker_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "base/process_posix.h"

namespace corvane::scripting {
namespace {

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

using posix::KillGroup;
using posix::MakePipe;
using posix::WaitForChild;
using posix::WakePipe;
using posix::WriteNoSigpipe;

// How many spares wait at most. Two give each one the time of two runs to start, which
// is what a worker's start takes on a loaded machine.
constexpr size_t kSpares = 2;

// A spare, with what it was started for.
struct Spare {
  WorkerProcess worker;
  std::string executable;
  std::vector<std::string> args;
  std::vector<std::string> env;
};

// The slot of the program's spare workers. It is never destroyed, so that runs on other
// threads may still use it while the program exits; at exit the spares are killed and
// waited for, and no new one starts.
class SpareSlot {
 public:
  static SpareSlot& Instance() {
    static SpareSlot* slot = [] {
      auto* created = new SpareSlot();
      std::atexit([] { Instance().Close(); });
      return created;
    }();
    return *slot;
  }

  // The oldest spare when it was started for this executable and environment and still
  // waits. Spares started for something else go.
  std::optional<WorkerProcess> Take(const std::string& executable, const std::vector<std::string>& args,
                                    const std::vector<std::string>& env) {
    std::deque<Spare> unfit;  // killed and waited for outside the lock
    std::optional<WorkerProcess> taken;
    std::lock_guard lock(mu_);
    while (!spares_.empty() && !taken) {
      Spare spare = std::move(spares_.front());
      spares_.pop_front();
      if (spare.executable == executable && spare.args == args && spare.env == env && spare.worker.waiting()) {
        taken = std::move(spare.worker);
      } else {
        unfit.push_back(std::move(spare));
      }
    }
    return taken;
  }

  // Starts spares until kSpares wait.
  void Refill(const std::string& executable, const std::vector<std::string>& args,
              const std::vector<std::string>& env) {
    while (true) {
      {
        std::lock_guard lock(mu_);
        if (closed_ || spares_.size() + starting_ >= kSpares) return;
        ++starting_;
      }
      WorkerProcess worker = WorkerProcess::Start(executable, args, env);
      std::optional<WorkerProcess> extra;  // started while closing: it goes
      std::lock_guard lock(mu_);
      --starting_;
      if (!worker.started()) return;
      if (closed_) {
        extra = std::move(worker);
        return;
      }
      spares_.push_back(Spare{std::move(worker), executable, args, env});
    }
  }

  void Close() {
    std::deque<Spare> spares;
    std::lock_guard lock(mu_);
    closed_ = true;
    spares.swap(spares_);
  }

 private:
  SpareSlot() = default;

  std::mutex mu_;
  std::deque<Spare> spares_;  // oldest first
  size_t starting_ = 0;
  bool closed_ = false;
};

}  // namespace

WorkerProcess WorkerProcess::Start(const std::string& executable, const std::vector<std::string>& args,
                                   const std::vector<std::string>& env) {
  WorkerProcess worker;
  posix::Fd inRead, inWrite, outRead, outWrite;
  if (!MakePipe(inRead, inWrite)) {
    worker.failure_ = ProcessFailure::kInputPipe;
    return worker;
  }
  if (!MakePipe(outRead, outWrite)) {
    worker.failure_ = ProcessFailure::kOutputPipe;
    return worker;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inRead.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t noSignals, defaults;
  sigemptyset(&noSignals);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &noSignals);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv{const_cast<char*>(executable.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, executable.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (spawned != 0) {
    worker.failure_ = ProcessFailure::kStart;
    return worker;
  }
  worker.pid_ = pid;
  worker.input_ = inWrite.release();
  worker.output_ = outRead.release();
  return worker;
}

WorkerProcess::WorkerProcess(WorkerProcess&& other) noexcept { *this = std::move(other); }

WorkerProcess& WorkerProcess::operator=(WorkerProcess&& other) noexcept {
  if (this != &other) {
    Kill();
    pid_ = std::exchange(other.pid_, -1);
    input_ = std::exchange(other.input_, -1);
    output_ = std::exchange(other.output_, -1);
    failure_ = other.failure_;
  }
  return *this;
}

WorkerProcess::~WorkerProcess() { Kill(); }

void WorkerProcess::Kill() {
  CloseFd(input_);
  CloseFd(output_);
  if (pid_ <= 0) return;
  KillGroup(pid_);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

bool WorkerProcess::waiting() const {
  if (pid_ <= 0) return false;
  siginfo_t info{};
  // WNOWAIT: an ended process stays to be waited for by Kill.
  return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

ProcessResult WorkerProcess::Finish(const corvane::Context& ctx, const std::string& input, size_t outputLimit) {
  ProcessResult result;
  auto wake = std::make_shared<WakePipe>();
  if (!MakePipe(wake->readEnd, wake->writeEnd)) {
    result.failure = ProcessFailure::kStart;
    Kill();
    return result;
  }
  const corvane::Context::CallbackId watch = ctx.OnDone([wake] { wake->Notify(); });
  fcntl(input_, F_SETFL, O_NONBLOCK);
  size_t written = 0;
  if (input.empty()) CloseFd(input_);
  bool killed = false;
  char buffer[65536];
  while (!killed && (input_ >= 0 || output_ >= 0)) {
    pollfd fds[3] = {{wake->readEnd.get(), POLLIN, 0}, {input_, POLLOUT, 0}, {output_, POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      result.readFailed = true;
      KillGroup(pid_);
      killed = true;
      break;
    }
    if ((fds[0].revents & POLLIN) != 0) {
      result.contextEnded = true;
      KillGroup(pid_);
      killed = true;
      break;
    }
    if (fds[1].revents != 0) {
      const ssize_t n = WriteNoSigpipe(input_, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      // A worker that stops reading early is its own business; its exit status tells.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) CloseFd(input_);
    }
    if (fds[2].revents != 0) {
      const ssize_t n = read(output_, buffer, sizeof buffer);
      if (n > 0) {
        result.out.append(buffer, static_cast<size_t>(n));
        if (result.out.size() > outputLimit) {
          result.outputLimitExceeded = true;
          KillGroup(pid_);
          killed = true;
        }
      } else if (n == 0) {
        CloseFd(output_);
      } else if (errno != EINTR && errno != EAGAIN) {
        result.readFailed = true;
        CloseFd(output_);
      }
    }
  }
  CloseFd(input_);
  CloseFd(output_);

  const int status = WaitForChild(pid_, *wake, result, killed);
  pid_ = -1;  // waited for
  ctx.RemoveCallback(watch);
  if (ctx.done()) result.contextEnded = true;
  if (status >= 0 && WIFEXITED(status)) {
    result.exited = true;
    result.exitCode = WEXITSTATUS(status);
  } else if (status >= 0 && WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

WorkerProcess TakeWorker(const std::string& executable, const std::vector<std::string>& args,
                         const std::vector<std::string>& env) {
  SpareSlot& slot = SpareSlot::Instance();
  std::optional<WorkerProcess> spare = slot.Take(executable, args, env);
  WorkerProcess worker = spare ? std::move(*spare) : WorkerProcess::Start(executable, args, env);
  // The next run's worker starts now, while this run goes on.
  if (worker.started()) slot.Refill(executable, args, env);
  return worker;
}

}  // namespace corvane::scripting
