/*
 * Tests Save end to end against real folders: the layout it writes, when it refuses a folder, how
 * it completes the .gitignore, which files it touches, and how it refuses, rolls back or recovers
 * when other programs, failing renames or a kill interfere. Most tests compare snapshot maps of
 * the whole folder taken before and after a save, so any stray write or leftover transaction
 * folder shows up as a difference. Failures are injected through the renameFile hook of a Files
 * handle, which the save calls for each staged file it moves into place and for each restoring
 * rename of a rollback. Kills run in a forked child, so the parent can inspect what a dead save
 * left behind.
 */
#include "workspace/save.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/fs.h"
#include "model/model.h"
#include "model/validation.h"
#include "testing/test_folder.h"
#include "workspace/files.h"
#include "workspace/files_internal.h"

namespace corvane::workspace {
namespace {

using corvane::testing::TestFolder;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

// Expected messages are compared verbatim with what Save returns; kTargetChanged and
// kRollbackIncomplete repeat the constants of save_io.cpp and transaction.cpp and must stay
// identical to them.
constexpr char kOpenFirst[] = "기존 작업공간을 먼저 열어주세요";
constexpr char kChooseNewFolder[] = "요청 파일이 없는 새 폴더를 선택하세요";
constexpr char kChangedOutside[] = "다른 프로그램이나 동기화가 파일을 변경했습니다. 다시 열거나 다른 폴더에 저장하세요";
constexpr char kTargetChanged[] = "다른 프로그램이 대상 파일을 변경했습니다";
constexpr char kChangedWhileApplying[] = "저장 적용 중 작업공간 파일이 변경됐습니다";
constexpr char kRollbackIncomplete[] = "저장과 원상 복구가 완료되지 않았습니다. 복구 백업을 보관했습니다: ";
constexpr char kFileTooLarge[] = "저장할 작업공간 파일은 각각 최대 2MiB입니다";
constexpr char kTotalTooLarge[] = "저장할 작업공간 파일 합계는 최대 32MiB입니다";
// What WithIgnoredLines makes of an empty .gitignore: each of the five lines is appended as
// "\n<line>\n", so a blank line separates every pair.
constexpr char kFullGitignore[] = "\n.env\n\n.env.*\n\n*.local.yaml\n\n.corvane-txn-*\n\n.DS_Store\n";

// A workspace with requests r1..rN.
Json workspaceWith(int requests) {
  Json doc = model::New("저장 테스트");
  doc["id"] = "ws";
  doc["requests"] = Json::array();
  // Requests are numbered from 1, so workspaceWith(5) yields the files requests/r1.yaml to
  // requests/r5.yaml that later tests address by number.
  for (int n = 1; n <= requests; ++n) {
    Json request = model::Request();
    request["id"] = "r" + std::to_string(n);
    request["name"] = "요청 " + std::to_string(n);
    request["order"] = n;
    doc["requests"].push_back(request);
  }
  return model::Copy(doc);
}

// Reads the whole file as bytes; a missing or unreadable file gives an empty string rather than an
// error.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Every entry of the folder and below, as relative path -> content ("<dir>" for folders).
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  // A stack of relative paths still to list, starting with "" for the root itself; the map keeps
  // the result sorted whatever order the traversal takes.
  std::vector<std::string> pending = {""};
  while (!pending.empty()) {
    const std::string rel = pending.back();
    pending.pop_back();
    Result<std::vector<std::string>> names = fs::ListDir(fs::Join(root, rel));
    // A folder that cannot be listed is skipped, so it shows up only as its "<dir>" entry.
    if (!names.ok()) continue;
    for (const std::string& name : *names) {
      const std::string child = rel.empty() ? name : rel + "/" + name;
      Result<fs::FileInfo> info = fs::Lstat(fs::Join(root, child));
      // Lstat does not follow links, so a symlink to a folder is recorded as a file and not
      // descended into.
      if (info.ok() && info->isDir) {
        entries[child] = "<dir>";
        pending.push_back(child);
      } else {
        entries[child] = readFile(fs::Join(root, child));
      }
    }
  }
  return entries;
}

// Only the top level is searched, by the prefix of the save's transaction folders; an unlistable
// folder yields none.
std::vector<std::string> transactionFolders(const std::string& root) {
  std::vector<std::string> found;
  Result<std::vector<std::string>> names = fs::ListDir(root);
  if (!names.ok()) return found;
  for (const std::string& name : *names) {
    if (name.rfind(".corvane-txn-", 0) == 0) found.push_back(fs::Join(root, name));
  }
  return found;
}

// Falls back to the path as given when it cannot be resolved, so a comparison against
// files.Directory then fails visibly.
std::string realPath(const std::string& path) {
  Result<std::string> real = fs::EvalSymlinks(path);
  return real.ok() ? *real : path;
}

// Saves a new workspace into the folder and opens it again, as the program does.
LoadedWorkspace savedAndLoaded(const TestFolder& dir, const Json& doc) {
  // A fresh handle with no directory or baseline, so the save treats the folder as a new
  // workspace.
  Files fresh;
  Status saved = Save(fresh, dir.path(), doc);
  // EXPECT rather than ASSERT because the helper returns a value; on failure an empty
  // LoadedWorkspace comes back and the calling test fails on its later checks.
  EXPECT_TRUE(saved.ok()) << saved.error().message();
  Result<LoadedWorkspace> loaded = Load(dir.path());
  EXPECT_TRUE(loaded.ok()) << loaded.error().message();
  return loaded.ok() ? *loaded : LoadedWorkspace{};
}

TEST(Save, ANewWorkspaceIsWrittenInTheLoadLayoutAndLoadsBackEqual) {
  TestFolder dir;
  // Two missing levels, so the save must create the folder and its parent.
  const std::string folder = dir.at("new/sub");  // created by the save
  const Json doc = workspaceWith(2);
  Files files;
  Status saved = Save(files, folder, doc);
  ASSERT_TRUE(saved.ok()) << saved.error().message();

  // The handle keeps the resolved path, which differs from the given one when the temporary folder
  // lies behind a symlink.
  EXPECT_EQ(files.Directory, realPath(folder));
  Result<FileMap> onDisk = scan(folder);
  ASSERT_TRUE(onDisk.ok());
  // The baseline is exactly what a fresh scan of the folder reads, so the next save compares
  // against the files as written.
  EXPECT_EQ(files.baseline, *onDisk);
  const std::map<std::string, std::string> entries = snapshot(folder);
  std::vector<std::string> paths;
  for (const auto& [path, content] : entries) paths.push_back(path);
  // The map orders the entries; "requests" is the folder itself, and nothing else, no transaction
  // folder either, may remain.
  EXPECT_EQ(paths, (std::vector<std::string>{".gitignore", "api-workspace.yaml", "requests", "requests/r1.yaml",
                                             "requests/r2.yaml"}));
  EXPECT_EQ(entries.at(".gitignore"), kFullGitignore);
  // Requests live only in their own files, not in the root file.
  EXPECT_THAT(entries.at("api-workspace.yaml"), Not(HasSubstr("requests")));

  Result<LoadedWorkspace> loaded = Load(folder);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message();
  EXPECT_TRUE(JsonEqual(loaded->document, doc)) << EncodeJson(loaded->document);
  // Load computes the same baseline as the save that wrote the folder.
  EXPECT_EQ(loaded->files.baseline, files.baseline);
}

TEST(Save, ANewWorkspaceGoesOnlyIntoAFolderWithoutWorkspaceFiles) {
  struct Case {
    std::map<std::string, std::string> files;
    std::string error;  // empty: the save succeeds
  };
  // An empty error means the save succeeds. Foreign files and a .gitignore are allowed; a root
  // workspace file means an existing workspace and gives kOpenFirst even when request files are
  // present too; request or environment files without a root file give kChooseNewFolder.
  const Case cases[] = {
      {{}, ""},
      {{{".gitignore", "node_modules\n.env\n"}}, ""},
      {{{"notes.txt", "x"}, {"requests/readme.md", "x"}}, ""},
      {{{"api-workspace.yaml", "schema: 1\n"}}, kOpenFirst},
      {{{"api-workspace.yaml", "schema: 1\n"}, {"requests/x.yaml", "id: x\n"}}, kOpenFirst},
      {{{"requests/x.yaml", "id: x\n"}}, kChooseNewFolder},
      {{{"environments/e.yaml", "id: e\n"}, {".gitignore", ""}}, kChooseNewFolder},
  };
  for (const Case& c : cases) {
    TestFolder dir;
    for (const auto& [path, content] : c.files) dir.write(path, content);
    const auto before = snapshot(dir.path());
    Files files;
    Status saved = Save(files, dir.path(), workspaceWith(1));
    if (c.error.empty()) {
      ASSERT_TRUE(saved.ok()) << saved.error().message();
      EXPECT_TRUE(Load(dir.path()).ok());
    } else {
      ASSERT_FALSE(saved.ok());
      EXPECT_EQ(saved.error().message(), c.error);
      // A refused save changes nothing on disk and leaves the fresh handle without directory or
      // baseline.
      EXPECT_EQ(snapshot(dir.path()), before);
      EXPECT_TRUE(files.Directory.empty() && files.baseline.empty());
    }
  }
  // A handle that owns another folder saves into an existing workspace no more than a new one.
  TestFolder first;
  TestFolder second;
  LoadedWorkspace loaded = savedAndLoaded(first, workspaceWith(1));
  savedAndLoaded(second, workspaceWith(1));
  Status saved = Save(loaded.files, second.path(), loaded.document);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().message(), kOpenFirst);
}

