/*
 * Runs real workers from the built program, and small shell scripts written in its place, to see
 * how each kind of worker failure is reported. Some tests check that refusals made before a worker
 * starts never try to start one. Another checks that a run which exhausts memory leaves later runs
 * working.
 */
#include "scripting/isolated.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "testing/test_folder.h"

namespace corvane::scripting {
namespace {

std::string Executable() {
  const char* dir = std::getenv("CORVANE_BINARY_DIR");
  // Falls back to the current directory when the variable is unset.
  return std::string(dir != nullptr ? dir : ".") + "/corvane";
}

RunOutcome RunInWorker(std::string_view script, const Context& context = {},
                       const std::string& executable = Executable()) {
  return RunIsolated(corvane::Context::Background(), executable, script, context);
}

TEST(IsolatedRun, RawChangesTravelBesideTheScrubbedResult) {
  Context context;
  context.phase = "post";
  context.secrets = {{"vault", "vault-secret-1"}};
  RunOutcome outcome = RunInWorker(R"(
    console.log('early', 'supersecret-value', 'vault-secret-1');
    pm.environment.set('apiKey', 'supersecret-value');
    pm.test('passes', function () { pm.expect(2).to.equal(2); });
  )",
                                   context);
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.error().message();
  const Result& result = outcome.result;
  // The raw value comes back in changes, while the preview holds the scrubbed one.
  EXPECT_EQ(result.changes.environment["apiKey"], "supersecret-value");
  EXPECT_EQ(result.preview.environment["apiKey"], "[REDACTED]");
  ASSERT_EQ(result.logs.size(), 1u);
  // Both values are redacted, including the one the script set only after logging it.
  EXPECT_EQ(result.logs[0].message, "early [REDACTED] [REDACTED]");
  ASSERT_EQ(result.tests.size(), 1u);
  EXPECT_TRUE(result.tests[0].passed);
  EXPECT_GT(result.duration, 0);
}

TEST(IsolatedRun, FailedScriptKeepsWhatItRecorded) {
  RunOutcome outcome = RunInWorker("console.log('first'); pm.test('t', function () {}); throw new Error('boom')");
  ASSERT_FALSE(outcome.status.ok());
  // The script's error is both the status and the result's error, and what was recorded before it
  // is kept.
  EXPECT_EQ(outcome.status.error().message(), "스크립트 오류: Error: boom");
  EXPECT_EQ(outcome.result.error, "스크립트 오류: Error: boom");
  EXPECT_EQ(outcome.result.logs.size(), 1u);
  EXPECT_EQ(outcome.result.tests.size(), 1u);
}

TEST(IsolatedRun, RefusalsBeforeAnyWorkerStarts) {
  Context withHook;
  withHook.sendRequest = [](const corvane::Context&, const Request&) -> corvane::Result<Response> {
    return Response{};
  };
  Context badTimeout;
  badTimeout.timeoutMS = 5001;
  const struct {
    const Context* context;
    const char* error;
  } cases[] = {
      {&withHook, "CompatibilityError: 분리된 스크립트 작업자는 pm.sendRequest 훅을 지원하지 않습니다"},
      {&badTimeout, "스크립트 제한 시간은 10~5000ms입니다"},
  };
  for (const auto& c : cases) {
    // The executable does not exist, so any attempt to start a worker would fail with a different
    // message.
    RunOutcome outcome = RunInWorker("console.log(1)", *c.context, "/nonexistent/never-started");
    EXPECT_EQ(outcome.status.error().message(), c.error);
    EXPECT_TRUE(outcome.result.logs.empty());
  }
}

TEST(IsolatedRun, WorkersThatMisbehave) {
  corvane::testing::TestFolder folder;
  const struct {
    const char* worker;  // a shell script standing in for the executable; empty: none at all
    const char* error;
  } cases[] = {
      {"", "스크립트 작업자를 시작하지 못했습니다"},
      {"exit 3", "스크립트 작업자가 종료됐습니다. 메모리 제한 또는 실행 오류를 확인하세요"},
      {"printf '{\"result\":{}}'; kill -9 $$",
       "스크립트 작업자가 종료됐습니다. 메모리 제한 또는 실행 오류를 확인하세요"},
      {"echo not json", "스크립트 작업자 결과를 읽지 못했습니다"},
      {"exec yes 0123456789abcdef", "스크립트 작업자 출력 크기 제한을 초과했습니다"},
  };
  // Gives each case a file name of its own.
  int index = 0;
  for (const auto& c : cases) {
    const std::string name = "worker-" + std::to_string(index++);
    // An empty entry writes no file, so starting the worker fails.
    if (*c.worker != '\0') {
      folder.write(name, std::string("#!/bin/sh\n") + c.worker + "\n");
      // Owner-only permissions, including execute, so the shell script can be started.
      chmod(folder.at(name).c_str(), 0700);
    }
    RunOutcome outcome = RunInWorker("1", {}, folder.at(name));
    EXPECT_EQ(outcome.status.error().message(), c.error) << c.worker;
    // Failures of the worker itself leave the result's error empty.
    EXPECT_TRUE(outcome.result.error.empty());
  }
}

TEST(IsolatedRun, WorkerPastItsDeadlineIsKilled) {
  // Regular-expression backtracking never checks for interruption, so only the kill ends it.
  // The limit leaves the worker ample time to load and reach the expression even on a busy
  // machine; a deadline that passed before it would be noticed by the worker itself.
  Context context;
  // The worker is killed at 500 + 2000 ms.
  context.timeoutMS = 500;
  RunOutcome outcome = RunInWorker("/(a+)+$/.test('a'.repeat(40) + 'b')", context);
  EXPECT_EQ(outcome.status.error().message(), "스크립트 작업자를 취소했거나 제한 시간을 초과했습니다");

  const corvane::Context cancelled = corvane::Context::WithCancel(corvane::Context::Background());
  cancelled.Cancel();
  // A context that ended beforehand yields the same error, without any worker being started.
  outcome = RunIsolated(cancelled, Executable(), "1", Context{});
  EXPECT_EQ(outcome.status.error().message(), "스크립트 작업자를 취소했거나 제한 시간을 초과했습니다");
}

TEST(IsolatedRun, UnboundedAllocationEndsOnlyTheWorkersRun) {
  // Filling the worker's memory takes a while under a sanitizer on a busy machine; the time
  // limit is the longest a script may have.
  Context context;
  context.timeoutMS = 5000;
  RunOutcome outcome = RunInWorker("var all = []; for (;;) all.push('x'.repeat(1 << 20) + all.length)", context);
  ASSERT_FALSE(outcome.status.ok());
  const std::string& error = outcome.status.error().message();
  // Either the engine reports running out of memory or the worker dies; both are accepted.
  EXPECT_TRUE(error == "스크립트 오류: InternalError: out of memory" ||
              error == "스크립트 작업자가 종료됐습니다. 메모리 제한 또는 실행 오류를 확인하세요")
      << error;
  // The program goes on running scripts.
  EXPECT_TRUE(RunInWorker("pm.test('after', function () {})").status.ok());
}

}  // namespace
}  // namespace corvane::scripting
