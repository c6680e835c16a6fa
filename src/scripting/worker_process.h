// Script worker processes started ahead of need. Starting the executable costs more than a
// typical script run, so while one run goes on the next run's worker is already started and
// waits, blocked reading its standard input, until a run hands it its input. Each run still
// gets a fresh process of its own, used once and bounded exactly as a worker started for it:
// the run's deadline kills it, its output is capped, and it is always waited for.
//
// At most two spares wait at a time. A spare never outlives its program: it is killed and
// waited for when the program exits normally, and when the program dies any other way its
// standard input reaches its end and the worker ends by itself. A spare is used only by a
// run with the same executable and environment, and only while it still waits.
//
// Thread-safety: a WorkerProcess belongs to one run; the spare slot is shared by all runs of
// the program and guarded by its own lock.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/process.h"
#include "base/process_posix.h"

namespace corvane::scripting {

// One started worker: its process, the write end of its standard input and the read end of
// its standard output (standard error goes to /dev/null).
class WorkerProcess {
 public:
  // Starts `executable` with the given arguments and environment in a process group of its
  // own; the failure says which step failed, as RunProcess would.
  static WorkerProcess Start(const std::string& executable, const std::vector<std::string>& args,
                             const std::vector<std::string>& env);
  WorkerProcess(WorkerProcess&& other) noexcept;
  WorkerProcess& operator=(WorkerProcess&& other) noexcept;
  ~WorkerProcess();

  bool started() const { return pid_ > 0; }
  ProcessFailure failure() const { return failure_; }
  // Whether the process has not ended yet.
  bool waiting() const;
  // Writes the input and closes it, reads the output (more than outputLimit bytes kill the
  // process), and waits for the process; the context's end kills it. As RunProcess reports.
  ProcessResult Finish(const corvane::Context& ctx, const std::string& input, size_t outputLimit);

 private:
  WorkerProcess() = default;
  void Kill();

  pid_t pid_ = -1;
  posix::Fd input_;
  posix::Fd output_;
  ProcessFailure failure_ = ProcessFailure::kNone;
};

// The worker for one run: a spare when one was started for this executable and environment
// and still waits, else one started now (check started()). Either way the spares for the
// next runs are started before this returns.
WorkerProcess TakeWorker(const std::string& executable, const std::vector<std::string>& args,
                         const std::vector<std::string>& env);

}  // namespace corvane::scripting