TEST(Save, TheGitignoreKeepsItsTextAndGainsOnlyMissingLines) {
  // Every required line is present as a whole line, in another order, after a CRLF line and with
  // no final newline, so the text stays byte for byte.
  const std::string complete = "# mine\r\n.DS_Store\n.env\n*.local.yaml\n.env.*\n.corvane-txn-*";
  // Second case: ".env.local" and "#.env" are not the line ".env", so all five lines are appended.
  // Third: the last line ".DS_Store" has no newline; the first appended "\n.env.*\n" ends it, and
  // the other two missing lines follow.
  const std::pair<std::string, std::string> cases[] = {
      {complete, complete},
      {"node_modules\n.env.local\n#.env\n", "node_modules\n.env.local\n#.env\n" + std::string(kFullGitignore)},
      {".env\n.DS_Store", ".env\n.DS_Store\n.env.*\n\n*.local.yaml\n\n.corvane-txn-*\n"},
  };
  for (const auto& [before, after] : cases) {
    TestFolder dir;
    dir.write(".gitignore", before);
    Files files;
    ASSERT_TRUE(Save(files, dir.path(), workspaceWith(1)).ok());
    EXPECT_EQ(readFile(dir.at(".gitignore")), after);
  }
}

TEST(Save, OnlyChangedFilesAreTouched) {
  TestFolder dir;
  LoadedWorkspace loaded = savedAndLoaded(dir, workspaceWith(3));
  // Inode number of a file, 0 when it is missing; a file replaced by a rename gets a new inode, so
  // an equal number shows the file was not rewritten.
  const auto identity = [&](const std::string& path) {
    Result<fs::FileInfo> info = fs::Lstat(dir.at(path));
    return info.ok() ? info->inode : 0;
  };
  const auto contentBefore = snapshot(dir.path());
  const ino_t workspaceFile = identity("api-workspace.yaml");
  const ino_t r1 = identity("requests/r1.yaml");

  // No change: nothing is written, and no transaction folder stays behind.
  ASSERT_TRUE(Save(loaded.files, dir.path(), loaded.document).ok());
  EXPECT_EQ(snapshot(dir.path()), contentBefore);
  EXPECT_EQ(identity("api-workspace.yaml"), workspaceFile);
  EXPECT_EQ(identity("requests/r1.yaml"), r1);

  // One request edited, one removed, one added: exactly those files change.
  Json doc = loaded.document;
  // Index 1 is r2; after that, erase(2) drops r3, and r9 is a new request with default fields.
  doc["requests"][1]["name"] = "바뀐 이름";
  doc["requests"].erase(2);
  Json added = model::Request();
  added["id"] = "r9";
  doc["requests"].push_back(added);
  ASSERT_TRUE(Save(loaded.files, dir.path(), doc).ok());
  const auto after = snapshot(dir.path());
  EXPECT_EQ(after.count("requests/r3.yaml"), 0u);
  EXPECT_EQ(after.count("requests/r9.yaml"), 1u);
  EXPECT_NE(after.at("requests/r2.yaml"), contentBefore.at("requests/r2.yaml"));
  // Untouched files keep their inodes even while other files of the same save are replaced.
  EXPECT_EQ(identity("api-workspace.yaml"), workspaceFile);
  EXPECT_EQ(identity("requests/r1.yaml"), r1);
  EXPECT_THAT(transactionFolders(dir.path()), IsEmpty());

  Result<LoadedWorkspace> reloaded = Load(dir.path());
  ASSERT_TRUE(reloaded.ok()) << reloaded.error().message();
  EXPECT_TRUE(JsonEqual(reloaded->document, doc));
  // The save updated the handle's baseline to what a fresh load reads.
  EXPECT_EQ(reloaded->files.baseline, loaded.files.baseline);
}

