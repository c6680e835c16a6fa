/*
 * Drives Frontend against ScriptedPage, a Shell that spots the page scripts the Frontend evaluates
 * and answers them from its own threads through Frontend::Call, so the quit protocol runs end to
 * end against a real app core in a test folder. Each test builds a Fixture, sets the core's dirty
 * flag through AppTestPeer and the page's scripted answers, then starts quits through BeforeClose
 * or __zint_prepare_maintenance and checks question counts, quit counts and test-mode status.
 * Answer threads are joined before and after the Frontend is destroyed, so none calls a destroyed
 * Frontend.
 */
#include "desktop/frontend.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "app/test_support.h"
#include "base/fs.h"
#include "testing/test_folder.h"

namespace corvane::desktop {
namespace {

using namespace std::chrono_literals;
using corvane::testing::TestFolder;

// A page and a window toolkit in one: scripts the shell evaluates are recognised by what they
// call and answered the way the page's registered functions would, through Frontend::Call.
class ScriptedPage : public Shell {
 public:
  // Set by Fixture right after the Frontend is built; answer threads call through it, so it must
  // be set before any script is evaluated.
  Frontend* frontend = nullptr;
  std::string flushError;         // what __apiFlush fails with; "" succeeds
  std::string choice = "cancel";  // what the user picks in __apiChooseClose
  std::string folder;             // what the folder dialog answers
  std::string savePath;           // what the save dialog answers
  // Atomic because EvalScript and Quit may be reached from the Frontend's threads while the test
  // thread reads the counts.
  std::atomic<int> questions{0};
  std::atomic<int> quits{0};

  // A script is matched only by the page function name it contains; any other script is ignored. A
  // flush answer carries an error field only when flushError is non-empty.
  void EvalScript(const std::string& script) override {
    const std::string id = idIn(script);
    if (script.find("__flush_ack") != std::string::npos) {
      Json params{{"id", id}};
      if (!flushError.empty()) params["error"] = flushError;
      answerLater("__flush_ack", params);
    } else if (script.find("__apiChooseClose") != std::string::npos) {
      ++questions;
      answerLater("__quit_choice", Json{{"id", id}, {"choice", choice}});
    }
  }
  void Show() override {}
  void Quit() override { ++quits; }
  Status SetClipboard(const std::string&) override { return {}; }
  Result<std::string> PickFolder(const std::string&) override { return folder; }
  Result<std::string> PickFile(const std::string&, const std::string&, const std::string&) override {
    return std::string();
  }
  Result<std::string> PickSave(const std::string&, const std::string&) override { return savePath; }
  void Warn(const std::string&) override {}

  // Joins here too, so a ScriptedPage used outside Fixture still waits for its threads.
  ~ScriptedPage() override { JoinAnswers(); }
  // Waits for the answers in flight; before the frontend they call goes away.
  void JoinAnswers() {
    // The list is swapped out under the lock and joined outside it: an answer thread's Call can
    // evaluate another script, and answerLater would then block on mu_ while this thread waits for
    // it to end.
    std::vector<std::thread> answers;
    {
      std::lock_guard lock(mu_);
      answers.swap(answers_);
    }
    // Threads queued after the swap stay in answers_ for the next call, which is why Fixture joins
    // twice.
    for (std::thread& t : answers) t.join();
  }

