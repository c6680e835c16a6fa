#include "base/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

namespace corvane {
namespace {

ProcessOptions Shell(const std::string& script) {
  ProcessOptions options;
  options.path = "/bin/sh";
  options.args = {"-c", script};
  options.env = CurrentEnvironment();
  options.outputLimit = size_t{16} << 20;
  return options;
}

TEST(Process, FeedsInputWhileReadingOutput) {
  // Larger than any pipe buffer in both directions: a runner that wrote everything before
  // reading would block forever.
  ProcessOptions options = Shell("cat");
  options.input.assign(size_t{3} << 20, 'x');
  options.input += "end";
  ProcessResult r = RunProcess(Context::Background(), options);
  ASSERT_EQ(r.failure, ProcessFailure::kNone) << r.error.message();
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, options.input);
}

TEST(Process, ReportsExitCodeAndCapturesOrDiscardsStandardError) {
  ProcessOptions options = Shell("echo out; echo err >&2; exit 3");
  ProcessResult discarded = RunProcess(Context::Background(), options);
  EXPECT_EQ(discarded.exitCode, 3);
  EXPECT_EQ(discarded.out, "out\n");
  EXPECT_EQ(discarded.err, "");

  options.captureError = true;
  options.errorLimit = 2;
  ProcessResult captured = RunProcess(Context::Background(), options);
  EXPECT_EQ(captured.exitCode, 3);
  EXPECT_EQ(captured.err, "er");  // cut at the limit, the child went on
}

TEST(Process, PassesEnvironmentAndWorkingFolder) {
  ProcessOptions options = Shell("printf '%s|' \"$CORVANE_PROCESS_TEST\"; pwd");
  options.env.push_back("CORVANE_PROCESS_TEST=old");
  SetEnvironment(options.env, "CORVANE_PROCESS_TEST", "new");
  options.dir = "/";
  ProcessResult r = RunProcess(Context::Background(), options);
  EXPECT_EQ(r.out, "new|/\n");
}

TEST(Process, ChildThatIgnoresItsInputDoesNotHurtTheParent) {
  ProcessOptions options = Shell("exit 0");
  options.input.assign(size_t{1} << 20, 'x');
  ProcessResult r = RunProcess(Context::Background(), options);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exitCode, 0);
}

TEST(Process, OutputBeyondTheLimitKillsTheChild) {
  ProcessOptions options = Shell("while :; do echo 0123456789; done");
  options.outputLimit = 100000;
  ProcessResult r = RunProcess(Context::Background(), options);
  EXPECT_TRUE(r.outputLimitExceeded);
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(r.signal, SIGKILL);
  EXPECT_GT(r.out.size(), options.outputLimit);
}

TEST(Process, EndOfContextKillsTheWholeGroup) {
  // The background child keeps standard output open: only killing the group ends the run.
  ProcessOptions options = Shell("sleep 60 & sleep 60");
  Context ctx = Context::WithTimeout(Context::Background(), std::chrono::milliseconds(50));
  ProcessResult r = RunProcess(ctx, options);
  EXPECT_TRUE(r.contextEnded);
  EXPECT_FALSE(r.exited);

  Context cancelled = Context::WithCancel(Context::Background());
  cancelled.Cancel();
  ProcessResult never = RunProcess(cancelled, options);
  EXPECT_TRUE(never.contextEnded);
}

TEST(Process, MissingExecutableFailsToStart) {
  ProcessOptions options;
  options.path = "/nonexistent/program";
  ProcessResult r = RunProcess(Context::Background(), options);
  EXPECT_EQ(r.failure, ProcessFailure::kStart);
  EXPECT_NE(r.error.message().find("/nonexistent/program"), std::string::npos);
}

}  // namespace
}  // namespace corvane