TEST(Save, ChangesByOtherProgramsAfterOpeningAreNotOverwritten) {
  const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    // Replaces the first match of from in a copy of the text; each edit below relies on the match
    // existing.
    return text.replace(text.find(from), from.size(), to);
  };
  // Four edits after the open: a changed request, a new request file the baseline lacks, a deleted
  // request, and a rewritten .gitignore, which the baseline covers too.
  const std::function<void(const TestFolder&)> edits[] = {
      [&](const TestFolder& dir) {
        dir.write("requests/r1.yaml", replaced(readFile(dir.at("requests/r1.yaml")), "요청 1", "외부"));
      },
      [&](const TestFolder& dir) {
        dir.write("requests/r7.yaml", replaced(readFile(dir.at("requests/r1.yaml")), "id: r1", "id: r7"));
      },
      [](const TestFolder& dir) { ASSERT_TRUE(fs::Remove(dir.at("requests/r2.yaml")).ok()); },
      [](const TestFolder& dir) { dir.write(".gitignore", "*\n"); },
  };
  for (const auto& edit : edits) {
    TestFolder dir;
    LoadedWorkspace loaded = savedAndLoaded(dir, workspaceWith(2));
    edit(dir);
    const auto edited = snapshot(dir.path());
    Json doc = loaded.document;
    doc["name"] = "저장 시도";
    Status saved = Save(loaded.files, dir.path(), doc);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().message(), kChangedOutside);
    // The refusal writes nothing, so the other program's edit survives.
    EXPECT_EQ(snapshot(dir.path()), edited);

    // After opening the folder again the save goes through.
    Result<LoadedWorkspace> reopened = Load(dir.path());
    ASSERT_TRUE(reopened.ok()) << reopened.error().message();
    Json again = reopened->document;
    again["name"] = "저장 시도";
    Status retried = Save(reopened->files, dir.path(), again);
    EXPECT_TRUE(retried.ok()) << retried.error().message();
  }
}

