#include "scripting/worker.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "scripting/checks.h"
#include "scripting/run.h"
#include "scripting/worker_protocol.h"

namespace corvane::scripting {
namespace {

// The process settings of a worker: at most a few processor threads and no core dump when
// it crashes. Applied for the length of one ServeWorker and restored afterwards.
class WorkerSettings {
 public:
  WorkerSettings() {
    hasCpus_ = sched_getaffinity(0, sizeof cpus_, &cpus_) == 0;
    if (hasCpus_) {
      cpu_set_t limited;
      CPU_ZERO(&limited);
      int kept = 0;
      const int wanted = ThreadLimit();
      for (int cpu = 0; cpu < CPU_SETSIZE && kept < wanted; ++cpu) {
        if (CPU_ISSET(cpu, &cpus_)) {
          CPU_SET(cpu, &limited);
          ++kept;
        }
      }
      if (kept > 0) sched_setaffinity(0, sizeof limited, &limited);
    }
    hasCore_ = getrlimit(RLIMIT_CORE, &core_) == 0;
    if (hasCore_ && SuppressCrashTraces()) {
      rlimit none = core_;
      none.rlim_cur = 0;
      setrlimit(RLIMIT_CORE, &none);
    }
  }
  ~WorkerSettings() {
    if (hasCpus_) sched_setaffinity(0, sizeof cpus_, &cpus_);
    if (hasCore_) setrlimit(RLIMIT_CORE, &core_);
  }
  WorkerSettings(const WorkerSettings&) = delete;
  WorkerSettings& operator=(const WorkerSettings&) = delete;

 private:
  // From the environment the program gives its workers; the same values when started by hand.
  static int ThreadLimit() {
    const char* value = std::getenv(std::string(kWorkerThreadsVariable).c_str());
    const int threads = value != nullptr ? std::atoi(value) : 0;
    return threads > 0 ? threads : std::atoi(std::string(kWorkerThreadsValue).c_str());
  }
  static bool SuppressCrashTraces() {
    const char* value = std::getenv(std::string(kWorkerCrashTracesVariable).c_str());
    return value == nullptr || std::string_view(value) == kWorkerCrashTracesValue;
  }

  cpu_set_t cpus_;
  bool hasCpus_ = false;
  rlimit core_{};
  bool hasCore_ = false;
};

// Reads to the end of input, but at most `limit + 1` bytes.
corvane::Result<std::string> ReadInput(int fd, size_t limit) {
  std::string data;
  char buffer[65536];
  while (data.size() <= limit) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) return data;
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error("작업자 입력을 읽지 못했습니다");
    }
    data.append(buffer, static_cast<size_t>(n));
  }
  return Error("작업자 입력이 너무 큽니다");
}

corvane::Status WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemError("write", "standard output", errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return corvane::Ok();
}

}  // namespace

corvane::Status ServeWorker(int inputFd, int outputFd) {
  WorkerSettings settings;
  // Made before the input is read: a worker started ahead of need has its engine ready by
  // the time a run hands it its input.
  PreparedEngine engine = PrepareEngine();
  corvane::Result<std::string> text = ReadInput(inputFd, kMaxWorkerInputBytes);
  if (!text.ok()) return text.error();
  corvane::Result<WorkerInput> input = DecodeWorkerInput(*text);
  if (!input.ok()) return input.error();
  text = std::string();  // the input may be large; it is not needed any more

  // The parent kills the worker at its own deadline, so the run needs no outer bound.
  RunOutcome outcome = Run(corvane::Context::Background(), input->code, input->context, engine);
  // The process ends after this answer, and its memory with it: freeing the engine object by
  // object would only cost time. It stays reachable, so leak checkers see no leak.
  static PreparedEngine* const spent = new PreparedEngine(std::move(engine));
  (void)spent;
  WorkerOutput output;
  output.privateChanges = std::move(outcome.result.changes);
  output.result = std::move(outcome.result);
  if (!outcome.status.ok()) output.error = outcome.status.error().message();

  corvane::Result<std::string> encoded = LimitedJSON(ToJson(output), kMaxWorkerOutputBytes);
  if (!encoded.ok()) return encoded.error();
  return WriteAll(outputFd, *encoded);
}

}  // namespace corvane::scripting
