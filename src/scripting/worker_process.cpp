#include "scripting/worker_process.h"

#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace corvane::scripting {
namespace {

using posix::MakePipe;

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
  posix::Fd inRead, outWrite;
  if (!MakePipe(inRead, worker.input_)) {
    worker.failure_ = ProcessFailure::kInputPipe;
    return worker;
  }
  if (!MakePipe(worker.output_, outWrite)) {
    worker.failure_ = ProcessFailure::kOutputPipe;
    return worker;
  }
  pid_t pid = 0;
  if (posix::Spawn(executable, args, env, "", inRead, outWrite, posix::Fd(), pid) != 0) {
    worker.input_.reset();
    worker.output_.reset();
    worker.failure_ = ProcessFailure::kStart;
    return worker;
  }
  worker.pid_ = pid;
  return worker;
}

WorkerProcess::WorkerProcess(WorkerProcess&& other) noexcept { *this = std::move(other); }

WorkerProcess& WorkerProcess::operator=(WorkerProcess&& other) noexcept {
  if (this != &other) {
    Kill();
    pid_ = std::exchange(other.pid_, -1);
    input_ = std::move(other.input_);
    output_ = std::move(other.output_);
    failure_ = other.failure_;
  }
  return *this;
}

WorkerProcess::~WorkerProcess() { Kill(); }

void WorkerProcess::Kill() {
  input_.reset();
  output_.reset();
  if (pid_ <= 0) return;
  posix::KillGroup(pid_);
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
  auto wake = std::make_shared<posix::WakePipe>();
  if (!MakePipe(wake->readEnd, wake->writeEnd)) {
    result.failure = ProcessFailure::kStart;
    Kill();
    return result;
  }
  posix::Exchange(ctx, pid_, wake, std::move(input_), input, std::move(output_), outputLimit, posix::Fd(), 0, result);
  pid_ = -1;  // waited for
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