// Five requests renamed at once: five renames in path order, r1 to r5, through a hook that
// can interfere with the save the way a failing disk or another program would.
struct InterruptedCase {
  // Shown through SCOPED_TRACE to tell failing cases apart.
  std::string name;
  // Called for the n-th rename (counted from 1); returns the rename's result.
  std::function<Status(int n, const std::string& from, const std::string& to, const TestFolder&)> rename;
  // The error, with "<backup>" standing for the kept backup folder.
  std::string error;
  // Whether exactly one transaction folder must remain after the failed save.
  bool keepsTransaction;
  // The final content of each request file: 'o' old, 'n' new, 'x' written by "another program".
  std::string contents;
};

// The real move, used by the hooks for the renames they let through.
Status realRename(const std::string& from, const std::string& to) { return fs::Rename(from, to); }

// Returned by a hook in place of renaming, so that rename fails with this message.
const Error kRefused("rename refused");
// Content another program writes mid-save; it matches none of the digests the save recorded.
const char kExternal[] = "id: x\nname: 외부 프로그램\n";

TEST(Save, AnInterruptedSaveRollsBackWhatItApplied) {
  // The message of a failed rollback: the prefix, the kept backup folder, the cause, then one line
  // per file that could not be put back.
  const std::string refusedRollback = std::string(kRollbackIncomplete) + "<backup>: rename refused\n";
  // Traced outcomes: a refused third rename rolls back r1 and r2 and returns the cause alone; with
  // restoring renames refused too, the rollback walks backwards, fails r2 then r1, keeps the
  // folder and leaves both with new content; r4 rewritten after the first rename is caught by the
  // check before its own rename, so r1 to r3 are put back and r4 keeps the foreign text.
  const InterruptedCase cases[] = {
      {"the third rename fails",
       [](int n, const std::string& from, const std::string& to, const TestFolder&) -> Status {
         return n == 3 ? Status(kRefused) : realRename(from, to);
       },
       "rename refused", false, "ooooo"},
      {"the restoring renames fail too",
       [](int n, const std::string& from, const std::string& to, const TestFolder&) -> Status {
         // Restoring renames move copies out of the transaction's restore folder, which is how
         // this hook tells them from applying renames.
         if (n == 3 || from.find("/restore/") != std::string::npos) return kRefused;
         return realRename(from, to);
       },
       refusedRollback + "requests/r2.yaml 복구: rename refused\nrequests/r1.yaml 복구: rename refused", true, "nnooo"},
      {"a later target changes while applying",
       [](int n, const std::string& from, const std::string& to, const TestFolder& dir) -> Status {
         Status renamed = realRename(from, to);
         // Written after r1 is in place and before r4 is checked.
         if (n == 1) dir.write("requests/r4.yaml", kExternal);
         return renamed;
       },
       kTargetChanged, false, "oooxo"},
      {"an applied target changes before the rollback",
       [](int n, const std::string& from, const std::string& to, const TestFolder& dir) -> Status {
         if (n < 2) return realRename(from, to);
         dir.write("requests/r1.yaml", kExternal);
         return kRefused;
       },
       refusedRollback + "requests/r1.yaml 복구 전 외부 변경 감지: " + kTargetChanged, true, "xoooo"},
      {"a file appears while applying",
       [](int n, const std::string& from, const std::string& to, const TestFolder& dir) -> Status {
         Status renamed = realRename(from, to);
         // After the last rename, so every target was checked and replaced before the new file
         // appears; the save then reports kChangedWhileApplying and puts all five back.
         if (n == 5) dir.write("requests/r6.yaml", kExternal);
         return renamed;
       },
       kChangedWhileApplying, false, "ooooo"},
  };
  for (const InterruptedCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder dir;
    LoadedWorkspace loaded = savedAndLoaded(dir, workspaceWith(5));
    Json doc = loaded.document;
    // Every request changes, so there are five changes in path order and five renames, r1 to r5.
    for (Json& request : doc["requests"]) request["name"] = "새 이름 " + request["id"].get<std::string>();
    const auto before = snapshot(dir.path());
    // A separate save of the same document into an empty folder gives the exact bytes each request
    // file should end up with.
    Files probe;  // the new content, written into a scratch folder
    TestFolder scratch;
    ASSERT_TRUE(Save(probe, scratch.path(), doc).ok());
    const auto desired = snapshot(scratch.path());

    // A copy to check that the failed save leaves the handle's directory and baseline as they
    // were.
    const Files baselineBefore = loaded.files;
    int renames = 0;
    // The counter also advances for the restoring renames of a rollback.
    loaded.files.renameFile = [&](const std::string& from, const std::string& to) {
      return c.rename(++renames, from, to, dir);
    };
    Status saved = Save(loaded.files, dir.path(), doc);
    ASSERT_FALSE(saved.ok());

    const std::vector<std::string> kept = transactionFolders(dir.path());
    std::string error = c.error;
    if (c.keepsTransaction) {
      ASSERT_THAT(kept, SizeIs(1));
      // "<backup>" has 8 characters; it becomes the backup subfolder of the kept transaction
      // folder.
      error.replace(error.find("<backup>"), 8, fs::Join(kept[0], "backup"));
    } else {
      EXPECT_THAT(kept, IsEmpty());
    }
    EXPECT_EQ(saved.error().message(), error);
    EXPECT_EQ(loaded.files.Directory, baselineBefore.Directory);
    EXPECT_EQ(loaded.files.baseline, baselineBefore.baseline);

    for (int n = 1; n <= 5; ++n) {
      const std::string path = "requests/r" + std::to_string(n) + ".yaml";
      const char state = c.contents[n - 1];
      // 'o' maps to the snapshot before, 'n' to the scratch save, anything else to kExternal.
      const std::string want = state == 'o' ? before.at(path) : state == 'n' ? desired.at(path) : kExternal;
      EXPECT_EQ(readFile(dir.at(path)), want) << path;
    }
    if (c.keepsTransaction) {
      // The kept backups hold the old content of what could not be restored.
      EXPECT_EQ(readFile(fs::Join(kept[0], "backup/requests/r1.yaml")), before.at("requests/r1.yaml"));
    }
  }
}