 private:
  static std::string idIn(const std::string& script) {
    // 12 is the length of the prefix const id = " so the id is the text from there up to the next
    // quote.
    size_t at = script.find("const id = \"") + 12;
    return script.substr(at, script.find('"', at) - at);
  }
  // The page answers asynchronously, as the real one does.
  void answerLater(std::string method, Json params) {
    std::lock_guard lock(mu_);
    // Only this, method and params enter the thread, so the page and its frontend must outlive
    // every thread started here.
    answers_.emplace_back([this, method, params] {
      // The delay makes the answer arrive after EvalScript has returned, so the Frontend's waiting
      // side is exercised.
      std::this_thread::sleep_for(20ms);
      (void)frontend->Call(Context::Background(), method, params);
    });
  }
  std::mutex mu_;
  std::vector<std::thread> answers_;
};

// Members are built in declaration order, folder, app, then page, and the Frontend last in the
// constructor body, since it needs both app and page.
struct Fixture {
  TestFolder dir;
  std::unique_ptr<app::App> app = app::NewApp(dir.at("data"));
  ScriptedPage page;
  std::unique_ptr<Frontend> frontend;
  explicit Fixture(bool testMode = false) {
    frontend = std::make_unique<Frontend>(*app, page, "/usr/bin/corvane", testMode);
    page.frontend = frontend.get();
  }
  // Joins pending answers, destroys the Frontend, then joins whatever was queued while the first
  // join ran.
  ~Fixture() {
    page.JoinAnswers();
    frontend.reset();
    page.JoinAnswers();
  }
  // Reports the accepted field of the maintenance quit request; a failed call counts as refused
  // and also fails the test.
  bool maintenance() {
    Result<Json> answer = frontend->Call(Context::Background(), "__zint_prepare_maintenance", Json::object());
    EXPECT_TRUE(answer.ok());
    return answer.ok() && (*answer)["accepted"] == true;
  }
};

TEST(FrontendTest, ACleanWorkspaceQuitsAfterTheFlushWithoutAQuestion) {
  Fixture f;
  app::AppTestPeer(*f.app).setDirty(false);
  EXPECT_TRUE(f.frontend->BeforeClose());
  EXPECT_TRUE(f.maintenance());  // joins the attempt the close started
  EXPECT_EQ(f.page.questions, 0);
  EXPECT_FALSE(f.frontend->BeforeClose());  // approved: the close goes through
  // Quit arrives asynchronously: this polls up to 100 times at 20 ms, about two seconds.
  for (int i = 0; i < 100 && f.page.quits == 0; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(f.page.quits, 1);
}

// Test mode with a dirty workspace and the default cancel choice: each attempt is expected to ask
// once and be refused, leaving two attempts and nothing pending.
TEST(FrontendTest, CancellingKeepsTheWindowAndALaterCloseAsksAgain) {
  Fixture f(true);
  app::AppTestPeer(*f.app).setDirty(true);
  EXPECT_FALSE(f.maintenance());
  EXPECT_FALSE(f.maintenance());
  EXPECT_EQ(f.page.questions, 2);
  Json status = *f.frontend->Call(Context::Background(), "__zint_test_quit_status", Json::object());
  EXPECT_EQ(EncodeJson(status), R"({"approved":false,"attempts":2,"pending":false,"warnings":[]})");
  EXPECT_TRUE(f.frontend->BeforeClose());
  EXPECT_FALSE(f.maintenance());  // joins the close's attempt
  EXPECT_EQ(f.page.questions, 3);
}

TEST(FrontendTest, AFailedFlushRefusesWithItsReasonAndAsksNothing) {
  Fixture f(true);
  // The flush error text is expected after a blank line below the fixed refusal warning, and no
  // question is asked.
  f.page.flushError = "요청 저장 실패";
  EXPECT_FALSE(f.maintenance());
  EXPECT_EQ(f.page.questions, 0);
  Json status = *f.frontend->Call(Context::Background(), "__zint_test_quit_status", Json::object());
  EXPECT_EQ(status["warnings"][0],
            "입력을 반영하지 못해 종료를 취소했어요. 작업은 열린 상태로 유지됩니다.\n\n요청 저장 실패");
}

TEST(FrontendTest, SavingOnQuitAsksForAFolderAndACancelledDialogKeepsTheWindow) {
  Fixture f;
  app::AppTestPeer(*f.app).setDirty(true);
  f.page.choice = "save";
  // An empty folder is what PickFolder returns for a cancelled dialog, so this save attempt is
  // expected to be refused.
  f.page.folder = "";
  EXPECT_FALSE(f.maintenance());
  f.page.folder = f.dir.at("saved");
  EXPECT_TRUE(f.maintenance());
  EXPECT_TRUE(fs::Stat(f.dir.at("saved/api-workspace.yaml")).ok());
}

TEST(FrontendTest, ShellMethodsAndTestModeGate) {
  Fixture f;
  Result<Json> status = f.frontend->Call(Context::Background(), "__zint_status", Json::object());
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->size(), 9u);
  EXPECT_EQ((*status)["platform"], "linux");
  EXPECT_EQ((*status)["executable"], "/usr/bin/corvane");
  // Without test mode the test-only method is expected to be refused as unsupported.
  Result<Json> eval = f.frontend->Call(Context::Background(), "__zint_test_eval", Json{{"expression", "1"}});
  ASSERT_FALSE(eval.ok());
  EXPECT_EQ(eval.error().message(), "지원하지 않는 작업입니다");
  // A choice outside the accepted values is rejected.
  Result<Json> choice = f.frontend->Call(Context::Background(), "__quit_choice", Json{{"id", "x"}, {"choice", "no"}});
  ASSERT_FALSE(choice.ok());
  EXPECT_EQ(choice.error().message(), "종료 선택을 확인하세요");

  // write_export: cancelled writes nothing; over 40 MiB is refused; a chosen path gets 0600.
  EXPECT_TRUE(
      f.frontend->Call(Context::Background(), "write_export", Json{{"name", "a.json"}, {"content", "{}"}})->is_null());
  // Before this line savePath was empty, the cancelled case, and the call answered null.
  f.page.savePath = f.dir.at("out.json");
  // 41943041 bytes is 40 MiB (41943040) plus one, the smallest size expected to be refused, with
  // no file written.
  Result<Json> large = f.frontend->Call(Context::Background(), "write_export",
                                        Json{{"name", "a.json"}, {"content", std::string(41943041, 'x')}});
  ASSERT_FALSE(large.ok());
  EXPECT_EQ(large.error().message(), "내보내기 크기를 확인하세요");
  EXPECT_FALSE(fs::Stat(f.dir.at("out.json")).ok());
  Result<Json> written =
      f.frontend->Call(Context::Background(), "write_export", Json{{"name", "a.json"}, {"content", "{}"}});
  ASSERT_TRUE(written.ok());
  EXPECT_EQ((*written)["path"], f.dir.at("out.json"));
  struct stat st {};
  ASSERT_EQ(stat(f.dir.at("out.json").c_str(), &st), 0);
  // Only the permission bits are compared; the export is expected to be readable and writable by
  // its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace corvane::desktop
