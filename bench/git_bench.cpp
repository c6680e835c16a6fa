// Git data sync benchmark on the storage benchmark's workspace of 2,000 requests (run
// workspace_bench first; it leaves the workspace behind). Copies it into a data repository
// with a bare remote and prints the median of a status and of a no-change sync through the
// git service, beside plain `git status` and `git pull --ff-only` + `git push` on the same
// repository, and our overhead over git's own time as a ratio.
// Usage: CORVANE_BENCH_KEEP=1 workspace_bench /tmp/corvane-workspace-bench, then
// git_bench [workspace folder] [scratch folder]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/process.h"
#include "gitsync/service.h"

using namespace corvane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 15;

bool PlainGit(const std::string& dir, std::vector<std::string> args) {
  ProcessOptions options;
  options.path = "/usr/bin/git";
  options.args = {"-c", "user.name=Bench", "-c", "user.email=bench@example.test"};
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.env = {"PATH=/usr/bin:/bin", "HOME=" + dir, "GIT_CONFIG_NOSYSTEM=1", "LC_ALL=C"};
  options.dir = dir;
  options.outputLimit = 1 << 26;
  ProcessResult r = RunProcess(Context::Background(), options);
  return r.exited && r.exitCode == 0;
}

template <class F>
double MedianMs(F&& f) {
  std::vector<double> times;
  for (int i = 0; i < kRounds; ++i) {
    auto start = Clock::now();
    if (!f()) return -1;
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  namespace stdfs = std::filesystem;
  std::string source = argc > 1 ? argv[1] : "/tmp/corvane-workspace-bench/ws";
  std::string base = argc > 2 ? argv[2] : "/tmp/corvane-git-bench";
  if (!stdfs::exists(source + "/api-workspace.yaml")) {
    return std::fprintf(stderr, "no workspace in %s: run workspace_bench first\n", source.c_str()), 1;
  }
  stdfs::remove_all(base);
  stdfs::create_directories(base + "/remote.git");
  std::string dir = base + "/ws";
  stdfs::copy(source, dir, stdfs::copy_options::recursive);
  if (!PlainGit(base + "/remote.git", {"init", "--bare", "--quiet", "--initial-branch=main"})) return 1;

  gitsync::Service service({.gitExecutable = "/usr/bin/git", .privateRoot = base + "/private"});
  const Context ctx = Context::Background();
  gitsync::Outcome init = service.Init(ctx, {dir, base + "/remote.git", "main", {}});
  if (!init.ok()) return std::fprintf(stderr, "%s\n", init.error->message().c_str()), 1;
  gitsync::Outcome first = service.Sync(ctx, {dir, "", {}});
  if (!first.ok()) return std::fprintf(stderr, "%s\n", first.error->message().c_str()), 1;
  PlainGit(dir, {"branch", "--set-upstream-to=origin/main"});

  double status = MedianMs([&] { return service.GetStatus(ctx, {dir}).ok(); });
  double plainStatus = MedianMs([&] { return PlainGit(dir, {"status", "--porcelain=v1", "-z"}); });
  double sync = MedianMs([&] { return service.Sync(ctx, {dir, "", {}}).ok(); });
  double plainSync = MedianMs([&] {
    return PlainGit(dir, {"pull", "--ff-only", "--quiet", "origin", "main"}) &&
           PlainGit(dir, {"push", "--quiet", "origin", "HEAD:refs/heads/main"});
  });
  std::printf("git_status           %8.1f ms   plain git status        %8.1f ms   ratio %.2f\n", status, plainStatus,
              status / plainStatus);
  std::printf("git_sync (no change) %8.1f ms   plain pull --ff-only+push %6.1f ms   ratio %.2f\n", sync, plainSync,
              sync / plainSync);
  return 0;
}