TEST(Save, TheManifestRecordsEveryChange) {
  TestFolder dir;
  LoadedWorkspace loaded = savedAndLoaded(dir, workspaceWith(2));
  const auto before = snapshot(dir.path());
  Json doc = loaded.document;
  doc["requests"][0]["name"] = "바뀜";
  doc["requests"].erase(1);
  Json added = model::Request();
  added["id"] = "r3";
  doc["requests"].push_back(added);

  std::string manifest;
  loaded.files.renameFile = [&](const std::string& from, const std::string& to) -> Status {
    // Read while the transaction is in progress; the folder is gone afterwards.
    manifest = readFile(fs::Join(fs::Dir(fs::Dir(fs::Dir(from))), "manifest.json"));
    return fs::Rename(from, to);
  };
  ASSERT_TRUE(Save(loaded.files, dir.path(), doc).ok());
  const auto after = snapshot(dir.path());

  // Pins the form: two-space indentation with "changes" as the first key.
  EXPECT_EQ(manifest.rfind("{\n  \"changes\": [\n    {\n", 0), 0u) << manifest;
  Result<Json> record = DecodeJson(manifest);
  ASSERT_TRUE(record.ok()) << manifest;
  // Changes are in path order; a removed file has "removed" instead of a desired digest, and a new
  // file has an empty original digest.
  const Json expected = {{"schema", 1},
                         {"directory", realPath(dir.path())},
                         {"changes",
                          {{{"path", "requests/r1.yaml"},
                            {"existed", true},
                            {"originalDigest", digest(before.at("requests/r1.yaml"))},
                            {"desiredDigest", digest(after.at("requests/r1.yaml"))}},
                           {{"path", "requests/r2.yaml"},
                            {"existed", true},
                            {"originalDigest", digest(before.at("requests/r2.yaml"))},
                            {"removed", true}},
                           {{"path", "requests/r3.yaml"},
                            {"existed", false},
                            {"originalDigest", ""},
                            {"desiredDigest", digest(after.at("requests/r3.yaml"))}}}}};
  EXPECT_TRUE(JsonEqual(*record, expected)) << manifest;
}

