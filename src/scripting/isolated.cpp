/*
 * Runs one script in a worker process. RunWorker first makes the refusals that need no worker,
 * then starts the worker with two environment settings and waits for it under a deadline
 * kWorkerGraceMS past the script's limit. The outcome is judged in a fixed order: start and pipe
 * failures, output size, deadline, exit status, then decoding. Only after all of these does the
 * worker's result reach the caller's, so an earlier failure leaves it empty.
 */
#include "scripting/isolated.h"

#include <chrono>
#include <string>
#include <utility>

#include "base/process.h"
#include "scripting/checks.h"
#include "scripting/worker_process.h"
#include "scripting/worker_protocol.h"

namespace corvane::scripting {
namespace {

// The steps before the result arrives; on failure the result stays empty.
corvane::Status RunWorker(const corvane::Context& cancel, const std::string& executable, std::string_view script,
                          const Context& context, Result& result) {
  if (corvane::Status ok = CheckSecrets(context.secrets); !ok.ok()) return ok;
  if (context.sendRequest) {
    return Error("CompatibilityError: 분리된 스크립트 작업자는 pm.sendRequest 훅을 지원하지 않습니다");
  }
  if (corvane::Status ok = CheckScript(script); !ok.ok()) return ok;
  corvane::Result<int64_t> timeout = EffectiveTimeout(context.timeoutMS);
  if (!timeout.ok()) return timeout.error();
  corvane::Result<std::string> input = EncodeWorkerInput(script, context, *timeout);
  if (!input.ok()) return input.error();

  // For example, a 500 ms limit lets the worker live until 2500 ms before it is killed.
  const corvane::Context deadline =
      corvane::Context::WithTimeout(cancel, std::chrono::milliseconds(*timeout + kWorkerGraceMS));
  std::vector<std::string> env = CurrentEnvironment();
  // Last, so that they replace what the program itself inherited.
  SetEnvironment(env, std::string(kWorkerCrashTracesVariable), std::string(kWorkerCrashTracesValue));
  SetEnvironment(env, std::string(kWorkerThreadsVariable), std::string(kWorkerThreadsValue));
  ProcessResult process;
  // A context that has already ended starts no worker and reports the deadline error.
  if (deadline.done()) {
    process.contextEnded = true;
  } else if (WorkerProcess worker = TakeWorker(executable, {std::string(kWorkerArgument)}, env); worker.started()) {
    process = worker.Finish(deadline, *input, kMaxWorkerOutputBytes);
  } else {
    process.failure = worker.failure();
  }

  switch (process.failure) {
    case ProcessFailure::kNone:
      break;
    case ProcessFailure::kInputPipe:
      return Error("스크립트 작업자 입력을 준비하지 못했습니다");
    case ProcessFailure::kOutputPipe:
      return Error("스크립트 작업자 출력을 준비하지 못했습니다");
    case ProcessFailure::kErrorPipe:
    case ProcessFailure::kStart:
      return Error("스크립트 작업자를 시작하지 못했습니다");
  }
  if (process.outputLimitExceeded) return Error("스크립트 작업자 출력 크기 제한을 초과했습니다");
  // Checked again in case the deadline ended while the worker was finishing.
  if (process.contextEnded || deadline.done()) {
    return Error("스크립트 작업자를 취소했거나 제한 시간을 초과했습니다");
  }
  // A worker that printed a valid answer and then died by a signal ends here, before its output is
  // read.
  if (process.readFailed || !process.exited || process.exitCode != 0) {
    return Error("스크립트 작업자가 종료됐습니다. 메모리 제한 또는 실행 오류를 확인하세요");
  }
  corvane::Result<WorkerOutput> output = DecodeWorkerOutput(process.out);
  if (!output.ok()) return Error("스크립트 작업자 결과를 읽지 못했습니다");
  // The result is taken before the script's own error is returned, so lines and tests recorded
  // before the failure reach the caller.
  result = std::move(output->result);
  result.changes = std::move(output->privateChanges);
  if (!output->error.empty()) return Error(output->error);
  return corvane::Ok();
}

}  // namespace

RunOutcome RunIsolated(const corvane::Context& cancel, const std::string& executable, std::string_view script,
                       const Context& context) {
  RunOutcome outcome;
  outcome.status = RunWorker(cancel, executable, script, context, outcome.result);
  return outcome;
}

}  // namespace corvane::scripting
