/*
 * Runs a child process to its end. RunProcess creates the stdin and stdout pipes, a stderr pipe
 * when asked for, and a wake pipe, then starts the child with posix::Spawn. It closes this
 * process's copies of the child's ends and hands the rest to posix::Exchange, which feeds, reads,
 * kills and reaps. A failure during setup returns early with its kind and errno, before any child
 * exists. CurrentEnvironment and SetEnvironment build the NAME=value list that ProcessOptions::env
 * expects.
 */
#include "base/process.h"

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
using posix::MakePipe;
using posix::WakePipe;
}  // namespace

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> env;
  // Each entry is copied, so later changes to this process's environment do not reach the returned
  // list.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) env.emplace_back(*entry);
  return env;
}

void SetEnvironment(std::vector<std::string>& env, const std::string& name, const std::string& value) {
  const std::string prefix = name + "=";
  // The match includes "=", so setting "A" leaves "AB=1" alone. Every duplicate is removed:
  // {"X=old","X=dup"} becomes a single "X=new" at the end.
  std::erase_if(env, [&](const std::string& entry) { return entry.compare(0, prefix.size(), prefix) == 0; });
  env.push_back(prefix + value);
}

ProcessResult RunProcess(const Context& ctx, const ProcessOptions& options) {
  ProcessResult result;
  // A context that has already ended starts nothing: failure stays kNone and contextEnded is set.
  if (ctx.done()) {
    result.contextEnded = true;
    return result;
  }
  // Each Fd closes itself on return, so an early exit releases every pipe made so far.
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
  // Shared so that the context callback, which holds a copy, keeps both ends open even if it runs
  // after this call has returned.
  auto wake = std::make_shared<WakePipe>();
  if (!MakePipe(wake->readEnd, wake->writeEnd)) {
    result.failure = ProcessFailure::kStart;
    result.error = SystemError("pipe", options.path, errno);
    return result;
  }
  pid_t pid = 0;
  if (const int spawned =
          posix::Spawn(options.path, options.args, options.env, options.dir, inRead, outWrite, errWrite, pid);
      spawned != 0) {
    result.failure = ProcessFailure::kStart;
    result.error = SystemError("start", options.path, spawned);
    return result;
  }
  // While this process still holds outWrite, reading outRead would never reach end of file, even
  // after the child exits.
  inRead.reset();
  outWrite.reset();
  errWrite.reset();
  posix::Exchange(ctx, pid, wake, std::move(inWrite), options.input, std::move(outRead), options.outputLimit,
                  std::move(errRead), options.errorLimit, result);
  return result;
}

}  // namespace corvane