TEST(Save, SizeLimitsAreCheckedBeforeAnythingIsWritten) {
  // A request of 2 MiB and more in an unknown key; a total over 32 MiB made of a large
  // .gitignore and requests of nearly 1 MiB each, while the document itself stays in bounds.
  const Json small = workspaceWith(1);
  Json oneLarge = workspaceWith(1);
  // A single field of 2 MiB makes that request's file exceed 2 MiB by its YAML keys alone.
  oneLarge["requests"][0]["notes"] = std::string(2u * 1024 * 1024, 'x');
  Json manyLarge = workspaceWith(34);
  // 34 × 950000 = 32300000 bytes, below 32 MiB (33554432) on its own, and each file stays under 2
  // MiB.
  for (Json& request : manyLarge["requests"]) request["description"] = std::string(950000, 'x');
  const std::string fullGitignore = std::string(kFullGitignore);
  // Exactly 2 MiB and already holding every line, so it stays unchanged at the file limit and adds
  // 2097152 bytes, bringing the total to about 34.4 million, over 32 MiB.
  const std::string largeGitignore = std::string(2u * 1024 * 1024 - fullGitignore.size(), '#') + fullGitignore;
  // No required line, so completing it appends the bytes of kFullGitignore and the per-file check
  // fails first.
  const std::string gitignoreAtLimit(2u * 1024 * 1024, '#');  // grows past it when completed

  struct Case {
    const Json* doc;
    std::string gitignore;
    std::string error;
  };
  const Case cases[] = {
      {&oneLarge, "", kFileTooLarge},
      {&manyLarge, largeGitignore, kTotalTooLarge},
      {&small, gitignoreAtLimit, kFileTooLarge},
  };
  for (const Case& c : cases) {
    TestFolder dir;
    if (!c.gitignore.empty()) dir.write(".gitignore", c.gitignore);
    const auto before = snapshot(dir.path());
    Files files;
    Status saved = Save(files, dir.path(), *c.doc);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().message(), c.error);
    // Limits are checked before any folder or transaction folder is made, so the snapshot is
    // unchanged.
    EXPECT_EQ(snapshot(dir.path()), before);
  }
}

