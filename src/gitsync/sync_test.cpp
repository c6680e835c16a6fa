/*
 * Drives the git sync Service end to end against real repositories laid out in a temporary folder,
 * covering init, status, clone, sync (commit, merge, push), conflict resolution and abort. Each
 * test builds a Repos fixture, calls the Service with a shared background context, and then checks
 * both the Outcome codes and the repository state through plain git run by hand. The Conflict
 * fixture prepares two clones of one seeded remote in which the "theirs" clone has already pushed
 * an edit to the same request, so the next sync of "mine" stops in a merge. LoggingGit swaps in a
 * shell wrapper for git that records each run and can fail or hang pushes on demand.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "base/fs.h"
#include "gitsync/service.h"
#include "gitsync/test_repos.h"

namespace corvane::gitsync {
namespace {

using testing::Code;
using testing::Git;
using testing::ReadFile;
using testing::Repos;

// Built once as a function-local static and returned by reference, so every Service call in these
// tests receives the same long-lived background context.
const Context& Bg() {
  static Context ctx = Context::Background();
  return ctx;
}

// git behind a script that logs each run's arguments and can be told to fail or hang on push.
std::string LoggingGit(const Repos& r) {
  // Each run appends its arguments to git.log. The arguments are padded with spaces, so " push "
  // matches push as a whole word in any position. When fail-push exists, a push exits 128 with a
  // remote-hangup message on stderr. When hang-push exists, a push first touches push-started and
  // then sleeps 60 seconds, which gives a test a point at which to cancel. Every other run execs
  // the real git with the arguments unchanged.
  r.folder.write("logging-git",
                 "#!/bin/sh\n"
                 "echo \"$*\" >> " +
                     r.at("git.log") +
                     "\n"
                     "case \" $* \" in *\" push \"*)\n"
                     "  [ -e " +
                     r.at("fail-push") +
                     " ] && { echo 'fatal: the remote end hung up unexpectedly' >&2; exit 128; }\n"
                     "  [ -e " +
                     r.at("hang-push") + " ] && { touch " + r.at("push-started") +
                     "; sleep 60; } ;;\n"
                     "esac\n"
                     "exec /usr/bin/git \"$@\"\n");
  ::chmod(r.at("logging-git").c_str(), 0755);
  // The script is made executable with mode 0755 so it can be set as config.gitExecutable before a
  // Service is built from that config.
  return r.at("logging-git");
}

TEST(Repository, StatusAndInit) {
  Repos r;
  Service service(r.config);
  // A directory that does not exist is not an error: the outcome is ok, repository is false and
  // the changes serialize to an empty JSON array.
  Outcome missing = service.GetStatus(Bg(), {r.at("nothing-here")});
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing.status.repository);
  EXPECT_EQ(ToJson(missing.status)["changes"], Json::array());
  // A relative directory is refused as INVALID_DIRECTORY instead of being resolved.
  EXPECT_EQ(Code(service.GetStatus(Bg(), {"ws"})), "INVALID_DIRECTORY");

  r.folder.write("empty/notes.txt", "x");
  // A folder holding only notes.txt lacks api-workspace.yaml, so it is refused as
  // NOT_API_WORKSPACE, and the next line checks that no .git was created.
  EXPECT_EQ(Code(service.Init(Bg(), {r.at("empty"), "", "", {}})), "NOT_API_WORKSPACE");
  EXPECT_FALSE(fs::Lstat(r.at("empty/.git")).ok());
  std::string dir = r.Workspace("ws");
  // The branch, author and remote are each checked before anything is written. "bad..name"
  // contains "..", which git refuses in ref names, the author has an angle bracket and an empty
  // email, and a remote naming the distribution repository is refused.
  EXPECT_EQ(Code(service.Init(Bg(), {dir, "", "bad..name", {}})), "INVALID_BRANCH");
  EXPECT_EQ(Code(service.Init(Bg(), {dir, "", "", {"a<b", ""}})), "INVALID_AUTHOR");
  EXPECT_EQ(Code(service.Init(Bg(), {dir, "https://github.com/zint-corvane/corvane", "", {}})),
            "DISTRIBUTION_REPOSITORY");
  // These three files set up the managed-set check: after init only api-workspace.yaml,
  // requests/r1.yaml and the proto three folders deep are committed, while notes.txt and the
  // nested requests/deep/x.yaml stay untracked and make up the two unmanaged changes.
  r.folder.write("ws/notes.txt", "not managed");
  r.folder.write("ws/requests/deep/x.yaml", "not managed either");
  r.folder.write("ws/protos/a/b/c.proto", "syntax = \"proto3\";");

  // The remote does not have to exist, because init only records it; the given identity authors
  // the single "Create API workspace" commit checked on the next line.
  Outcome init = service.Init(Bg(), {dir, "/srv/none.git", "trunk", {"Kim", "kim@example.test"}});
  ASSERT_TRUE(init.ok()) << init.error->message();
  EXPECT_TRUE(init.status.repository);
  EXPECT_EQ(init.status.branch, "trunk");
  EXPECT_EQ(init.status.remote, "/srv/none.git");
  EXPECT_EQ(Git(dir, {"log", "--format=%an <%ae> %s"}), "Kim <kim@example.test> Create API workspace\n");
  EXPECT_EQ(Git(dir, {"ls-files"}), "api-workspace.yaml\nprotos/a/b/c.proto\nrequests/r1.yaml\n");
  EXPECT_EQ(init.status.unmanagedChanges.size(), 2u);
  EXPECT_TRUE(init.status.managedChanges.empty());
  // Once the folder is a repository, a second init is refused.
  EXPECT_EQ(Code(service.Init(Bg(), {dir, "", "", {}})), "ALREADY_REPOSITORY");

  // A repository without commits still has its branch.
  std::string fresh = r.Workspace("fresh");
  // With no commits, HEAD is still a symbolic ref to dev, so status reports that branch and zero
  // for both ahead and behind.
  Git(fresh, {"init", "--quiet", "--initial-branch=dev"});
  Outcome noCommits = service.GetStatus(Bg(), {fresh});
  ASSERT_TRUE(noCommits.ok());
  EXPECT_EQ(noCommits.status.branch, "dev");
  EXPECT_EQ(noCommits.status.ahead + noCommits.status.behind, 0);
}

TEST(Repository, CommitStagesOnlyManagedFilesInBatches) {
  Repos r;
  std::string remote = r.Bare("remote.git");
  r.config.gitExecutable = LoggingGit(r);
  Service service(r.config);
  std::string dir = r.Workspace("ws");
  ASSERT_TRUE(service.Init(Bg(), {dir, remote, "", {}}).ok());

  // Names run from n1000 to n1249, so all 250 new files have the same length.
  for (int i = 0; i < 250; ++i) r.folder.write("ws/requests/n" + std::to_string(1000 + i) + ".yaml", "id: x\n");
  // The rename is done on disk and then staged by hand so that git sees a rename; status must
  // report it as "R " with both the new path and oldPath.
  std::rename(r.at("ws/requests/r1.yaml").c_str(), r.at("ws/requests/moved.yaml").c_str());
  Git(dir, {"add", "--all", "requests/moved.yaml", "requests/r1.yaml"});
  Outcome before = service.GetStatus(Bg(), {dir});
  ASSERT_TRUE(before.ok());
  bool sawMove = false;
  for (const Change& c : before.status.managedChanges) {
    // sawMove is overwritten for each "R " entry, so the last rename entry seen decides the
    // result.
    if (c.status == "R ") sawMove = c.path == "requests/moved.yaml" && c.oldPath == "requests/r1.yaml";
  }
  EXPECT_TRUE(sawMove);
  (void)fs::Remove(r.at("git.log"));
  // The 250 new files plus the renamed pair are expected to be staged in exactly three "add --all
  // --" runs. The 1500-character message comes back as a 1000-character subject, as the check
  // below shows.
  Outcome synced = service.Sync(Bg(), {dir, std::string(1500, 'm'), {}});
  ASSERT_TRUE(synced.ok()) << synced.error->message();
  std::istringstream log(ReadFile(r.at("git.log")));
  int adds = 0;
  for (std::string line; std::getline(log, line);) {
    if (line.find(" add --all -- ") != std::string::npos) ++adds;
  }
  EXPECT_EQ(adds, 3);
  EXPECT_EQ(Git(dir, {"log", "-1", "--format=%s"}), std::string(1000, 'm') + "\n");
  // Empty porcelain output shows that every managed change, the rename included, was committed.
  EXPECT_EQ(Git(dir, {"status", "--porcelain"}), "");

  // A file the user staged outside the managed set is never committed and stays staged.
  r.folder.write("ws/notes.txt", "mine");
  r.folder.write("ws/requests/n1000.yaml", "id: changed\n");
  Git(dir, {"add", "notes.txt"});
  Outcome refused = service.Sync(Bg(), {dir, "", {}});
  EXPECT_EQ(Code(refused), "UNRELATED_STAGED_CHANGES");
  EXPECT_EQ(Git(dir, {"diff", "--cached", "--name-only"}), "notes.txt\n");
  // Unstaging notes.txt lets the following syncs go ahead.
  Git(dir, {"reset", "--quiet", "notes.txt"});

  // Nothing new to commit: no commit, and the push still succeeds.
  Git(dir, {"checkout", "--quiet", "--", "requests/n1000.yaml"});
  std::string head = Git(dir, {"rev-parse", "HEAD"});
  Outcome again = service.Sync(Bg(), {dir, "", {}});
  ASSERT_TRUE(again.ok()) << again.error->message();
  EXPECT_TRUE(again.status.synced);
  EXPECT_EQ(Git(dir, {"rev-parse", "HEAD"}), head);
}

TEST(Repository, Clone) {
  Repos r;
  std::string remote = r.SeededRemote("remote.git");
  Service service(r.config);

  r.folder.write("hidden/.keep", "");
  // Any entry in the target, even a hidden .keep file, makes the clone refuse with
  // DIRECTORY_NOT_EMPTY; an existing empty folder is accepted.
  EXPECT_EQ(Code(service.Clone(Bg(), {remote, r.at("hidden"), ""})), "DIRECTORY_NOT_EMPTY");
  r.folder.mkdir("empty");
  Outcome cloned = service.Clone(Bg(), {remote, r.at("empty"), "main"});
  ASSERT_TRUE(cloned.ok()) << cloned.error->message();
  EXPECT_EQ(cloned.status.branch, "main");
  EXPECT_EQ(ReadFile(r.at("empty/api-workspace.yaml")), testing::kWorkspaceYaml);
  // A branch name beginning with a dash is refused as INVALID_BRANCH.
  EXPECT_EQ(Code(service.Clone(Bg(), {remote, r.at("other"), "-x"})), "INVALID_BRANCH");

  // Cloning an empty bare repository creates the missing parent folders a/b. The result is a
  // repository with no HEAD commit, which is why rev-parse is run with mustSucceed false and
  // prints nothing.
  Outcome fromEmpty = service.Clone(Bg(), {r.Bare("empty.git"), r.at("a/b/new"), ""});
  ASSERT_TRUE(fromEmpty.ok()) << fromEmpty.error->message();
  EXPECT_TRUE(fromEmpty.status.repository);
  EXPECT_EQ(Git(r.at("a/b/new"), {"rev-parse", "--verify", "HEAD"}, false), "");

  // A request file that is a link in the cloned content is refused before checkout.
  std::string hostile = r.Bare("hostile.git");
  std::string seed = r.Workspace("hostile-seed");
  // The seed tree holds requests/leak.yaml as a symlink, and it is committed and pushed with plain
  // git so that the Service never sees it before the clone.
  r.folder.symlink("/etc/passwd", "hostile-seed/requests/leak.yaml");
  Git(seed, {"init", "--quiet"});
  Git(seed, {"add", "--all"});
  Git(seed, {"commit", "--quiet", "-m", "x"});
  Git(seed, {"push", "--quiet", hostile, "HEAD:refs/heads/main"});
  // The clone is refused with UNSAFE_MANAGED_FILE. The target is never created, and the loop
  // checks that no entry containing ".api-clone-" is left in the test folder.
  Outcome refused = service.Clone(Bg(), {hostile, r.at("target"), ""});
  EXPECT_EQ(Code(refused), "UNSAFE_MANAGED_FILE");
  EXPECT_FALSE(fs::Lstat(r.at("target")).ok());
  auto names = fs::ListDir(r.folder.path());
  ASSERT_TRUE(names.ok());
  for (const std::string& name : *names) EXPECT_EQ(name.find(".api-clone-"), std::string::npos);

  // A local remote whose own origin is the distribution repository.
  Git(remote, {"config", "remote.origin.url", "https://github.com/zint-corvane/corvane.git"});
  EXPECT_EQ(Code(service.Clone(Bg(), {"file://" + remote, r.at("dist"), ""})), "DISTRIBUTION_REPOSITORY");
}

// Two users change the same request; the second sync stops on the conflict.
struct Conflict {
  Repos r;
  // remote is the seeded bare repository, and mine and theirs are two clones of it made by the
  // Service.
  std::string remote;
  std::string mine;
  std::string theirs;
  std::unique_ptr<Service> service;
  // The two texts differ only in the url line of the same request, so merging one into the other
  // conflicts on requests/r1.yaml.
  std::string localText = testing::Request("https://local.example/edit");
  std::string remoteText = testing::Request("https://remote.example/edit");

  // With logging set, the wrapper path is put into the config before the Service is made, so that
  // Service runs every git command through the wrapper.
  explicit Conflict(bool logging = false) {
    remote = r.SeededRemote("remote.git");
    if (logging) r.config.gitExecutable = LoggingGit(r);
    service = std::make_unique<Service>(r.config);
    EXPECT_TRUE(service->Clone(Bg(), {remote, r.at("mine"), ""}).ok());
    EXPECT_TRUE(service->Clone(Bg(), {remote, r.at("theirs"), ""}).ok());
    mine = r.at("mine");
    theirs = r.at("theirs");
    // Theirs commits and pushes its edit first. Mine's edit is then only written to disk, so
    // SyncMine fetches theirs' commit and merges it onto a local commit of the conflicting text.
    r.folder.write("theirs/requests/r1.yaml", remoteText);
    Outcome pushed = service->Sync(Bg(), {theirs, "theirs", {}});
    EXPECT_TRUE(pushed.ok() && pushed.status.synced);
    r.folder.write("mine/requests/r1.yaml", localText);
  }
  Outcome SyncMine() { return service->Sync(Bg(), {mine, "mine", {}}); }
};

TEST(Sync, FullConflictCycle) {
  // The loop variable is a const std::string copied from each literal, and every iteration builds
  // a fresh Conflict.
  for (const std::string choice : {"ours", "theirs", "manual"}) {
    SCOPED_TRACE(choice);
    Conflict c;
    // A conflict is not an error: the outcome is ok and reports an owned merge in progress that is
    // not synced, with r1.yaml as the only conflict.
    Outcome stopped = c.SyncMine();
    ASSERT_TRUE(stopped.ok()) << stopped.error->message();
    EXPECT_TRUE(stopped.status.mergeInProgress);
    EXPECT_TRUE(stopped.status.ownedMerge);
    EXPECT_FALSE(stopped.status.synced);
    EXPECT_EQ(stopped.status.conflicts, std::vector<std::string>{"requests/r1.yaml"});
    // A second sync before resolving changes nothing.
    std::string head = Git(c.mine, {"rev-parse", "HEAD"});
    // A second sync before any resolution must leave HEAD and the conflict list unchanged.
    Outcome again = c.SyncMine();
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.status.conflicts, stopped.status.conflicts);
    EXPECT_EQ(Git(c.mine, {"rev-parse", "HEAD"}), head);

    // The merge record names the local commit, which holds the local edit.
    Json record = *DecodeJson(ReadFile(c.service->mergeRecordPath(c.mine)));
    EXPECT_EQ(record["directory"], c.mine);
    EXPECT_EQ(record["branch"], "main");
    EXPECT_EQ(record["unmanagedIndex"], Json::array());
    EXPECT_EQ(fs::Lstat(c.service->mergeRecordPath(c.mine))->mode & 0777, 0600u);

    std::string manualText = testing::Request("https://merged.example/by-hand");
    // manualText is passed on every iteration, but only the "manual" choice writes it; "ours" and
    // "theirs" take the local and remote texts, as the expected value below shows.
    Outcome resolved = c.service->Resolve(Bg(), {c.mine, "requests/r1.yaml", choice, manualText});
    ASSERT_TRUE(resolved.ok()) << resolved.error->message();
    EXPECT_TRUE(resolved.status.conflicts.empty());
    // Resolving clears the conflict list but keeps the merge open until the next sync commits it.
    EXPECT_TRUE(resolved.status.mergeInProgress);
    std::string expected = choice == "ours" ? c.localText : choice == "theirs" ? c.remoteText : manualText;
    EXPECT_EQ(ReadFile(c.mine + "/requests/r1.yaml"), expected);
    // Until the sync completes, the local edit stays reachable through the record.
    EXPECT_EQ(Git(c.mine, {"show", record["originalHead"].get<std::string>() + ":requests/r1.yaml"}), c.localText);
    // Once r1.yaml is resolved, resolving it again is refused as NOT_CONFLICTED.
    EXPECT_EQ(Code(c.service->Resolve(Bg(), {c.mine, "requests/r1.yaml", "ours", ""})), "NOT_CONFLICTED");

    // This sync commits the merge, pushes it and deletes the merge record, so the remote's r1.yaml
    // matches the chosen text.
    Outcome done = c.SyncMine();
    ASSERT_TRUE(done.ok()) << done.error->message();
    EXPECT_TRUE(done.status.synced);
    EXPECT_FALSE(done.status.mergeInProgress);
    EXPECT_FALSE(fs::Lstat(c.service->mergeRecordPath(c.mine)).ok());
    EXPECT_EQ(Git(c.remote, {"show", "main:requests/r1.yaml"}), expected);
    EXPECT_EQ(Git(c.remote, {"rev-list", "--count", "main"}), "4\n");  // seed, theirs, mine, merge
  }
}

TEST(Sync, ResolveRefusals) {
  Conflict c;
  ASSERT_TRUE(c.SyncMine().ok());
  struct Case {
    std::string path, choice, content, code;
  };
  // notes.txt is outside the managed set and "mine" is not a valid choice, so both give
  // INVALID_RESOLUTION. api-workspace.yaml is managed but not conflicted, so it gives
  // NOT_CONFLICTED.
  const std::vector<Case> cases = {
      {"notes.txt", "ours", "", "INVALID_RESOLUTION"},
      {"requests/r1.yaml", "mine", "", "INVALID_RESOLUTION"},
      {"api-workspace.yaml", "ours", "", "NOT_CONFLICTED"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(Code(c.service->Resolve(Bg(), {c.mine, k.path, k.choice, k.content})), k.code) << k.path;
  }
  // A hand-merged JSON file must be JSON of at most 16 MiB.
  Conflict j;
  // Both sides add requests/data.json with different content, so mine's sync stops with two
  // conflicts, this file and r1.yaml.
  j.r.folder.write("theirs/requests/data.json", "{\"a\":1}");
  ASSERT_TRUE(j.service->Sync(Bg(), {j.theirs, "", {}}).ok());
  j.r.folder.write("mine/requests/data.json", "{\"a\":2}");
  Outcome stopped = j.SyncMine();
  ASSERT_TRUE(stopped.ok());
  ASSERT_EQ(stopped.status.conflicts.size(), 2u);
  Outcome bad = j.service->Resolve(Bg(), {j.mine, "requests/data.json", "manual", "{not json"});
  EXPECT_EQ(Code(bad), "INVALID_CONTENT");
  EXPECT_EQ(bad.error->message(), "자료 파일은 올바른 JSON이어야 하며 최대 16MB입니다.");
  // Two quotes plus 16 MiB minus 2 characters come to exactly 16,777,216 bytes of valid JSON, and
  // this is accepted, so the 16 MiB limit includes its bound.
  std::string big = "\"" + std::string(16 * 1024 * 1024 - 2, 'x') + "\"";
  EXPECT_TRUE(j.service->Resolve(Bg(), {j.mine, "requests/data.json", "manual", big}).ok());
}

TEST(Sync, ContentValidatorRejectsHandMergedText) {
  Conflict c;
  // validateContent receives the path and the hand-merged text; here any text without "url:" is
  // rejected.
  c.r.config.validateContent = [](const std::string&, std::string_view content) -> corvane::Status {
    if (content.find("url:") == std::string_view::npos) return Error("URL이 없습니다");
    return Ok();
  };
  // The Conflict's own Service was built before the validator was set, so a second Service is
  // built from the updated config.
  Service service(c.r.config);
  ASSERT_TRUE(service.Sync(Bg(), {c.mine, "", {}}).ok());
  Outcome bad = service.Resolve(Bg(), {c.mine, "requests/r1.yaml", "manual", "id: r1\n"});
  ASSERT_EQ(Code(bad), "INVALID_CONTENT");
  // The validator's message is passed through as the "cause" detail of the INVALID_CONTENT error.
  EXPECT_EQ(ErrorDetails(*bad.error)["cause"], "URL이 없습니다");
}

TEST(Sync, ExternalMergeIsRefusedEverywhere) {
  Conflict c;
  // The user commits, fetches and merges by hand. The merge conflicts, so it runs with mustSucceed
  // false and leaves MERGE_HEAD set without any merge record from the Service.
  Git(c.mine, {"commit", "--quiet", "-am", "local"});
  Git(c.mine, {"fetch", "--quiet", "origin"});
  Git(c.mine, {"merge", "origin/main"}, false);
  ASSERT_NE(Git(c.mine, {"rev-parse", "--verify", "MERGE_HEAD"}, false), "");
  EXPECT_EQ(Code(c.SyncMine()), "EXTERNAL_MERGE");
  EXPECT_EQ(Code(c.service->Resolve(Bg(), {c.mine, "requests/r1.yaml", "ours", ""})), "EXTERNAL_MERGE");
  EXPECT_EQ(Code(c.service->Abort(Bg(), {c.mine})), "EXTERNAL_MERGE");
  // Status still reports the merge, but ownedMerge is false because the Service did not start it.
  Outcome status = c.service->GetStatus(Bg(), {c.mine});
  EXPECT_TRUE(status.status.mergeInProgress);
  EXPECT_FALSE(status.status.ownedMerge);
  // Nothing to abort in a clean repository either.
  EXPECT_EQ(Code(c.service->Abort(Bg(), {c.theirs})), "EXTERNAL_MERGE");
}

TEST(Sync, UnmanagedStagingDuringTheMergeBlocksCompletionAndAbort) {
  Conflict c;
  ASSERT_TRUE(c.SyncMine().ok());
  ASSERT_TRUE(c.service->Resolve(Bg(), {c.mine, "requests/r1.yaml", "theirs", ""}).ok());
  c.r.folder.write("mine/notes.txt", "outside");
  // Staging an unmanaged file after the merge has started makes both completing the sync and
  // aborting refuse with UNRELATED_STAGED_CHANGES, each with its own message.
  Git(c.mine, {"add", "notes.txt"});
  Outcome sync = c.SyncMine();
  EXPECT_EQ(Code(sync), "UNRELATED_STAGED_CHANGES");
  EXPECT_EQ(sync.error->message(), "병합 중 다른 파일의 커밋 대기 상태가 바뀌었습니다. 외부 Git 작업을 확인하세요.");
  Outcome abort = c.service->Abort(Bg(), {c.mine});
  EXPECT_EQ(Code(abort), "UNRELATED_STAGED_CHANGES");
  EXPECT_EQ(abort.error->message(),
            "병합 중 다른 파일의 커밋 대기 상태가 바뀌었습니다. 기존 상태를 정리한 뒤 취소하세요.");
  // After the file is unstaged, abort succeeds: the merge ends, the local edit is back in r1.yaml
  // and the merge record is removed.
  Git(c.mine, {"rm", "--cached", "--quiet", "notes.txt"});
  Outcome aborted = c.service->Abort(Bg(), {c.mine});
  ASSERT_TRUE(aborted.ok()) << aborted.error->message();
  EXPECT_FALSE(aborted.status.mergeInProgress);
  EXPECT_EQ(ReadFile(c.mine + "/requests/r1.yaml"), c.localText);  // the local edit is back
  EXPECT_FALSE(fs::Lstat(c.service->mergeRecordPath(c.mine)).ok());
}

TEST(Sync, FetchedLinkStopsBeforeMerging) {
  Conflict c;
  (void)fs::Remove(c.theirs + "/requests/r1.yaml");
  c.r.folder.write("theirs/environments/dev.yaml", "id: dev\n");
  Git(c.theirs, {"add", "--all"});
  Git(c.theirs, {"commit", "--quiet", "-m", "env"});
  (void)fs::Remove(c.theirs + "/environments/dev.yaml");
  c.r.folder.symlink("/etc/passwd", "theirs/environments/dev.yaml");
  Git(c.theirs, {"add", "--all"});
  Git(c.theirs, {"commit", "--quiet", "-m", "link"});
  Git(c.theirs, {"push", "--quiet", "origin", "HEAD:main"});
  Outcome refused = c.SyncMine();
  // The sync refuses with UNSAFE_MANAGED_FILE and names the path in its details. The link never
  // appears in mine, and mine's uncommitted edit to r1.yaml is still on disk.
  EXPECT_EQ(Code(refused), "UNSAFE_MANAGED_FILE");
  EXPECT_EQ(ErrorDetails(*refused.error)["path"], "environments/dev.yaml");
  EXPECT_FALSE(fs::Lstat(c.mine + "/environments/dev.yaml").ok());
  EXPECT_EQ(ReadFile(c.mine + "/requests/r1.yaml"), c.localText);
}

TEST(Sync, NewBranchEmptyRepositoryAndMissingRemote) {
  Repos r;
  std::string remote = r.Bare("remote.git");
  Service service(r.config);
  std::string dir = r.Workspace("ws");
  // A branch that does not yet exist on the bare remote is created by the first sync, which also
  // records refs/heads/feature/x as the upstream's merge ref.
  ASSERT_TRUE(service.Init(Bg(), {dir, remote, "feature/x", {}}).ok());
  Outcome first = service.Sync(Bg(), {dir, "", {}});
  ASSERT_TRUE(first.ok()) << first.error->message();
  EXPECT_TRUE(first.status.synced);
  EXPECT_EQ(Git(dir, {"config", "branch.feature/x.merge"}), "refs/heads/feature/x\n");
  EXPECT_EQ(Git(remote, {"rev-parse", "feature/x"}), Git(dir, {"rev-parse", "HEAD"}));

  std::string bare = r.Workspace("nocommit");
  // With everything ignored and r1.yaml removed, there is nothing the sync can commit in this
  // repository, which has no commits yet.
  r.folder.write("nocommit/.gitignore", "*\n");  // ignores itself and everything else
  (void)fs::Remove(r.at("nocommit/requests/r1.yaml"));
  (void)fs::Remove(r.at("nocommit/api-workspace.yaml"));
  r.folder.write("nocommit/api-workspace.yaml", testing::kWorkspaceYaml);
  Git(bare, {"init", "--quiet"});
  Git(bare, {"remote", "add", "origin", r.Bare("other.git")});
  // validateWorkspace is replaced with one that accepts anything, so this case reaches the
  // "nothing to save" result instead of a validation failure; a temporary Service is built from
  // this config.
  r.config.validateWorkspace = [](const std::string&) -> corvane::Status { return Ok(); };
  Outcome nothing = Service(r.config).Sync(Bg(), {bare, "", {}});
  ASSERT_TRUE(nothing.ok()) << nothing.error->message();
  EXPECT_EQ(nothing.status.reason, "저장할 요청이 없습니다.");
  // Having nothing to save is an ok outcome that carries a reason text and has synced false.
  EXPECT_FALSE(nothing.status.synced);

  std::string lonely = r.Workspace("lonely");
  Git(lonely, {"init", "--quiet"});
  // A repository without a remote gives NO_REMOTE, a plain folder gives NOT_REPOSITORY, and a
  // detached HEAD gives DETACHED_HEAD.
  EXPECT_EQ(Code(service.Sync(Bg(), {lonely, "", {}})), "NO_REMOTE");
  EXPECT_EQ(Code(service.Sync(Bg(), {r.Workspace("plain"), "", {}})), "NOT_REPOSITORY");
  Git(dir, {"checkout", "--quiet", "--detach"});
  EXPECT_EQ(Code(service.Sync(Bg(), {dir, "", {}})), "DETACHED_HEAD");
}

TEST(Sync, InvalidWorkspaceIsNeverPushed) {
  Conflict c;
  // The validator reads the working file, so a broken request is caught before anything is
  // committed or pushed.
  c.r.config.validateWorkspace = [&](const std::string& dir) -> corvane::Status {
    if (ReadFile(dir + "/requests/r1.yaml").find("broken") != std::string::npos) return Error("요청이 깨졌습니다");
    return Ok();
  };
  Service service(c.r.config);
  c.r.folder.write("mine/requests/r1.yaml", "broken");
  Outcome refused = service.Sync(Bg(), {c.mine, "", {}});
  ASSERT_EQ(Code(refused), "INVALID_WORKSPACE");
  EXPECT_EQ(refused.error->message(), "자료 검증에 실패해 Git 저장을 중단했습니다.");
  // The validator's message becomes the "cause" detail, and the broken file is left in place for
  // the user.
  EXPECT_EQ(ErrorDetails(*refused.error)["cause"], "요청이 깨졌습니다");
  EXPECT_EQ(ReadFile(c.mine + "/requests/r1.yaml"), "broken");
}

// A sync cut off at the push (the peer gone, or the time limit) keeps the merged files, and
// the next status and sync carry on from there.
TEST(Sync, InterruptedPushLeavesFilesAndResumes) {
  Conflict c(true);
  // Mine writes the same text theirs pushed, so the merge has no conflict and the run reaches the
  // push.
  c.r.folder.write("mine/requests/r1.yaml", testing::Request("https://remote.example/edit"));  // no conflict
  c.r.folder.write("mine/requests/r2.yaml", "id: r2\n");
  c.r.folder.write("fail-push", "");
  Outcome cut = c.SyncMine();
  // A failed push surfaces as GIT_COMMAND whose message is git's stderr. The merged commit stays
  // local: the tree is clean and ahead is greater than zero.
  ASSERT_EQ(Code(cut), "GIT_COMMAND");
  EXPECT_EQ(cut.error->message(), "fatal: the remote end hung up unexpectedly");
  Outcome after = c.service->GetStatus(Bg(), {c.mine});
  ASSERT_TRUE(after.ok());
  EXPECT_FALSE(after.status.dirty);
  EXPECT_GT(after.status.ahead, 0);
  EXPECT_EQ(ReadFile(c.mine + "/requests/r2.yaml"), "id: r2\n");

  (void)fs::Remove(c.r.at("fail-push"));
  c.r.folder.write("hang-push", "");
  Context ctx = Context::WithCancel(Context::Background());
  // The canceller thread polls every 10 ms until the wrapper has touched push-started and then
  // cancels, so the cancellation always lands during the hanging push and the sync reports
  // GIT_TIMEOUT.
  std::thread canceller([&] {
    while (!fs::Lstat(c.r.at("push-started")).ok()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ctx.Cancel();
  });
  Outcome timedOut = c.service->Sync(ctx, {c.mine, "", {}});
  canceller.join();
  EXPECT_EQ(Code(timedOut), "GIT_TIMEOUT");
  EXPECT_EQ(ReadFile(c.mine + "/requests/r2.yaml"), "id: r2\n");

  (void)fs::Remove(c.r.at("hang-push"));
  // With the wrapper no longer blocking, a plain sync pushes the waiting commit, leaving ahead at
  // zero and r2.yaml on the remote.
  Outcome resumed = c.SyncMine();
  ASSERT_TRUE(resumed.ok()) << resumed.error->message();
  EXPECT_TRUE(resumed.status.synced);
  EXPECT_EQ(resumed.status.ahead, 0);
  EXPECT_EQ(Git(c.remote, {"show", "main:requests/r2.yaml"}), "id: r2\n");
}

TEST(Sync, ResolveTheirsOfADeletedFileRemovesIt) {
  Conflict c;
  (void)fs::Remove(c.theirs + "/requests/r1.yaml");
  // Theirs deletes r1.yaml and pushes, so mine's edit of the same file meets a delete when merged.
  ASSERT_TRUE(c.service->Sync(Bg(), {c.theirs, "delete", {}}).ok());
  // mine changed r1 after theirs had changed it; theirs now deletes it on top.
  Outcome stopped = c.SyncMine();
  ASSERT_TRUE(stopped.ok()) << stopped.error->message();
  ASSERT_EQ(stopped.status.conflicts, std::vector<std::string>{"requests/r1.yaml"});
  // Choosing "theirs" for the deleted side removes the file from the working tree, and after the
  // next sync only api-workspace.yaml is left on the remote.
  Outcome resolved = c.service->Resolve(Bg(), {c.mine, "requests/r1.yaml", "theirs", ""});
  ASSERT_TRUE(resolved.ok()) << resolved.error->message();
  EXPECT_FALSE(fs::Lstat(c.mine + "/requests/r1.yaml").ok());
  ASSERT_TRUE(c.SyncMine().ok());
  EXPECT_EQ(Git(c.remote, {"ls-tree", "--name-only", "-r", "main"}), "api-workspace.yaml\n");
}

}  // namespace
}  // namespace corvane::gitsync
