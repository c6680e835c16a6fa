/*
 * Tests RunProcess end to end through /bin/sh: input fed while output is read, exit codes,
 * capturing and capping stderr, environment and working folder, a child that ignores its input,
 * the output limit, killing the group when the context ends, and a missing executable. Shell
 * builds the shared options: a -c script, this process's environment and a 16 MiB output cap. The
 * descriptor test calls posix::Spawn directly and lists /proc, so it relies on Linux's procfs.
 */
#include "base/process.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <set>

#include "base/process_posix.h"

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
  // 3 MiB plus "end", so a cut-off or reordered tail shows in the comparison.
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
  // Without captureError, the child's stderr went to /dev/null, so nothing was collected.
  EXPECT_EQ(discarded.exitCode, 3);
  EXPECT_EQ(discarded.out, "out\n");
  EXPECT_EQ(discarded.err, "");

  options.captureError = true;
  // Two bytes of "err\n" are kept.
  options.errorLimit = 2;
  ProcessResult captured = RunProcess(Context::Background(), options);
  EXPECT_EQ(captured.exitCode, 3);
  EXPECT_EQ(captured.err, "er");  // cut at the limit, the child went on
}

TEST(Process, PassesEnvironmentAndWorkingFolder) {
  ProcessOptions options = Shell("printf '%s|' \"$CORVANE_PROCESS_TEST\"; pwd");
  options.env.push_back("CORVANE_PROCESS_TEST=old");
  // The earlier entry is removed, so the shell prints "new", then "|", then "/" from pwd.
  SetEnvironment(options.env, "CORVANE_PROCESS_TEST", "new");
  options.dir = "/";
  ProcessResult r = RunProcess(Context::Background(), options);
  EXPECT_EQ(r.out, "new|/\n");
}

TEST(Process, ChildThatIgnoresItsInputDoesNotHurtTheParent) {
  ProcessOptions options = Shell("exit 0");
  // The shell exits without reading this 1 MiB. Writing to its closed stdin fails with EPIPE, and
  // the run still ends with a normal exit.
  options.input.assign(size_t{1} << 20, 'x');
  ProcessResult r = RunProcess(Context::Background(), options);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exitCode, 0);
}

TEST(Process, OutputBeyondTheLimitKillsTheChild) {
  // The writer never stops on its own; only the output limit ends it, with KillGroup's SIGKILL.
  ProcessOptions options = Shell("while :; do echo 0123456789; done");
  options.outputLimit = 100000;
  ProcessResult r = RunProcess(Context::Background(), options);
  EXPECT_TRUE(r.outputLimitExceeded);
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(r.signal, SIGKILL);
  // The limit is checked after each read is kept, so out ends up longer than the limit.
  EXPECT_GT(r.out.size(), options.outputLimit);
}

TEST(Process, EndOfContextKillsTheWholeGroup) {
  // The background child keeps standard output open: only killing the group ends the run.
  ProcessOptions options = Shell("sleep 60 & sleep 60");
  // The 50 ms deadline ends long before either sleep.
  Context ctx = Context::WithTimeout(Context::Background(), std::chrono::milliseconds(50));
  ProcessResult r = RunProcess(ctx, options);
  EXPECT_TRUE(r.contextEnded);
  EXPECT_FALSE(r.exited);

  // Cancelled before the call, so RunProcess returns without starting anything.
  Context cancelled = Context::WithCancel(Context::Background());
  cancelled.Cancel();
  ProcessResult never = RunProcess(cancelled, options);
  EXPECT_TRUE(never.contextEnded);
}

// Lists the entries of /proc/<pid>/fd, skipping "." and "..". The set is empty when the folder
// cannot be opened.
std::set<std::string> OpenDescriptors(pid_t pid) {
  std::set<std::string> names;
  DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') names.insert(entry->d_name);
  }
  closedir(dir);
  return names;
}

// A listening socket and a file opened without close-on-exec, as a library might: a child
// that inherited the socket would keep the port taken, and could accept on it, for its life.
TEST(Process, AChildGetsOnlyItsStandardDescriptors) {
  // Neither the socket nor the file is close-on-exec, so only the child's closing of descriptors
  // from 3 up keeps them out of it.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  // Port 0 lets the kernel pick a free port.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  const int file = open("/dev/null", O_RDONLY);
  ASSERT_GE(file, 0);

  posix::Fd inRead, inWrite, outRead, outWrite;
  ASSERT_TRUE(posix::MakePipe(inRead, inWrite));
  ASSERT_TRUE(posix::MakePipe(outRead, outWrite));
  pid_t pid = 0;
  // An empty environment, and an empty Fd so that the child's stderr is /dev/null; that descriptor
  // still shows as "2".
  ASSERT_EQ(posix::Spawn("/bin/sh", {"-c", "echo ready; read line"}, {}, "", inRead, outWrite, posix::Fd(), pid), 0);
  // With this process's copy closed, read returns end of file if the shell dies early, so the loop
  // cannot block forever.
  outWrite.reset();
  // Once it has written, the shell is past its start-up and waits on its input.
  std::string said;
  char c;
  while (said.find('\n') == std::string::npos && read(outRead.get(), &c, 1) == 1) said += c;
  EXPECT_EQ(said, "ready\n");
  // Neither the listener, the file nor this test's pipe ends appear in the child.
  EXPECT_EQ(OpenDescriptors(pid), (std::set<std::string>{"0", "1", "2"}));

  // Closing stdin ends "read line", so the shell exits and waitpid reaps it.
  inWrite.reset();
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  close(listener);
  close(file);
}

TEST(Process, MissingExecutableFailsToStart) {
  ProcessOptions options;
  // posix_spawn returns the failure as an error number, giving kStart and a message that names the
  // path.
  options.path = "/nonexistent/program";
  ProcessResult r = RunProcess(Context::Background(), options);
  EXPECT_EQ(r.failure, ProcessFailure::kStart);
  EXPECT_NE(r.error.message().find("/nonexistent/program"), std::string::npos);
}

}  // namespace
}  // namespace corvane