// A save of five renamed requests, run in a child process that is killed right before its
// n-th rename, as a crash or a kill -9 would stop it: the first n-1 files hold the new content.
void killedSave(const TestFolder& dir, LoadedWorkspace loaded, int killedAtRename) {
  Json doc = loaded.document;
  for (Json& request : doc["requests"]) request["name"] = "새 이름 " + request["id"].get<std::string>();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, skipping the test framework's exit handlers; if Save ever
  // returned without the kill, the parent's signal check fails.
  if (child == 0) {
    int renames = 0;
    loaded.files.renameFile = [&](const std::string& from, const std::string& to) {
      // The kill comes before the n-th move, so the first n-1 files were replaced and the
      // transaction folder, never cleaned by a destructor, stays.
      if (++renames == killedAtRename) ::raise(SIGKILL);
      return fs::Rename(from, to);
    };
    (void)Save(loaded.files, dir.path(), doc);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  // Exactly one leftover folder is the precondition for every case of the next test.
  ASSERT_THAT(transactionFolders(dir.path()), SizeIs(1));
}

TEST(Save, TheNextOpenOrSaveRollsBackAndRemovesTheFolderOfAKilledSave) {
  enum class Next { kOpen, kSave };
  struct Case {
    std::string name;
    int killedAtRename;
    // What happens to the workspace after the kill and before the next open or save.
    std::function<void(const TestFolder&)> meanwhile;
    Next next;
    // The request files afterwards: 'o' old, 'x' written by another program.
    std::string contents;
    bool keepsTransaction;
  };
  // Killed at 1, nothing was applied and every target still matches its original digest; killed at
  // 3, r1 and r2 hold new content and are put back; in the save case the old handle and document
  // must succeed with all files old, so the leftover is recovered before the baseline comparison;
  // an r1 rewritten after the kill holds neither digest, so it is left and the folder kept.
  const Case cases[] = {
      {"killed before applying anything", 1, nullptr, Next::kOpen, "ooooo", false},
      {"killed halfway, then opened", 3, nullptr, Next::kOpen, "ooooo", false},
      {"killed halfway, then saved by the handle that opened it before", 3, nullptr, Next::kSave, "ooooo", false},
      {"an applied file changed by another program afterwards", 3,
       [](const TestFolder& dir) { dir.write("requests/r1.yaml", kExternal); }, Next::kOpen, "xoooo", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder dir;
    LoadedWorkspace loaded = savedAndLoaded(dir, workspaceWith(5));
    const auto before = snapshot(dir.path());
    killedSave(dir, loaded, c.killedAtRename);
    if (c.meanwhile) c.meanwhile(dir);
    const std::vector<std::string> leftover = transactionFolders(dir.path());

    if (c.next == Next::kOpen) {
      // (The other program's file does not load; the folder is put right before reading.)
      Result<LoadedWorkspace> reopened = Load(dir.path());
      // With the foreign r1 the load may fail, so the document is compared only when the folder
      // was settled.
      if (!c.keepsTransaction) {
        ASSERT_TRUE(reopened.ok()) << reopened.error().message();
        EXPECT_TRUE(JsonEqual(reopened->document, loaded.document));
      }
    } else {
      Status saved = Save(loaded.files, dir.path(), loaded.document);
      EXPECT_TRUE(saved.ok()) << saved.error().message();
    }

    for (int n = 1; n <= 5; ++n) {
      const std::string path = "requests/r" + std::to_string(n) + ".yaml";
      EXPECT_EQ(readFile(dir.at(path)), c.contents[n - 1] == 'o' ? before.at(path) : kExternal) << path;
    }
    if (c.keepsTransaction) {
      // The only copy of r1's old content stays for the user.
      EXPECT_EQ(transactionFolders(dir.path()), leftover);
      EXPECT_EQ(readFile(fs::Join(leftover[0], "backup/requests/r1.yaml")), before.at("requests/r1.yaml"));
    } else {
      // Equal to the snapshot before the kill: the files are old and the transaction folder is
      // gone.
      EXPECT_EQ(snapshot(dir.path()), before);
    }
  }
}

TEST(Save, TheFolderOfALiveSaveIsLeftAlone) {
  TestFolder dir;
  LoadedWorkspace loaded = savedAndLoaded(dir, workspaceWith(2));
  Json doc = loaded.document;
  doc["requests"][0]["name"] = "바뀜";

  // The save stops at its first rename until the main thread has opened the folder.
  std::mutex mutex;
  std::condition_variable changed;
  bool applying = false, opened = false;
  loaded.files.renameFile = [&](const std::string& from, const std::string& to) {
    std::unique_lock<std::mutex> lock(mutex);
    applying = true;
    changed.notify_all();
    changed.wait(lock, [&] { return opened; });
    return fs::Rename(from, to);
  };
  Status saved;
  std::thread saving([&] { saved = Save(loaded.files, dir.path(), doc); });
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return applying; });
  }
  // The save is paused mid-apply, so its folder exists and holds a manifest that recovery would
  // act on.
  const std::vector<std::string> live = transactionFolders(dir.path());
  ASSERT_THAT(live, SizeIs(1));
  const auto during = snapshot(live[0]);
  Result<LoadedWorkspace> reopened = Load(dir.path());
  EXPECT_TRUE(reopened.ok()) << reopened.error().message();
  // The test expects Load to leave the live transaction folder exactly as it was;
  // RecoverLeftoverTransactions acts only while it holds an exclusive lock on the folder.
  EXPECT_EQ(snapshot(live[0]), during);
  {
    std::lock_guard<std::mutex> lock(mutex);
    opened = true;
    changed.notify_all();
  }
  saving.join();
  EXPECT_TRUE(saved.ok()) << saved.error().message();
  // Once the save finishes, its transaction folder is removed.
  EXPECT_THAT(transactionFolders(dir.path()), IsEmpty());
}

TEST(Save, AnInvalidDocumentWritesNothing) {
  TestFolder dir;
  Json doc = workspaceWith(1);
  // A copy of the first request gives two requests with the same id.
  doc["requests"].push_back(doc["requests"][0]);  // a duplicate id
  const Status expected = model::Validate(doc);
  ASSERT_FALSE(expected.ok());
  Files files;
  Status saved = Save(files, dir.at("never"), doc);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().message(), expected.error().message());
  // Validation precedes any write, so the missing folder is not even created.
  EXPECT_FALSE(fs::Lstat(dir.at("never")).ok());
}

}  // namespace
}  // namespace corvane::workspace
