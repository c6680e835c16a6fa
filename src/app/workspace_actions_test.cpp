/*
 * Drives the workspace actions through App::Call on a fresh App in a temporary folder each time.
 * The tests cover dispatch revisions and stale-read guards, undo and redo bounded to 100 steps,
 * and recovery.json matching each answered state. They also cover a recovery write error reported
 * in the answer, deep parameters, the refusal during a merge, and new, open, save, discard and
 * set_secret.
 */
#include <gtest/gtest.h>

#include "app/test_support.h"
#include "model/model.h"

namespace corvane::app {
namespace {

// Builds dispatch parameters with an update_workspace command that renames the workspace.
Json Rename(const std::string& name) {
  return {{"command", {{"type", "update_workspace"}, {"args", {{"name", name}}}}}};
}

Json Undo() { return {{"command", {{"type", "undo"}}}}; }
Json Redo() { return {{"command", {{"type", "redo"}}}}; }

TEST(Dispatch, EditsCountRevisionsAndGuardStaleReads) {
  testing::TestFolder tmp;
  auto app = NewApp(tmp.at("data"));
  Json state = Call(*app, "dispatch", Rename("하나"));
  EXPECT_EQ(state["workspace"]["name"], "하나");
  // A fresh App starts at revision 0 and generation 0, so the first edit makes both 1.
  EXPECT_EQ(state["revision"], 1);
  EXPECT_EQ(state["generation"], 1);
  EXPECT_EQ(state["dirty"], true);
  EXPECT_EQ(state["canUndo"], true);

  Json guarded = Rename("둘");
  guarded["expectedRevision"] = 1;
  EXPECT_EQ(Call(*app, "dispatch", guarded)["revision"], 2);
  const std::string stale = "다른 편집이 먼저 반영됐습니다. 다시 읽으세요";
  // The guarded edit raised the revision to 2, so expecting 1 is stale.
  guarded["expectedRevision"] = 1;
  EXPECT_EQ(CallError(*app, "dispatch", guarded), stale);
  // A string is refused even when it reads as the current revision, because only numbers are
  // compared.
  guarded["expectedRevision"] = "2";
  EXPECT_EQ(CallError(*app, "dispatch", guarded), stale);
  // Without a revision the edit is not guarded.
  EXPECT_EQ(Call(*app, "dispatch", Rename("셋"))["workspace"]["name"], "셋");
}

TEST(Dispatch, ARejectedEditChangesNothing) {
  testing::TestFolder tmp;
  auto app = NewApp(tmp.at("data"));
  Call(*app, "dispatch", Rename("하나"));
  // The undo leaves one step on the redo stack, so the snapshot comparison also shows that the
  // failing commands do not touch either stack.
  Call(*app, "dispatch", Undo());
  Json before = app->Snapshot();
  EXPECT_EQ(CallError(*app, "dispatch", {{"command", {{"type", "update_request"}, {"args", {{"id", "nope"}}}}}}),
            "수정할 항목을 찾지 못했습니다");
  // Command types are case-sensitive: "Undo" is unknown.
  EXPECT_EQ(CallError(*app, "dispatch", {{"command", {{"type", "Undo"}}}}), "지원하지 않는 편집 명령입니다");
  EXPECT_EQ(app->Snapshot(), before);
}

TEST(Dispatch, UndoAndRedoKeepAHundredSteps) {
  testing::TestFolder tmp;
  auto app = NewApp(tmp.at("data"));
  // 101 edits push 101 documents onto the past stack, but only the last 100 are kept, so 100 undos
  // stop at the first rename with canUndo false.
  for (int i = 1; i <= 101; ++i) Call(*app, "dispatch", Rename("이름 " + std::to_string(i)));
  for (int i = 0; i < 100; ++i) Call(*app, "dispatch", Undo());
  Json state = app->Snapshot();
  EXPECT_EQ(state["workspace"]["name"], "이름 1");
  EXPECT_EQ(state["canUndo"], false);
  EXPECT_EQ(state["canRedo"], true);
  // Undo with an empty stack changes nothing at all.
  Json again = Call(*app, "dispatch", Undo());
  // An undo with nothing to undo does not raise the revision, so the whole state is equal.
  EXPECT_EQ(again, state);

  Call(*app, "dispatch", Redo());
  EXPECT_EQ(app->Snapshot()["workspace"]["name"], "이름 2");
  // An edit after an undo empties the redo stack.
  state = Call(*app, "dispatch", Rename("새 갈래"));
  EXPECT_EQ(state["canRedo"], false);
  // Redo with an empty redo stack returns the same state unchanged.
  EXPECT_EQ(Call(*app, "dispatch", Redo()), state);
}

TEST(Dispatch, EncodedAnswerAndRecoveryFileHoldTheCurrentDocument) {
  testing::TestFolder tmp;
  auto app = NewApp(tmp.at("data"));
  Json batch{{"type", "batch"},
             {"commands",
              {{{"type", "add_request"}, {"args", {{"request", {{"name", "둘째 \"요청\""}}}}}},
               {{"type", "add_environment"}},
               {{"type", "update_workspace"}, {"args", {{"globals", {{{"key", "k"}, {"value", "v"}}}}}}}}}};
  // The batch adds a request to the one a new workspace holds; the rename is undone, and the batch
  // stays.
  Call(*app, "dispatch", {{"command", batch}});
  Call(*app, "dispatch", Rename("바뀐 이름"));
  Call(*app, "dispatch", Undo());

  Json state = Call(*app, "get_state");
  auto encoded = app->CallEncoded(Context::Background(), "get_state", {});
  ASSERT_TRUE(encoded.ok());
  // The encoded answer must be byte for byte the encoding of the JSON answer.
  EXPECT_EQ(*encoded, EncodeJson(state));
  EXPECT_EQ(state["workspace"]["requests"].size(), 2u);

  // persist and then Flush, so that the file is on disk before it is read.
  AppTestPeer(*app).persist();
  auto recovery = DecodeJson(*fs::ReadLimited(tmp.at("data/recovery.json"), 1 << 20));
  ASSERT_TRUE(recovery.ok());
  EXPECT_TRUE(JsonEqual((*recovery)["workspace"], state["workspace"]));
  EXPECT_EQ((*recovery)["dirty"], true);
}

// What recovery.json holds the moment an action has answered.
Json RecoveryFile(const testing::TestFolder& tmp) {
  // A read or decode failure gives null, so the checks that follow fail instead of crashing.
  auto bytes = fs::ReadLimited(tmp.at("data/recovery.json"), 64 << 20);
  if (!bytes.ok()) return Json();
  auto decoded = DecodeJson(*bytes);
  return decoded.ok() ? *decoded : Json();
}

TEST(Recovery, HoldsTheAnsweredStateBeforeTheAnswerArrives) {
  testing::TestFolder tmp;
  WriteWorkspace(tmp.at("ws"), "recovered-ws", "폴더 작업공간");
  auto app = NewApp(tmp.at("data"));
  // discardChanges is needed because a fresh App refuses to replace its workspace without it, as
  // NewOpenSaveAndDiscard shows.
  Json state = Call(*app, "open_workspace", {{"directory", tmp.at("ws")}, {"discardChanges", true}});
  Json recovery = RecoveryFile(tmp);
  EXPECT_EQ(recovery["directory"], tmp.at("ws"));
  EXPECT_EQ(recovery["dirty"], false);
  EXPECT_TRUE(JsonEqual(recovery["workspace"], state["workspace"]));

  // A request large enough that writing the file takes a while.
  Json big{{"type", "add_request"},
           {"args", {{"request", {{"name", "큰 요청"}, {"description", std::string(1 << 20, 'd')}}}}}};
  Call(*app, "dispatch", {{"command", big}});
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    // Every third step (i = 2, 5, 8, ...) is an undo and the rest are renames; the file is read
    // right after each answer.
    state = Call(*app, "dispatch", i % 3 == 2 ? Undo() : Rename("이름 " + std::to_string(i)));
    recovery = RecoveryFile(tmp);
    EXPECT_EQ(recovery["dirty"], true);
    EXPECT_EQ(recovery["workspace"]["name"], state["workspace"]["name"]);
    EXPECT_TRUE(JsonEqual(recovery["workspace"], state["workspace"]));
  }
}

TEST(Recovery, AFailedWriteIsInTheAnswerOfTheActionThatCausedIt) {
  testing::TestFolder tmp;
  auto app = NewApp(tmp.at("data"));
  // A folder where the file should be makes the rename fail.
  ASSERT_TRUE(fs::MakeDirs(tmp.at("data/recovery.json/x")).ok());
  // A large edit, so that a write left to run after the answer would still be busy.
  Json big{{"type", "batch"}, {"commands", Json::array()}};
  for (int i = 0; i < 4; ++i) {
    big["commands"].push_back(
        {{"type", "add_request"},
         {"args", {{"request", {{"name", "큰 요청"}, {"description", std::string(1 << 20, 'd')}}}}}});
  }
  Json state = Call(*app, "dispatch", {{"command", big}});
  // The error text names the file, and later reads of the state keep reporting it.
  EXPECT_NE(state["recoveryError"].get<std::string>().find("recovery.json"), std::string::npos)
      << state["recoveryError"];
  EXPECT_EQ(Call(*app, "get_state")["recoveryError"], state["recoveryError"]);
}

TEST(Dispatch, DeeplyNestedParametersAreReadWithoutCopying) {
  testing::TestFolder tmp;
  auto app = NewApp(tmp.at("data"));
  Json deep = Json::array();
  Json* level = &deep;
  // 200000 nested arrays under an extra member do not stop the rename.
  for (int i = 0; i < 200000; ++i) level = &level->emplace_back(Json::array());
  Json params{{"command", {{"type", "update_workspace"}, {"args", {{"name", "깊은 요청"}}}}}};
  params["command"]["extra"] = std::move(deep);
  auto answer = app->CallEncoded(Context::Background(), "dispatch", params);
  ASSERT_TRUE(answer.ok()) << answer.error().message();
  EXPECT_EQ(app->Snapshot()["workspace"]["name"], "깊은 요청");
}

TEST(Dispatch, RefusedDuringAGitMerge) {
  testing::TestFolder tmp;
  auto app = NewApp(tmp.at("data"));
  // The peer sets the merge flag directly, without a real repository.
  AppTestPeer(*app).setMergeInProgress();
  EXPECT_EQ(CallError(*app, "dispatch", Rename("x")), "Git 충돌을 먼저 해결하세요");
}

TEST(WorkspaceActions, NewOpenSaveAndDiscard) {
  testing::TestFolder tmp;
  auto app = NewApp(tmp.at("data"));
  const std::string guard = "저장하지 않은 변경이 있습니다. 먼저 저장하거나 discardChanges:true를 명시하세요";
  // A fresh App refuses new_workspace without discardChanges.
  EXPECT_EQ(CallError(*app, "new_workspace", {{"name", "x"}}), guard);
  Json state = Call(*app, "new_workspace", {{"name", "   "}, {"discardChanges", true}});
  // A blank name falls back to the default workspace name.
  EXPECT_EQ(state["workspace"]["name"], "나의 API 작업공간");
  EXPECT_EQ(state["dirty"], true);
  // A new workspace has no folder, so a save without a directory is refused.
  EXPECT_EQ(CallError(*app, "save_workspace"), "작업 폴더를 선택하세요");

  // Save into a new folder, then keep editing and saving there.
  std::string folder = tmp.at("ws");
  state = Call(*app, "save_workspace", {{"directory", folder}});
  EXPECT_EQ(state["directory"], folder);
  EXPECT_EQ(state["dirty"], false);
  // The single request is saved as requests/<id>.yaml in the folder.
  std::string requestID = state["workspace"]["requests"][0]["id"];
  EXPECT_TRUE(fs::Lstat(folder + "/requests/" + requestID + ".yaml").ok());
  Call(*app, "dispatch", Rename("저장된 이름"));
  state = Call(*app, "save_workspace");
  EXPECT_EQ(state["dirty"], false);
  EXPECT_EQ(state["canUndo"], true);  // saving keeps the undo stack

  // A second core opens the folder and sees the saved document.
  auto other = NewApp(tmp.at("data2"));
  EXPECT_EQ(CallError(*other, "open_workspace", {{"directory", folder}}), guard);
  state = Call(*other, "open_workspace", {{"directory", folder}, {"discardChanges", true}});
  EXPECT_EQ(state["workspace"]["name"], "저장된 이름");
  EXPECT_EQ(state["dirty"], false);
  EXPECT_EQ(state["canUndo"], false);

  // Discarding goes back to the folder's content.
  Call(*other, "dispatch", Rename("버릴 이름"));
  // The string "true" is not accepted as confirmation; only the boolean is.
  EXPECT_EQ(CallError(*other, "discard_changes", {{"confirmed", "true"}}),
            "변경을 버리려면 confirmed:true로 확인하세요");
  state = Call(*other, "discard_changes", {{"confirmed", true}});
  EXPECT_EQ(state["workspace"]["name"], "저장된 이름");
  EXPECT_EQ(state["dirty"], false);
  EXPECT_EQ(state["directory"], folder);
}

TEST(WorkspaceActions, DiscardWithoutAFolderStartsOverAndClearsTheNotice) {
  testing::TestFolder tmp;
  std::string data = tmp.at("data");
  ASSERT_TRUE(fs::MakeDirs(data).ok());
  // A dirty recovery copy of a folder leaves the recovery notice.
  Json doc = model::New("복구본");
  WriteWorkspace(tmp.at("ws"), doc["id"], "폴더");
  // A dirty recovery file that points at a folder makes the new App report a recovery notice at
  // start.
  ASSERT_TRUE(fs::AtomicWrite(data + "/recovery.json",
                              EncodeJson({{"workspace", doc}, {"directory", tmp.at("ws")}, {"dirty", true}}))
                  .ok());
  auto app = NewApp(data);
  ASSERT_NE(app->Snapshot()["recoveryError"], "");
  // With no folder open, discarding starts a new default workspace and clears the notice.
  Json state = Call(*app, "discard_changes", {{"confirmed", true}});
  EXPECT_EQ(state["workspace"]["name"], "나의 API 작업공간");
  EXPECT_EQ(state["recoveryError"], "");
  EXPECT_EQ(state["directory"], "");
  EXPECT_EQ(state["dirty"], false);
}

TEST(WorkspaceActions, SetSecretListsTheNameWithoutItsValue) {
  testing::TestFolder tmp;
  auto app = NewApp(tmp.at("data"));
  // Storing a secret leaves the generation unchanged.
  int64_t generation = app->Snapshot()["generation"];
  Json state = Call(*app, "set_secret", {{"scope", ""}, {"key", "API_TOKEN"}, {"value", "s3cr3t-value"}});
  std::string id = state["workspace"]["id"];
  EXPECT_EQ(state["secretNames"], (Json{{{"workspace", id}, {"scope", ""}, {"key", "API_TOKEN"}}}));
  EXPECT_EQ(state["generation"], generation);
  // The secret's value appears nowhere in the encoded state.
  EXPECT_EQ(EncodeJson(state).find("s3cr3t-value"), std::string::npos);
  // An empty key is refused with the name and length limit message.
  EXPECT_EQ(CallError(*app, "set_secret", {{"key", ""}, {"value", "x"}}),
            "비밀값 이름은 200자, 값은 4000바이트까지 지원합니다");
}

}  // namespace
}  // namespace corvane::app
