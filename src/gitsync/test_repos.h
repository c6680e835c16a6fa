// What the git data sync's tests share: a folder with a private root, a Service on the
// system git, and plain git run by hand (outside the Service, as a user in a terminal would)
// to lay out remotes, clones and hostile repositories.
//
// Thread-safety: one test, one thread.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/process.h"
#include "gitsync/service.h"
#include "testing/test_folder.h"

namespace corvane::gitsync::testing {

inline constexpr char kSystemGit[] = "/usr/bin/git";

// Runs the system git in dir as a user would, with a fixed identity; fails the test on error.
inline std::string Git(const std::string& dir, std::vector<std::string> args, bool mustSucceed = true) {
  ProcessOptions options;
  options.path = kSystemGit;
  options.args = {"-c", "user.name=Tester",        "-c", "user.email=tester@example.test",
                  "-c", "init.defaultBranch=main", "-c", "protocol.file.allow=always"};
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.env = {"PATH=/usr/bin:/bin", "HOME=" + dir, "GIT_CONFIG_NOSYSTEM=1", "LC_ALL=C"};
  options.dir = dir;
  options.outputLimit = 1 << 24;
  options.captureError = true;
  options.errorLimit = 1 << 20;
  ProcessResult result = RunProcess(Context::Background(), options);
  if (mustSucceed) {
    EXPECT_TRUE(result.exited && result.exitCode == 0) << "git " << args[0] << ": " << result.err;
  }
  return result.out;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline const char kWorkspaceYaml[] = "schema: 1\nid: ws\nname: Shared\n";

inline std::string Request(const std::string& url) { return "id: r1\nname: Get\nmethod: GET\nurl: " + url + "\n"; }

// A temporary folder holding the service's private root, a bare remote and working folders.
struct Repos {
  corvane::testing::TestFolder folder;
  Config config;

  Repos() {
    config.gitExecutable = kSystemGit;
    config.privateRoot = folder.at("private");
  }
  std::string at(std::string_view rel) const { return folder.at(rel); }

  // A bare repository at rel.
  std::string Bare(std::string_view rel) const {
    folder.mkdir(rel);
    Git(at(rel), {"init", "--bare", "--quiet", "--initial-branch=main"});
    return at(rel);
  }
  // A workspace folder with a workspace file and one request.
  std::string Workspace(std::string_view rel, const std::string& url = "https://example.test/a") const {
    folder.write(std::string(rel) + "/api-workspace.yaml", kWorkspaceYaml);
    folder.write(std::string(rel) + "/requests/r1.yaml", Request(url));
    return at(rel);
  }
  // A bare remote holding one commit of a workspace, made with plain git.
  std::string SeededRemote(std::string_view rel) const {
    std::string remote = Bare(rel);
    std::string seed = Workspace(std::string(rel) + "-seed");
    Git(seed, {"init", "--quiet"});
    Git(seed, {"add", "--all"});
    Git(seed, {"commit", "--quiet", "-m", "seed"});
    Git(seed, {"push", "--quiet", remote, "HEAD:refs/heads/main"});
    return remote;
  }
};

inline std::string Code(const Outcome& outcome) { return outcome.ok() ? "" : outcome.error->code(); }

}  // namespace corvane::gitsync::testing
