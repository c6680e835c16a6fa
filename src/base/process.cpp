#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "base/process_posix.h"

extern char** environ;

namespace corvane {

namespace {
using posix::Fd;
using posix::KillGroup;
using posix::MakePipe;
using posix::WaitForChild;
using posix::WakePipe;
using posix::WriteNoSigpipe;
}  // namespace

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) env.emplace_back(*entry);
  return env;
}

void SetEnvironment(std::vector<std::string>& env, const std::string& name, const std::string& value) {
  const std::string prefix = name + "=";
  std::erase_if(env, [&](const std::string& entry) { return entry.compare(0, prefix.size(), prefix) == 0; });
  env.push_back(prefix + value);
}

ProcessResult RunProcess(const Context& ctx, const ProcessOptions& options) {
  ProcessResult result;
  if (ctx.done()) {
    result.contextEnded = true;
    return result;
  }
  Fd inRead, inWrite, outRead, outWrite, errRead, errWrite;
  if (!MakePipe(inRead, inWrite)) {
    result.failure = ProcessFailure::kInputPipe;
    result.error = SystemError("pipe", "stdin", errno);
    return result;
  }
  if (!MakePipe(outRead, outWrite)) {
    result.failure = ProcessFailure::kOutputPipe;
    result.error = SystemError("pipe", "stdout", errno);
    return result;
  }
  if (options.captureError && !MakePipe(errRead, errWrite)) {
    result.failure = ProcessFailure::kErrorPipe;
    result.error = SystemError("pipe", "stderr", errno);
    return result;
  }
  auto wake = std::make_shared<WakePipe>();
  if (!MakePipe(wake->readEnd, wake->writeEnd)) {
    result.failure = ProcessFailure::kStart;
    result.error = SystemError("pipe", options.path, errno);
    return result;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inRead.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 1);
  if (options.captureError) {
    posix_spawn_file_actions_adddup2(&actions, errWrite.get(), 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  if (!options.dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.dir.c_str());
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

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(options.path.c_str()));
  for (const std::string& arg : options.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : options.env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, options.path.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (spawned != 0) {
    result.failure = ProcessFailure::kStart;
    result.error = SystemError("start", options.path, spawned);
    return result;
  }
  inRead.reset();
  outWrite.reset();
  errWrite.reset();

  const Context::CallbackId watch = ctx.OnDone([wake] { wake->Notify(); });
  fcntl(inWrite.get(), F_SETFL, O_NONBLOCK);
  size_t written = 0;
  if (options.input.empty()) inWrite.reset();
  bool killed = false;
  char buffer[65536];
  while (!killed && (inWrite.open() || outRead.open() || errRead.open())) {
    pollfd fds[4] = {{wake->readEnd.get(), POLLIN, 0},
                     {inWrite.get(), POLLOUT, 0},
                     {outRead.get(), POLLIN, 0},
                     {errRead.get(), POLLIN, 0}};
    if (poll(fds, 4, -1) < 0) {
      if (errno == EINTR) continue;
      result.readFailed = true;
      KillGroup(pid);
      killed = true;
      break;
    }
    if ((fds[0].revents & POLLIN) != 0) {
      result.contextEnded = true;
      KillGroup(pid);
      killed = true;
      break;
    }
    if (fds[1].revents != 0) {
      const ssize_t n = WriteNoSigpipe(inWrite.get(), options.input.data() + written, options.input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      // A child that stops reading early is its own business; its exit status tells.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == options.input.size()) inWrite.reset();
    }
    if (fds[2].revents != 0) {
      const ssize_t n = read(outRead.get(), buffer, sizeof buffer);
      if (n > 0) {
        result.out.append(buffer, static_cast<size_t>(n));
        if (result.out.size() > options.outputLimit) {
          result.outputLimitExceeded = true;
          KillGroup(pid);
          killed = true;
        }
      } else if (n == 0) {
        outRead.reset();
      } else if (errno != EINTR && errno != EAGAIN) {
        result.readFailed = true;
        outRead.reset();
      }
    }
    if (fds[3].revents != 0) {
      const ssize_t n = read(errRead.get(), buffer, sizeof buffer);
      if (n > 0) {
        const size_t room = options.errorLimit > result.err.size() ? options.errorLimit - result.err.size() : 0;
        result.err.append(buffer, std::min(room, static_cast<size_t>(n)));
      } else if (n == 0) {
        errRead.reset();
      } else if (errno != EINTR && errno != EAGAIN) {
        result.readFailed = true;
        errRead.reset();
      }
    }
  }
  inWrite.reset();
  outRead.reset();
  errRead.reset();

  const int status = WaitForChild(pid, *wake, result, killed);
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

}  // namespace corvane
