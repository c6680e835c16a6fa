/*
 * Drives real child processes (cat, yes, sleep and sh) through WorkerProcess and TakeWorker and
 * checks the outcome from two sides: the ProcessResult each run reports, and the children the test
 * process has according to /proc. The first test covers one worker's ends: normal exit, output
 * over its limit, deadline and a failed start. The second covers spare keeping across runs and the
 * dropping of spares when the executable or environment changes.
 */
#include "scripting/worker_process.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

namespace corvane::scripting {
namespace {

// A fixed environment, so every worker in these tests starts alike and spares started for it match
// later takes.
const std::vector<std::string> kEnvironment = {"PATH=/usr/bin:/bin"};

// The states ('S' sleeping, 'Z' ended but not waited for, ...) of this process's children
// that run `program`.
std::vector<char> Children(const std::string& program) {
  std::vector<char> states;
  DIR* proc = opendir("/proc");
  // When /proc cannot be opened the loop never runs and no children are reported.
  while (dirent* entry = proc != nullptr ? readdir(proc) : nullptr) {
    std::ifstream file(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    // Entries that are not processes have no stat file and are skipped.
    if (!std::getline(file, line)) continue;
    // pid (comm) state ppid ...
    const size_t open = line.find('(');
    // The last ')' is used because the command name inside the parentheses may itself contain ')'.
    const size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    // close + 2 skips ") " so the stream starts at the state letter, followed by the parent's pid.
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    // Only direct children of this test process count, matched on the exact command name.
    if (parent == getpid() && line.substr(open + 1, close - open - 1) == program) states.push_back(state);
  }
  if (proc != nullptr) closedir(proc);
  return states;
}

TEST(WorkerProcess, FinishFeedsTheInputAndEndsAsTheRunDecides) {
  WorkerProcess echo = WorkerProcess::Start("/bin/cat", {}, kEnvironment);
  ASSERT_TRUE(echo.started());
  EXPECT_TRUE(echo.waiting());
  ProcessResult result = echo.Finish(corvane::Context::Background(), "input text", 100);
  EXPECT_EQ(result.out, "input text");
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 0);

  WorkerProcess chatty = WorkerProcess::Start("/usr/bin/yes", {"0123456789"}, kEnvironment);
  // yes writes without end, so only the output limit stops it; more than 1000 bytes may be read
  // before the kill lands, and the process never exits on its own.
  result = chatty.Finish(corvane::Context::Background(), "", 1000);
  EXPECT_TRUE(result.outputLimitExceeded);
  EXPECT_GT(result.out.size(), 1000u);
  EXPECT_FALSE(result.exited);

  WorkerProcess sleeper = WorkerProcess::Start("/bin/sleep", {"30"}, kEnvironment);
  const auto deadline = corvane::Context::WithTimeout(corvane::Context::Background(), std::chrono::milliseconds(50));
  // Nothing is written to sleep's input and it would run 30 seconds, so the 50 ms deadline ends
  // the run with SIGKILL.
  result = sleeper.Finish(deadline, "", 100);
  EXPECT_TRUE(result.contextEnded);
  EXPECT_EQ(result.signal, SIGKILL);

  WorkerProcess missing = WorkerProcess::Start("/nonexistent/worker", {}, kEnvironment);
  EXPECT_FALSE(missing.started());
  EXPECT_EQ(missing.failure(), ProcessFailure::kStart);
}

TEST(TakeWorker, SparesWaitForTheNextRunsAndNeverPileUp) {
  const std::vector<std::string> otherEnvironment = {"PATH=/usr/bin:/bin", "CHANGED=1"};
  // Four runs in a row show the count of spares stays steady instead of growing with each take.
  for (int run = 0; run < 4; ++run) {
    WorkerProcess worker = TakeWorker("/bin/cat", {}, kEnvironment);
    ASSERT_TRUE(worker.started());
    // This run's worker and two spares, none of them ended.
    const std::vector<char> states = Children("cat");
    // Three is this run's worker plus kSpares waiting spares.
    EXPECT_EQ(states.size(), 3u) << run;
    EXPECT_EQ(std::count(states.begin(), states.end(), 'Z'), 0) << run;
    EXPECT_EQ(worker.Finish(corvane::Context::Background(), "run " + std::to_string(run), 100).out,
              "run " + std::to_string(run));
    // Finish waited for this run's worker, so only the two spares are left.
    EXPECT_EQ(Children("cat").size(), 2u) << run;
  }

  // A run with another environment gets a fresh worker; the spares started for the old one
  // are killed and waited for, and new ones take their place.
  const std::vector<std::string> printChanged = {"-c", "read line; echo \"[$CHANGED]\""};
  WorkerProcess worker = TakeWorker("/bin/sh", printChanged, kEnvironment);
  // The executable differs, so Take dropped both cat spares, and Kill waited for them, so none is
  // left even as an ended child.
  EXPECT_TRUE(Children("cat").empty());
  // CHANGED is not set in kEnvironment, so the script prints empty brackets.
  EXPECT_EQ(worker.Finish(corvane::Context::Background(), "go\n", 100).out, "[]\n");
  // The environment differs from the spares' one, so they are dropped and this run gets a worker
  // started now.
  worker = TakeWorker("/bin/sh", printChanged, otherEnvironment);
  EXPECT_EQ(worker.Finish(corvane::Context::Background(), "go\n", 100).out, "[1]\n");
  // This run takes a spare started by the previous take for otherEnvironment, and it still sees
  // CHANGED=1.
  worker = TakeWorker("/bin/sh", printChanged, otherEnvironment);
  EXPECT_EQ(worker.Finish(corvane::Context::Background(), "go\n", 100).out, "[1]\n");
  EXPECT_EQ(Children("sh").size(), 2u);
}

}  // namespace
}  // namespace corvane::scripting
