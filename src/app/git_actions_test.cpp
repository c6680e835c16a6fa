/*
 * Drives the git actions end to end through App calls, using real git at /usr/bin/git, a bare
 * repository in a temporary folder and vaults kept in memory. After each step the tests check the
 * reply's git status, document, revision and dirty flag. The last test shows that without git only
 * a plain status answers.
 */
#include <gtest/gtest.h>

#include "app/test_support.h"
#include "base/process.h"

namespace corvane::app {
namespace {

const char kGuard[] = "저장하지 않은 변경이 있습니다. 먼저 저장하거나 discardChanges:true를 명시하세요";

Json Rename(const std::string& name) {
  return {{"command", {{"type", "update_workspace"}, {"args", {{"name", name}}}}}};
}

// Builds an App on the system git and a memory vault. If building fails, the test is marked failed
// and nullptr is returned.
std::unique_ptr<App> GitApp(const std::string& root) {
  Options options;
  options.root = root;
  options.gitExecutable = "/usr/bin/git";
  options.vaultBackend = std::make_shared<vault::MemoryBackend>();
  auto app = App::New(options);
  EXPECT_TRUE(app.ok());
  return app.ok() ? std::move(*app) : nullptr;
}

// Runs git outside the app. HOME is the folder itself and system config is off, so the machine's
// git settings cannot change the outcome. Any non-zero exit fails the test.
void PlainGit(const std::string& dir, std::vector<std::string> args) {
  ProcessOptions options;
  options.path = "/usr/bin/git";
  options.args = std::move(args);
  options.env = {"PATH=/usr/bin:/bin", "HOME=" + dir, "GIT_CONFIG_NOSYSTEM=1"};
  options.dir = dir;
  options.outputLimit = 1 << 20;
  ProcessResult r = RunProcess(Context::Background(), options);
  ASSERT_TRUE(r.exited && r.exitCode == 0);
}

// Two users share a workspace through a bare repository; their edits of the workspace name
// conflict, and the second user settles the conflict through the core's actions.
TEST(GitActions, ShareConflictResolveAndSync) {
  testing::TestFolder tmp;
  tmp.mkdir("remote.git");
  PlainGit(tmp.at("remote.git"), {"init", "--bare", "--quiet", "--initial-branch=main"});
  auto a = GitApp(tmp.at("data-a"));
  auto b = GitApp(tmp.at("data-b"));

  // User A saves to folder a and shares it: init points at the bare repository and the first sync
  // pushes it.
  Call(*a, "save_workspace", {{"directory", tmp.at("a")}});
  Json state = Call(*a, "git_init", {{"url", tmp.at("remote.git")}, {"authorName", "Kim"}});
  EXPECT_EQ(state["git"]["repository"], true);
  EXPECT_EQ(state["git"]["branch"], "main");
  state = Call(*a, "git_sync");
  EXPECT_EQ(state["git"]["synced"], true);

  Call(*b, "dispatch", Rename("unsaved"));
  // B holds an unsaved rename, so the clone is refused and its target folder is never created.
  EXPECT_EQ(CallError(*b, "git_clone", {{"directory", tmp.at("b")}, {"url", tmp.at("remote.git")}}), kGuard);
  EXPECT_FALSE(fs::Lstat(tmp.at("b")).ok());
  state = Call(*b, "git_clone", {{"directory", tmp.at("b")}, {"url", tmp.at("remote.git")}, {"discardChanges", true}});
  EXPECT_EQ(state["directory"], tmp.at("b"));
  EXPECT_EQ(state["dirty"], false);
  EXPECT_EQ(state["workspace"]["name"], Call(*a, "get_state")["workspace"]["name"]);

  Call(*a, "dispatch", Rename("A의 이름"));
  EXPECT_EQ(Call(*a, "git_sync")["git"]["synced"], true);  // saved first, then pushed

  Call(*b, "dispatch", Rename("B의 이름"));
  state = Call(*b, "git_sync");
  // Both users renamed the workspace, so B's sync stops with a conflict in the workspace file, in
  // a merge that B's app owns.
  EXPECT_EQ(state["git"]["conflicts"], Json::array({"api-workspace.yaml"}));
  EXPECT_EQ(state["git"]["ownedMerge"], true);
  EXPECT_EQ(state["workspace"]["name"], "B의 이름");  // the document stays as it was
  int64_t revision = state["revision"];
  // Edits are refused while the merge is open.
  EXPECT_EQ(CallError(*b, "dispatch", Rename("x")), "Git 충돌을 먼저 해결하세요");
  Json conflict = Call(*b, "read_conflict", {{"path", "api-workspace.yaml"}});
  EXPECT_NE(conflict["content"].get<std::string>().find("<<<<<<<"), std::string::npos);
  EXPECT_EQ(CallError(*b, "read_conflict", {{"path", "notes.txt"}}), "공유 파일 경로를 확인하세요");

  // A sync during the merge does not save the document over the merge.
  state = Call(*b, "git_sync");
  EXPECT_EQ(state["git"]["conflicts"].size(), 1u);
  // Taking their side clears the conflict. The next sync commits, pushes and reloads A's name,
  // which bumps the revision exactly once and clears undo.
  state = Call(*b, "git_resolve", {{"path", "api-workspace.yaml"}, {"choice", "theirs"}});
  EXPECT_EQ(state["git"]["conflicts"], Json::array());
  state = Call(*b, "git_sync");
  EXPECT_EQ(state["git"]["synced"], true);
  EXPECT_EQ(state["workspace"]["name"], "A의 이름");
  EXPECT_EQ(state["revision"], revision + 1);
  EXPECT_EQ(state["dirty"], false);
  EXPECT_EQ(state["canUndo"], false);

  // Nothing new: the document and its revision stay.
  state = Call(*b, "git_sync");
  EXPECT_EQ(state["revision"], revision + 1);
  EXPECT_EQ(Call(*a, "git_sync")["workspace"]["name"], "A의 이름");
}

TEST(GitActions, AbortReadConflictLinksAndCredentials) {
  testing::TestFolder tmp;
  auto app = GitApp(tmp.at("data"));
  Call(*app, "save_workspace", {{"directory", tmp.at("ws")}});
  tmp.write("secret.yaml", "outside");
  // A link inside the workspace that points outside it must be refused by read_conflict.
  tmp.symlink(tmp.at("secret.yaml"), "ws/requests/leak.yaml");
  EXPECT_EQ(CallError(*app, "read_conflict", {{"path", "requests/leak.yaml"}}), "작업 폴더 밖의 파일입니다");
  // The folder is not a repository, so abort fails.
  EXPECT_EQ(CallError(*app, "git_abort"), "Git 저장소를 확인하세요.");
  EXPECT_EQ(Call(*app, "set_git_credentials",
                 {{"url", "https://git.example.test/d.git"}, {"username", "u"}, {"password", "p"}}),
            (Json{{"saved", true}}));
  // A status never reloads the document.
  Call(*app, "dispatch", Rename("편집 중"));
  Json state = Call(*app, "git_status");
  EXPECT_EQ(state["git"]["repository"], false);
  EXPECT_EQ(state["workspace"]["name"], "편집 중");
  EXPECT_EQ(state["dirty"], true);
}

TEST(GitActions, WithoutGitOnlyAPlainStatusAnswers) {
  testing::TestFolder tmp;
  // NewApp gets no git executable, so only git_status works, and it reports no repository.
  auto app = NewApp(tmp.at("data"));
  Call(*app, "save_workspace", {{"directory", tmp.at("ws")}});
  EXPECT_EQ(Call(*app, "git_status")["git"]["repository"], false);
  EXPECT_EQ(CallError(*app, "git_init"), "앱에 포함된 Git 구성 요소를 찾지 못했습니다.");
  EXPECT_EQ(CallError(*app, "git_clone", {{"directory", tmp.at("new")}, {"url", "/srv/none.git"}}),
            "앱에 포함된 Git 구성 요소를 찾지 못했습니다.");
}

}  // namespace
}  // namespace corvane::app
