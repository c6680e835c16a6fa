/*
 * Covers the rules in four tests. A table of text cases covers remotes, managed paths and branch
 * names. A second table of hostile folders and repositories is run through Service::Sync, checking
 * the error code, an optional detail, and that no "ran" marker file appeared. Two more tests check
 * that configured hooks and a file-system monitor never run during a real sync, and that Within is
 * strict.
 */
#include "gitsync/rules.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/fs.h"
#include "gitsync/test_repos.h"

namespace corvane::gitsync {
namespace {

using testing::Git;
using testing::Repos;

// The rules that look only at text: remote addresses, managed paths and branch names.
TEST(SafetyRules, TextRules) {
  // One table row: which rule is tested, its input, the expected code, and an expected message
  // when one is given.
  struct Case {
    const char* rule;
    std::string input;
    std::string code;     // "" when accepted
    std::string message;  // checked when not empty
  };
  const std::string kNeedsFull = "전체 로컬 경로 또는 HTTPS·SSH 저장소 주소가 필요합니다.";
  const std::string kScheme = "HTTPS·SSH 주소 또는 로컬 Git 경로를 사용하세요.";
  const std::string kCredentials = "Git 인증 정보는 저장소 주소와 별도로 입력하세요.";
  const std::vector<Case> cases = {
      {"remote", "  /srv/git/data.git \n", "", ""},
      {"remote", "git@example.com:team/data.git", "", ""},
      {"remote", "git@example.com:team/da ta.git", "INVALID_REMOTE", kNeedsFull},
      {"remote", "relative/path", "INVALID_REMOTE", kNeedsFull},
      {"remote", "ftp://example.com/data.git", "INVALID_REMOTE", kScheme},
      {"remote", "https://user:pw@example.com/data.git", "INVALID_REMOTE", kCredentials},
      {"remote", "https://user@example.com/data.git", "INVALID_REMOTE", kCredentials},
      {"remote", "https://example.com/data.git?x=1", "INVALID_REMOTE", kCredentials},
      {"remote", "https://example.com/data.git#main", "INVALID_REMOTE", kCredentials},
      {"remote", "ssh://git@example.com/data.git", "", ""},
      {"remote", "ssh://git:pw@example.com/data.git", "INVALID_REMOTE", kCredentials},
      {"remote", "file://otherhost/srv/data.git", "INVALID_REMOTE", "로컬 저장소는 전체 파일 경로를 사용하세요."},
      {"remote", "file:///srv/data.git", "", ""},
      {"remote", "", "INVALID_REMOTE", "자료 저장소 주소를 확인하세요."},
      {"remote", "https://example.com/a\nb", "INVALID_REMOTE", "자료 저장소 주소를 확인하세요."},
      {"remote", "https:///nohost", "INVALID_REMOTE", "자료 저장소 주소를 확인하세요."},
      {"remote", "/" + std::string(4096, 'a'), "INVALID_REMOTE", "자료 저장소 주소를 확인하세요."},
      {"remote", "https://github.com/zint-corvane/corvane", "DISTRIBUTION_REPOSITORY", ""},
      {"remote", "https://GitHub.com./Zint-Corvane/Corvane.git/", "DISTRIBUTION_REPOSITORY", ""},
      {"remote", "git@ssh.github.com:zint-corvane/corvane.git", "DISTRIBUTION_REPOSITORY", ""},
      {"remote", "ssh://git@git.zint.dev:2222/corvane/corvane", "DISTRIBUTION_REPOSITORY", ""},
      {"remote", "https://github.com/zint-corvane/corvane-data", "", ""},
      {"managed", "api-workspace.yaml", "", ""},
      {"managed", "README.md", "", ""},
      {"managed", ".gitignore", "", ""},
      {"managed", "requests/a.json", "", ""},
      {"managed", "requests/.GIT.yaml", "", ""},
      {"managed", "protos/a/b/c/x.proto", "", ""},
      {"managed", "requests/sub/a.yaml", "no", ""},
      {"managed", "requests/a.txt", "no", ""},
      {"managed", "protos/../x.proto", "no", ""},
      {"managed", "protos/.Git/x.proto", "no", ""},
      {"managed", "requests/\xff.yaml", "no", ""},
      {"managed", "notes.md", "no", ""},
      {"branch", "main", "", ""},
      {"branch", "feature/a-1", "", ""},
      {"branch", "-main", "INVALID_BRANCH", ""},
      {"branch", "a..b", "INVALID_BRANCH", ""},
      {"branch", "a//b", "INVALID_BRANCH", ""},
      {"branch", "a/", "INVALID_BRANCH", ""},
      {"branch", "a/.b", "INVALID_BRANCH", ""},
      {"branch", "a.lock", "INVALID_BRANCH", ""},
      {"branch", "a@{1", "INVALID_BRANCH", ""},
      {"branch", std::string(161, 'a'), "INVALID_BRANCH", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rule) + " " + c.input);
    std::string code;
    std::string message;
    // For an accepted remote, the expected value is the input with leading spaces and trailing
    // spaces and newlines cut off. For these inputs that matches Trim.
    if (std::string(c.rule) == "remote") {
      auto result = ValidateDataRemote(c.input);
      if (result.ok()) {
        // Only accepted remotes are compared by value. Refusals are compared by code and message
        // below.
        EXPECT_EQ(*result,
                  std::string(c.input.substr(c.input.find_first_not_of(" "),
                                             c.input.find_last_not_of(" \n") - c.input.find_first_not_of(" ") + 1)));
      } else {
        code = result.error().code();
        message = result.error().message();
      }
    } else if (std::string(c.rule) == "managed") {
      // A false IsManagedPath becomes the code "no", so one comparison covers all three rules.
      code = IsManagedPath(c.input) ? "" : "no";
    } else {
      auto result = ValidateBranch(c.input);
      if (!result.ok()) code = result.error().code();
    }
    EXPECT_EQ(code, c.code);
    if (!c.message.empty()) {
      EXPECT_EQ(message, c.message);
    }
  }
  // The distribution list is a setting: another list refuses other repositories.
  auto custom = ValidateDataRemote("https://git.example.org/ours/tool.git", {{"git.example.org", "ours/tool"}});
  // A custom list replaces the default list for that call.
  ASSERT_FALSE(custom.ok());
  EXPECT_EQ(custom.error().code(), "DISTRIBUTION_REPOSITORY");
}

// Folders and repositories that every operation must refuse before git changes anything, and
// local settings that would run a command of the repository's choosing, which never runs.
TEST(SafetyRules, HostileFoldersAndRepositories) {
  // setUp builds the hostile state inside a fresh Repos and returns the folder passed to Sync.
  struct Case {
    const char* name;
    std::function<std::string(Repos&)> setUp;  // returns the folder to use
    std::string code;
    std::string detailKey;  // the expected "key" or "path" detail, when any
  };
  // Runs `git init` in the folder that Workspace returns for rel.
  auto repo = [](Repos& r, const char* rel) {
    std::string dir = r.Workspace(rel);
    Git(dir, {"init", "--quiet"});
    return dir;
  };
  const std::vector<Case> cases = {
      {"relative folder", [](Repos&) { return std::string("relative/ws"); }, "INVALID_DIRECTORY", ""},
      {"folder with a line feed", [](Repos& r) { return r.at("a\nb"); }, "INVALID_DIRECTORY", ""},
      {"linked folder",
       [](Repos& r) {
         r.Workspace("real");
         r.folder.symlink(r.at("real"), "link");
         return r.at("link");
       },
       "UNSAFE_DIRECTORY", ""},
      {"folder holding the private root", [](Repos& r) { return r.at(""); }, "PRIVATE_ROOT_IN_REPOSITORY", ""},
      {"the private root itself",
       [](Repos& r) {
         r.folder.mkdir("private");
         return r.at("private");
       },
       "PRIVATE_ROOT_IN_REPOSITORY", ""},
      {".git file of a linked work tree",
       [](Repos& r) {
         std::string dir = r.Workspace("ws");
         // The work tree's .git is a file pointing at a git folder somewhere else, instead of a
         // real folder.
         r.folder.write("ws/.git", "gitdir: /elsewhere/.git/worktrees/ws\n");
         return dir;
       },
       "UNSAFE_GIT_DIRECTORY", ""},
      {"commondir",
       [&](Repos& r) {
         std::string dir = repo(r, "ws");
         // commondir sends git's shared data to another repository.
         r.folder.write("ws/.git/commondir", "../../other/.git\n");
         return dir;
       },
       "UNSAFE_GIT_DIRECTORY", ""},
      {"linked config",
       [&](Repos& r) {
         std::string dir = repo(r, "ws");
         // The repository's config is replaced by a link to a file outside it.
         r.folder.write("outside.config", "[core]\n\trepositoryformatversion = 0\n");
         (void)fs::Remove(r.at("ws/.git/config"));
         r.folder.symlink(r.at("outside.config"), "ws/.git/config");
         return dir;
       },
       "UNSAFE_GIT_DIRECTORY", ""},
      {"ssh command in any letter case",
       [&](Repos& r) {
         std::string dir = repo(r, "ws");
         // The key is written "SSHCommand", but the detail expected is lowercase
         // "core.sshcommand", so the key's letter case does not matter.
         r.folder.write("ws/.git/config", "[core]\n\tSSHCommand = touch " + r.at("ran") + "\n");
         return dir;
       },
       "UNSAFE_GIT_CONFIG", "core.sshcommand"},
      {"clean filter",
       [&](Repos& r) {
         std::string dir = repo(r, "ws");
         Git(dir, {"config", "filter.x.clean", "touch " + r.at("ran")});
         return dir;
       },
       "UNSAFE_GIT_CONFIG", "filter.x.clean"},
      {"smudge filter",
       [&](Repos& r) {
         std::string dir = repo(r, "ws");
         Git(dir, {"config", "filter.x.smudge", "touch " + r.at("ran")});
         return dir;
       },
       "UNSAFE_GIT_CONFIG", "filter.x.smudge"},
      {"include of another file",
       [&](Repos& r) {
         std::string dir = repo(r, "ws");
         Git(dir, {"config", "include.path", r.at("other.config")});
         return dir;
       },
       "UNSAFE_GIT_CONFIG", "include.path"},
      {"work tree moved elsewhere",
       [&](Repos& r) {
         std::string dir = repo(r, "ws");
         r.folder.mkdir("elsewhere");
         Git(dir, {"config", "core.worktree", r.at("elsewhere")});
         return dir;
       },
       "UNSAFE_GIT_DIRECTORY", ""},
      {"origin pointing at the distribution repository",
       [&](Repos& r) {
         std::string dir = repo(r, "ws");
         // Here the distribution repository is refused even though it comes from the repository's
         // saved origin and not from a parameter.
         Git(dir, {"remote", "add", "origin", "https://github.com/zint-corvane/corvane.git"});
         return dir;
       },
       "DISTRIBUTION_REPOSITORY", ""},
      {"request file that is a link",
       [&](Repos& r) {
         std::string dir = repo(r, "ws");
         r.folder.write("secret.txt", "private");
         // A managed-looking request file that is a link to a file outside the workspace.
         r.folder.symlink(r.at("secret.txt"), "ws/requests/leak.yaml");
         return dir;
       },
       "UNSAFE_MANAGED_FILE", ""},
      {"requests folder that is a link",
       [&](Repos& r) {
         r.folder.write("ws/api-workspace.yaml", testing::kWorkspaceYaml);
         r.folder.mkdir("other");
         r.folder.symlink(r.at("other"), "ws/requests");
         Git(r.at("ws"), {"init", "--quiet"});
         return r.at("ws");
       },
       "UNSAFE_MANAGED_FILE", ""},
      {"proto folder holding a link",
       [&](Repos& r) {
         std::string dir = repo(r, "ws");
         // The link sits two levels down, so only a recursive walk of protos can find it.
         r.folder.symlink("/etc", "ws/protos/deep/etc");
         return dir;
       },
       "UNSAFE_MANAGED_FILE", ""},
      {"workspace file that is a link",
       [&](Repos& r) {
         r.folder.write("real.yaml", testing::kWorkspaceYaml);
         // The expected code is NOT_API_WORKSPACE, because a workspace file counts only when it is
         // a regular file.
         r.folder.symlink(r.at("real.yaml"), "ws/api-workspace.yaml");
         Git(r.at("ws"), {"init", "--quiet"});
         return r.at("ws");
       },
       "NOT_API_WORKSPACE", ""},
      {"no workspace file",
       [&](Repos& r) {
         r.folder.write("ws/notes.txt", "x");
         Git(r.at("ws"), {"init", "--quiet"});
         return r.at("ws");
       },
       "NOT_API_WORKSPACE", ""},
      {"link to a request committed in the index",
       [&](Repos& r) {
         std::string dir = repo(r, "ws");
         // The index records a link at requests/p.yaml, and then the disk copy is replaced by a
         // regular file. The on-disk check alone would pass, and the case expects the refusal to
         // name this path.
         r.folder.symlink("/etc/passwd", "ws/requests/p.yaml");
         Git(dir, {"add", "requests/p.yaml"});
         (void)fs::Remove(r.at("ws/requests/p.yaml"));
         r.folder.write("ws/requests/p.yaml", "id: p\n");
         return dir;
       },
       "UNSAFE_MANAGED_FILE", "requests/p.yaml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Repos r;
    std::string dir = c.setUp(r);
    Service service(r.config);
    // Each case syncs with an empty message and default options.
    Outcome outcome = service.Sync(Context::Background(), {dir, "", {}});
    EXPECT_EQ(testing::Code(outcome), c.code) << (outcome.ok() ? "" : outcome.error->message());
    if (!c.detailKey.empty() && !outcome.ok()) {
      Json details = ErrorDetails(*outcome.error);
      // The detail is read from "key" first, falling back to "path" when "key" is absent.
      EXPECT_EQ(details.value("key", details.value("path", "")), c.detailKey);
    }
    // Checked for every case, whether it was refused or not.
    EXPECT_FALSE(fs::Lstat(r.at("ran")).ok()) << "a command of the repository ran";
  }
}

// Hooks and a file-system monitor set in the repository never run: every git run points
// hooks at an empty folder and turns the monitor off.
TEST(SafetyRules, RepositoryCommandsNeverRun) {
  // A pre-commit hook in the default hooks folder, a pre-push hook in a configured hooksPath, and
  // an fsmonitor script each touch a marker file. The sync must still commit and push, and no
  // marker may appear.
  Repos r;
  std::string remote = r.Bare("remote.git");
  std::string dir = r.Workspace("ws");
  Git(dir, {"init", "--quiet"});
  Git(dir, {"remote", "add", "origin", remote});
  r.folder.write("ws/.git/hooks/pre-commit", "#!/bin/sh\ntouch " + r.at("ran-hook") + "\n");
  ::chmod(r.at("ws/.git/hooks/pre-commit").c_str(), 0755);
  r.folder.write("hooks2/pre-push", "#!/bin/sh\ntouch " + r.at("ran-hook") + "\n");
  ::chmod(r.at("hooks2/pre-push").c_str(), 0755);
  Git(dir, {"config", "core.hooksPath", r.at("hooks2")});
  r.folder.write("monitor.sh", "#!/bin/sh\ntouch " + r.at("ran-monitor") + "\n");
  ::chmod(r.at("monitor.sh").c_str(), 0755);
  Git(dir, {"config", "core.fsmonitor", r.at("monitor.sh")});
  Service service(r.config);
  Outcome synced = service.Sync(Context::Background(), {dir, "first", {}});
  ASSERT_TRUE(synced.ok()) << synced.error->message();
  EXPECT_TRUE(synced.status.synced);
  EXPECT_FALSE(fs::Lstat(r.at("ran-hook")).ok());
  EXPECT_FALSE(fs::Lstat(r.at("ran-monitor")).ok());
  // The remote's main holds exactly one commit, with the message given to Sync.
  EXPECT_EQ(Git(remote, {"log", "--format=%s", "main"}), "first\n");
}

// A path inside base is true. The same path, a path that escapes through "..", and a sibling
// sharing the name prefix are all false.
TEST(SafetyRules, WithinIsStrict) {
  EXPECT_TRUE(Within("/a/b", "/a/b/c"));
  EXPECT_FALSE(Within("/a/b", "/a/b"));
  EXPECT_FALSE(Within("/a/b", "/a/b/../c"));
  EXPECT_FALSE(Within("/a/b", "/a/bc"));
}

}  // namespace
}  // namespace corvane::gitsync
