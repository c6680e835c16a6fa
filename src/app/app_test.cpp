/*
 * Exercises App through Call, Snapshot and the AppTestPeer friend: the starting state and its
 * keys, errors from New, exact method matching, behavior after Close, lock-free reads during a
 * long action, recovery and history restore, folder checks, the unsaved-work guard, failed
 * recovery writes, cleanup of stale temporary files, and the job limits. Each test works in its
 * own TestFolder, so the private data folder starts empty.
 */
#include "app/app.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <future>
#include <set>
#include <thread>

#include "app/test_support.h"
#include "base/version.h"
#include "model/model.h"

namespace corvane::app {

namespace {

TEST(App, StartsWithANewDirtyDocumentAndAPrivateFolder) {
  testing::TestFolder tmp;
  auto app = NewApp(tmp.at("data/nested"));
  ASSERT_TRUE(app);
  struct stat st {};
  ASSERT_EQ(stat((tmp.at("data/nested")).c_str(), &st), 0);
  // Masked to the permission bits: the private folder must be 0700.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  Json state = Call(*app, "get_state");
  std::vector<std::string> keys;
  for (const auto& [key, value] : state.items()) keys.push_back(key);
  // Keys come out sorted; the full list pins the state object's shape, so adding a field must
  // update it.
  EXPECT_EQ(keys, (std::vector<std::string>{"canRedo", "canUndo", "directory", "dirty", "generation", "git", "history",
                                            "jobs", "mock", "recoveryError", "revision", "secretNames", "version",
                                            "workspace"}));
  EXPECT_EQ(state["workspace"]["name"], "나의 API 작업공간");
  EXPECT_EQ(state["dirty"], true);
  EXPECT_EQ(state["directory"], "");
  EXPECT_EQ(state["version"], kVersion);
  EXPECT_EQ(state["mock"], nullptr);
  EXPECT_EQ(state["git"]["repository"], false);
  EXPECT_EQ(state["git"]["changes"], Json::array());
  EXPECT_EQ(state["recoveryError"], "");
  // get_workspace shares get_state's handler and answers the same object.
  EXPECT_EQ(Call(*app, "get_workspace"), state);
  // Nothing has changed yet, so the generation is still 0.
  EXPECT_EQ(Call(*app, "state_revision"), (Json{{"generation", 0}}));
}

TEST(App, NewFailsWithTheFolderErrorWhenThePrivateFilesCannotBePlaced) {
  testing::TestFolder tmp;
  ASSERT_TRUE(fs::AtomicWrite(tmp.at("plain-file"), "x").ok());
  struct Case {
    std::string name;
    std::string root;
    std::string secretIndex;
    std::string wantError;  // a part of the error text
  } cases[] = {
      {"data folder is a regular file", tmp.at("plain-file"), "", "plain-file"},
      {"data folder below a regular file", tmp.at("plain-file/data"), "", "plain-file"},
      {"secret index below a regular file", tmp.at("data"), tmp.at("plain-file/index.json"),
       "상위 경로가 폴더가 아닙니다"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options options;
    options.root = c.root;
    options.secretIndex = c.secretIndex;
    // A memory backend keeps the tests away from the operating system's credential store.
    options.vaultBackend = std::make_shared<vault::MemoryBackend>();
    auto app = App::New(options);
    ASSERT_FALSE(app.ok());
    EXPECT_NE(app.error().message().find(c.wantError), std::string::npos) << app.error().message();
  }
  // Nothing was written beside or into the file.
  EXPECT_EQ(*fs::ReadLimited(tmp.at("plain-file"), 16), "x");
}

TEST(App, MethodNamesMatchExactly) {
  testing::TestFolder tmp;
  auto app = NewApp(tmp.at("data"));
  // A case difference alone makes the name unknown.
  EXPECT_EQ(CallError(*app, "Get_State"), "지원하지 않는 동작: Get_State");
  EXPECT_EQ(CallError(*app, "no_such_action"), "지원하지 않는 동작: no_such_action");
  // A parameter object of another type is treated as an empty one.
  auto r = app->Call(Context::Background(), "state_revision", Json::array());
  EXPECT_TRUE(r.ok());
}

TEST(App, AfterCloseOnlyReadingAnswers) {
  testing::TestFolder tmp;
  auto app = NewApp(tmp.at("data"));
  app->Close();
  // The second Close returns at once.
  app->Close();
  EXPECT_EQ(Call(*app, "get_state")["workspace"]["name"], "나의 API 작업공간");
  EXPECT_TRUE(Call(*app, "state_revision").contains("generation"));
  // Serialized actions are refused once closed.
  EXPECT_EQ(CallError(*app, "save_workspace", {{"directory", tmp.at("ws")}}), "앱이 종료 중입니다");
  // An unknown name also gets the closing error, because that check comes before the lookup.
  EXPECT_EQ(CallError(*app, "Get_State"), "앱이 종료 중입니다");
  // Close wrote the recovery file.
  EXPECT_TRUE(fs::Lstat(tmp.at("data/recovery.json")).ok());
}

TEST(App, ReadingStateNeverWaitsForALongAction) {
  testing::TestFolder tmp;
  auto app = NewApp(tmp.at("data"));
  AppTestPeer peer(*app);
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  // The slow action holds the action lock until released; entered signals that it is inside.
  peer.addSerialized("slow_action", [&](const Context&, const Json&) -> corvane::Result<Reply> {
    entered.set_value();
    released.wait();
    return Reply(true);
  });
  auto slow = std::async(std::launch::async, [&] { return app->Call(Context::Background(), "slow_action", {}); });
  entered.get_future().wait();

  auto readers = std::async(std::launch::async, [&] {
    for (int i = 0; i < 50; ++i) {
      if (!app->Call(Context::Background(), "get_state", {}).ok()) return false;
      if (!app->Call(Context::Background(), "state_revision", {}).ok()) return false;
    }
    return true;
  });
  // The readers finish while the slow action still holds the action lock; a reader that
  // waited for it would never finish, since the action is released only afterwards.
  ASSERT_EQ(readers.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(readers.get());
  // A zero wait times out, showing the slow action is still running.
  EXPECT_EQ(slow.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  release.set_value();
  EXPECT_TRUE(slow.get().ok());
}

TEST(App, RecoveryRestore) {
  struct Case {
    std::string name;
    bool writeFolder;  // a workspace folder exists at the recorded directory
    bool dirty;
    bool validDocument;
    std::string wantName;  // the workspace name the app starts with
    bool wantDirectory;    // Directory is set to the folder
    bool wantDirty;
    std::string wantNotice;
  } cases[] = {
      {"clean with folder", true, false, true, "폴더의 이름", true, false, ""},
      {"dirty with folder", true, true, true, "복구본 이름", false, true,
       "저장하지 않은 복구본입니다. 새 폴더에 저장하면 기존 파일을 보존할 수 있어요."},
      {"clean without folder", false, false, true, "복구본 이름", false, false, ""},
      {"invalid document", true, true, false, "나의 API 작업공간", false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestFolder tmp;
    std::string data = tmp.at("data");
    std::string folder = tmp.at("ws");
    ASSERT_TRUE(fs::MakeDirs(data).ok());
    Json doc = model::New("복구본 이름");
    if (c.writeFolder) WriteWorkspace(folder, doc["id"], "폴더의 이름");
    // A schema value of 2 makes Validate fail, so the recovery file is ignored.
    if (!c.validDocument) doc["schema"] = 2;
    Json recovery{{"workspace", doc}, {"directory", folder}, {"dirty", c.dirty}};
    ASSERT_TRUE(fs::AtomicWrite(fs::Join(data, "recovery.json"), EncodeJson(recovery)).ok());

    auto app = NewApp(data);
    Json state = app->Snapshot();
    EXPECT_EQ(state["workspace"]["name"], c.wantName);
    EXPECT_EQ(state["directory"], c.wantDirectory ? folder : "");
    EXPECT_EQ(state["dirty"], c.wantDirty);
    EXPECT_EQ(state["recoveryError"], c.wantNotice);
  }
}

TEST(App, DamagedOrOversizedRecoveryIsIgnored) {
  // Undecodable text, valid JSON that is not an object, and 35651585 spaces, one byte over
  // kRecoveryLimit.
  for (const std::string& content : {std::string("{not json"), std::string("[1,2]"), std::string(35651585, ' ')}) {
    testing::TestFolder tmp;
    ASSERT_TRUE(fs::MakeDirs(tmp.at("data")).ok());
    ASSERT_TRUE(fs::AtomicWrite(tmp.at("data/recovery.json"), content).ok());
    auto app = NewApp(tmp.at("data"));
    Json state = app->Snapshot();
    EXPECT_EQ(state["workspace"]["name"], "나의 API 작업공간");
    EXPECT_EQ(state["dirty"], true);
    // Ignoring a bad file leaves no notice.
    EXPECT_EQ(state["recoveryError"], "");
  }
}

TEST(App, FolderChecks) {
  testing::TestFolder tmp;
  std::string data = tmp.at("data");
  std::string served = tmp.at("served");
  ASSERT_TRUE(fs::MakeDirs(served + "/inside").ok());
  ASSERT_TRUE(fs::MakeDirs(tmp.at("elsewhere")).ok());
  // served is the server root, so folders outside it are refused.
  auto app = NewApp(data, served);
  AppTestPeer peer(*app);
  struct Case {
    std::string directory;
    std::string want;  // the resolved folder, or the error
  } cases[] = {
      {"", "작업 폴더를 선택하세요"},
      {"bad\npath", "파일 경로를 확인하세요"},
      {tmp.at("elsewhere"), "서버 작업 폴더 밖에 접근할 수 없습니다"},
      {served + "/inside", served + "/inside"},
      {served + "/inside/new/deeper", served + "/inside/new/deeper"},
      {served + "/../served/inside", served + "/inside"},
  };
  for (const Case& c : cases) {
    auto r = peer.checkedDir(c.directory);
    EXPECT_EQ(r.ok() ? *r : r.error().message(), c.want) << c.directory;
  }

  auto plain = NewApp(tmp.at("data2"));
  AppTestPeer plainPeer(*plain);
  // The private folder, a folder inside it, and a parent containing it are all refused.
  for (const std::string& d : {tmp.at("data2"), tmp.at("data2/ws"), tmp.path()}) {
    auto r = plainPeer.checkedDir(d);
    ASSERT_FALSE(r.ok()) << d;
    EXPECT_EQ(r.error().message(), "개인 설정·기록 폴더와 작업 폴더는 분리하세요") << d;
  }
  // With no server root, a folder apart from the private one is accepted.
  EXPECT_TRUE(plainPeer.checkedDir(tmp.at("elsewhere")).ok());
}

TEST(App, UnsavedWorkGuardWantsTheBooleanTrue) {
  testing::TestFolder tmp;
  auto app = NewApp(tmp.at("data"));
  AppTestPeer peer(*app);
  const std::string message = "저장하지 않은 변경이 있습니다. 먼저 저장하거나 discardChanges:true를 명시하세요";
  // A string "true" and the number 1 do not count as consent.
  EXPECT_EQ(peer.requireClean({{"discardChanges", "true"}}).error().message(), message);
  EXPECT_EQ(peer.requireClean({{"discardChanges", 1}}).error().message(), message);
  EXPECT_TRUE(peer.requireClean({{"discardChanges", true}}).ok());
  peer.setDirty(false);
  // A clean document needs no flag.
  EXPECT_TRUE(peer.requireClean(Json::object()).ok());
}

TEST(App, FailedRecoveryWriteIsShownAndNotClearedBySuccess) {
  testing::TestFolder tmp;
  auto app = NewApp(tmp.at("data"));
  AppTestPeer peer(*app);
  // A folder where the file should be makes the rename fail.
  ASSERT_TRUE(fs::MakeDirs(tmp.at("data/recovery.json/x")).ok());
  peer.persist();
  std::string notice = app->Snapshot()["recoveryError"];
  // The failed write leaves a notice in the state.
  EXPECT_NE(notice, "");
  ASSERT_TRUE(fs::RemoveAll(tmp.at("data/recovery.json")).ok());
  peer.persist();
  // The later successful write keeps the earlier notice.
  EXPECT_EQ(app->Snapshot()["recoveryError"], notice);
  EXPECT_TRUE(fs::Lstat(tmp.at("data/recovery.json")).ok());
  // No temporary files are left behind by either attempt.
  auto names = fs::ListDir(tmp.at("data"));
  ASSERT_TRUE(names.ok());
  for (const auto& name : *names) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

TEST(App, CopiesLeftByAKilledProgramAreRemovedUnlessRecent) {
  testing::TestFolder tmp;
  ASSERT_TRUE(fs::MakeDirs(tmp.at("data")).ok());
  // Hour-old temporary copies of the two files App writes; they count as left behind.
  const std::vector<std::string> old = {"recovery.json.a1.tmp", "history.json.b2.tmp"};
  // A recent temporary file may be another program's write in flight; other files are not ours.
  const std::vector<std::string> kept = {"recovery.json.c3.tmp", "notes.json.d4.tmp", "recovery.json.e5"};
  for (const auto& name : old) {
    ASSERT_TRUE(fs::AtomicWrite(tmp.at("data/" + name), "{}").ok());
    // Access and modification times both set an hour back.
    const struct timeval hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimes(tmp.at("data/" + name).c_str(), hourAgo), 0);
  }
  for (const auto& name : kept) ASSERT_TRUE(fs::AtomicWrite(tmp.at("data/" + name), "{}").ok());
  {
    auto app = NewApp(tmp.at("data"));
    // Cleanup has happened by the time the app has been made and closed.
    app->Close();
  }
  for (const auto& name : old) EXPECT_FALSE(fs::Lstat(tmp.at("data/" + name)).ok()) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::Lstat(tmp.at("data/" + name)).ok()) << name;
}

TEST(App, HistoryIsRestoredAndTrimmed) {
  testing::TestFolder tmp;
  ASSERT_TRUE(fs::MakeDirs(tmp.at("data")).ok());
  Json list = Json::array();
  // 25 entries, five more than the history keeps.
  for (int i = 0; i < 25; ++i) {
    list.push_back({{"id", "r" + std::to_string(i)}, {"requestId", "q"}, {"status", 200}, {"tests", Json::array()}});
  }
  ASSERT_TRUE(fs::AtomicWrite(tmp.at("data/history.json"), EncodeJson(list)).ok());
  auto app = NewApp(tmp.at("data"));
  Json history = app->Snapshot()["history"];
  // The first 20 entries, in file order, are kept.
  ASSERT_EQ(history.size(), 20u);
  EXPECT_EQ(history[0]["id"], "r0");
  EXPECT_EQ(history[19]["id"], "r19");
  // Fields missing from the file come back as zero or empty.
  EXPECT_EQ(history[0], (Json{{"id", "r0"},
                              {"requestId", "q"},
                              {"status", 200},
                              {"duration", 0},
                              {"startedAt", ""},
                              {"error", ""},
                              {"tests", Json::array()}}));
}

TEST(App, CloseWaitsForJobsButNotForever) {
  testing::TestFolder tmp;
  auto app = NewApp(tmp.at("data"));
  AppTestPeer peer(*app);

  // One job finishes as soon as it is cancelled; the other ignores cancellation.
  auto cooperative = std::make_shared<Job>();
  cooperative->id = "cooperative";
  auto stubborn = std::make_shared<Job>();
  stubborn->id = "stubborn";
  peer.addJob(cooperative);
  peer.addJob(stubborn);
  std::atomic<bool> finished{false};
  // Finishes only once Close cancels its context, then marks the job done.
  std::thread worker([&] {
    cooperative->ctx.Wait();
    finished = true;
    cooperative->done.Cancel();
  });

  auto closing = std::async(std::launch::async, [&] { app->Close(); });
  // Returning at all shows Close gave up on the stubborn job after its grace period.
  ASSERT_EQ(closing.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(finished);
  // The stubborn job was cancelled, yet its done signal never fired.
  EXPECT_TRUE(stubborn->ctx.done());
  EXPECT_FALSE(stubborn->done.done());
  worker.join();
  // Released here so nothing is left waiting after the test.
  stubborn->done.Cancel();
}

TEST(App, KeepsAtMost24JobsDroppingTheOldestFinished) {
  testing::TestFolder tmp;
  auto app = NewApp(tmp.at("data"));
  AppTestPeer peer(*app);
  // job0 runs and the rest are done; adding a 25th passes the limit of 24.
  for (int i = 0; i < 25; ++i) {
    auto job = std::make_shared<Job>();
    job->id = "job" + std::to_string(i);
    job->status = i == 0 ? "running" : "done";
    peer.addJob(job);
  }
  Json jobs = app->Snapshot()["jobs"];
  ASSERT_EQ(jobs.size(), 24u);
  std::set<std::string> ids;
  for (const Json& j : jobs) ids.insert(j["id"]);
  EXPECT_TRUE(ids.count("job0"));   // running jobs stay
  EXPECT_FALSE(ids.count("job1"));  // the oldest finished one went
  // Each job summary has seven fields.
  EXPECT_EQ(jobs[0].size(), 7u);
  // Each added job bumps the generation once.
  EXPECT_EQ(app->Snapshot()["generation"], 25);
}

}  // namespace
}  // namespace corvane::app
