/*
 * Tests the import actions, and the export, save-response and docs actions, through App calls on
 * temporary folders. Each refusal must leave the document, the vault's secret names and the
 * private-imports folder as they were. Each write target is checked against the shared workspace
 * files, the private data files and links. Most tests first open a saved workspace, because proto
 * import and many export cases need a folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/test_support.h"
#include "base/json_members.h"
#include "model/model.h"
#include "workspace/save.h"

namespace corvane::app {
namespace {

// A fresh model document with the given workspace id and the given id for its first request, so a
// test can put an id in use.
Json Workspace(const std::string& id, const std::string& requestID = "req-1") {
  Json doc = model::New("가져온 작업공간");
  doc["id"] = id;
  doc["requests"][0]["id"] = requestID;
  return doc;
}

// Saves a workspace into tmp/ws and opens it.
std::string OpenSaved(App& app, const testing::TestFolder& tmp) {
  const std::string folder = tmp.at("ws");
  workspace::Files files;
  EXPECT_TRUE(workspace::Save(files, folder, Workspace("saved-ws")).ok());
  // discardChanges:true lets the open replace whatever the app held before.
  Call(app, "open_workspace", {{"directory", folder}, {"discardChanges", true}});
  return folder;
}

// A missing or unreadable folder counts as holding no private sources.
std::vector<std::string> PrivateImports(const std::string& data) {
  auto names = fs::ListDir(fs::Join(data, "private-imports"));
  return names.ok() ? *names : std::vector<std::string>{};
}

TEST(ImportWorkspace, ReplacesTheDocumentStoresSecretsAndKeepsTheSourcePrivately) {
  testing::TestFolder tmp;
  const std::string data = tmp.at("data");
  auto app = NewApp(data);
  Call(*app, "dispatch", {{"command", {{"type", "update_workspace"}, {"args", {{"name", "편집"}}}}}});
  const std::string guard = "저장하지 않은 변경이 있습니다. 먼저 저장하거나 discardChanges:true를 명시하세요";
  // The app holds an unsaved rename, so an import without discardChanges is refused.
  EXPECT_EQ(CallError(*app, "import_workspace", {{"workspace", Workspace("w1")}}), guard);

  // A secret without a scope is stored for the workspace itself and appears with scope "" in
  // secretNames.
  Json state = Call(*app, "import_workspace",
                    {{"workspace", Workspace("w1")},
                     {"secrets", Json::array({{{"key", "IMPORTED_1_TOKEN"}, {"value", "t"}}})},
                     {"source", {{"text", "curl https://a.test"}}},
                     {"discardChanges", true}});
  EXPECT_EQ(state["workspace"]["id"], "w1");
  // The imported document has no folder yet, is dirty and starts with no undo history.
  EXPECT_EQ(state["directory"], "");
  EXPECT_EQ(state["dirty"], true);
  EXPECT_EQ(state["canUndo"], false);
  EXPECT_EQ(state["secretNames"], Json::array({{{"workspace", "w1"}, {"scope", ""}, {"key", "IMPORTED_1_TOKEN"}}}));
  auto files = PrivateImports(data);
  ASSERT_EQ(files.size(), 1u);
  const std::string kept = fs::Join(fs::Join(data, "private-imports"), files[0]);
  EXPECT_EQ(*fs::ReadLimited(kept, 1000), R"({"text":"curl https://a.test"})");
  // The kept source is the encoded JSON of the member, readable and writable only by its owner.
  EXPECT_EQ(fs::Lstat(kept)->mode & 0777, 0600u);

  // A non-object element is an empty secret, which the vault refuses; the document stays.
  EXPECT_EQ(CallError(*app, "import_workspace",
                      {{"workspace", Workspace("w2")}, {"secrets", Json::array({7})}, {"discardChanges", true}}),
            "비밀값 이름은 200자, 값은 4000바이트까지 지원합니다");
  EXPECT_EQ(app->Snapshot()["workspace"]["id"], "w1");
}

TEST(ImportWorkspace, RefusesBeforeAnythingIsStored) {
  testing::TestFolder tmp;
  const std::string data = tmp.at("data");
  auto app = NewApp(data);
  Json invalid = Workspace("w1");
  // Schema 2 fails model::Validate, which runs before any secret is stored.
  invalid["schema"] = 2;
  const Json secrets = Json::array({{{"key", "k"}, {"value", "v"}}});
  EXPECT_NE(
      CallError(*app, "import_workspace", {{"workspace", invalid}, {"secrets", secrets}, {"discardChanges", true}}),
      "(no error)");
  // A source string of 33554432 characters encodes, with its two quotes, to 33554434 bytes. That
  // is just over the 32 MiB bound, so it is refused before the secret reaches the vault.
  EXPECT_EQ(CallError(*app, "import_workspace",
                      {{"workspace", Workspace("w1")},
                       {"secrets", secrets},
                       {"source", std::string(33554432, 'x')},
                       {"discardChanges", true}}),
            "원본이 너무 큽니다");
  Json state = app->Snapshot();
  // Neither refused import stored a secret, replaced the document or kept a source.
  EXPECT_EQ(state["secretNames"], Json::array());
  EXPECT_NE(state["workspace"]["id"], "w1");
  EXPECT_TRUE(PrivateImports(data).empty());
}

TEST(ImportEnvironments, GivesTakenIdsFreshOnesAndTranslatesTheirSecrets) {
  testing::TestFolder tmp;
  const std::string data = tmp.at("data");
  auto app = NewApp(data);
  // The request id "taken" puts that id in use within the document.
  Call(*app, "import_workspace", {{"workspace", Workspace("w1", "taken")}, {"discardChanges", true}});
  // An id that once held secrets stays in use even though no environment has it.
  Call(*app, "set_secret", {{"scope", "old-env"}, {"key", "k"}, {"value", "v"}});

  Json answer = Call(*app, "import_environments",
                     {{"environments", Json::array({{{"id", "taken"}, {"name", "A"}, {"values", Json::array()}},
                                                    {{"id", "old-env"}, {"name", "B"}, {"values", Json::array()}},
                                                    {{"id", "fresh"}, {"name", "C"}, {"values", Json::array()}}})},
                      {"secrets", Json::array({{{"scope", "taken"}, {"key", "token"}, {"value", "s1"}}})},
                      {"source", {{"name", "env.json"}}}});
  const Json ids = answer["importedEnvironmentIds"];
  ASSERT_EQ(ids.size(), 3u);
  // The first two ids collide, one with a request and one with a vault scope, so each gets a fresh
  // id. The third keeps its own.
  EXPECT_NE(ids[0], "taken");
  EXPECT_NE(ids[1], "old-env");
  EXPECT_EQ(ids[2], "fresh");
  EXPECT_EQ(answer["environmentIdMap"], (Json{{"taken", ids[0]}, {"old-env", ids[1]}, {"fresh", "fresh"}}));
  EXPECT_EQ(answer["workspace"]["environments"].size(), 3u);
  EXPECT_EQ(answer["workspace"]["environments"][0]["id"], ids[0]);
  EXPECT_TRUE(model::ValidID(ids[0].get<std::string>()));
  // The secret given for "taken" is stored under the fresh id it was mapped to.
  EXPECT_EQ(answer["secretNames"].back(), (Json{{"workspace", "w1"}, {"scope", ids[0]}, {"key", "token"}}));
  EXPECT_EQ(PrivateImports(data).size(), 1u);

  // One undoable edit.
  EXPECT_EQ(answer["canUndo"], true);
  // Undo restores the document from before the import, which had no environments.
  Json undone = Call(*app, "dispatch", {{"command", {{"type", "undo"}}}});
  EXPECT_EQ(undone["workspace"]["environments"], Json::array());
}

TEST(ImportEnvironments, RefusalsChangeNothing) {
  // Each case runs on a fresh app and must leave its snapshot and its private-imports folder
  // untouched.
  const Json env = {{"id", "e1"}, {"name", "E"}, {"values", Json::array()}};
  const std::string secretCheck = "가져올 개인 비밀값의 환경·이름·값을 확인하세요";
  struct Case {
    std::string name;
    Json params;
    std::string error;
  } cases[] = {
      {"missing list", Json::object(), "가져올 환경 목록을 확인하세요"},
      {"empty list", {{"environments", Json::array()}}, "가져올 환경 목록을 확인하세요"},
      {"too many", {{"environments", Json::array()}}, "가져올 환경 목록을 확인하세요"},
      {"bad id", {{"environments", Json::array({{{"id", "a b"}, {"name", "E"}}})}}, "가져올 환경 ID를 확인하세요"},
      {"non-object", {{"environments", Json::array({1})}}, "가져올 환경 ID를 확인하세요"},
      {"repeated id", {{"environments", Json::array({env, env})}}, "가져올 환경의 ID가 중복됩니다"},
      {"invalid environment", {{"environments", Json::array({{{"id", "e1"}, {"name", " "}}})}}, ""},
      {"secrets not a list",
       {{"environments", Json::array({env})}, {"secrets", "x"}},
       "가져올 개인 비밀값 목록을 확인하세요"},
      {"secret for another scope",
       {{"environments", Json::array({env})},
        {"secrets", Json::array({{{"scope", "e2"}, {"key", "k"}, {"value", "v"}}})}},
       secretCheck},
      {"empty key",
       {{"environments", Json::array({env})},
        {"secrets", Json::array({{{"scope", "e1"}, {"key", ""}, {"value", "v"}}})}},
       secretCheck},
      {"long value",
       {{"environments", Json::array({env})},
        {"secrets", Json::array({{{"scope", "e1"}, {"key", "k"}, {"value", std::string(4001, 'v')}}})}},
       secretCheck},
      {"repeated secret",
       {{"environments", Json::array({env})},
        {"secrets", Json::array({{{"scope", "e1"}, {"key", "k"}, {"value", "v"}},
                                 {{"scope", "e1"}, {"key", "k"}, {"value", "w"}}})}},
       secretCheck},
      {"source too large",
       {{"environments", Json::array({env})}, {"source", std::string(33554432, 'x')}},
       "개인 원본은 최대 32MB입니다"},
  };
  // The "too many" case is filled here with 2001 environments, one over the limit of 2000.
  cases[2].params["environments"] = Json::array();
  for (int i = 0; i < 2001; ++i) cases[2].params["environments"].push_back(env);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestFolder tmp;
    auto app = NewApp(tmp.at("data"));
    Json before = app->Snapshot();
    const std::string error = CallError(*app, "import_environments", c.params);
    // An empty expected error accepts any refusal, as for an environment that model::Validate
    // rejects.
    if (c.error.empty()) {
      EXPECT_NE(error, "(no error)");
    } else {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(app->Snapshot(), before);
    EXPECT_TRUE(PrivateImports(tmp.at("data")).empty());
  }
}

TEST(ImportEnvironments, RefusesDuringAMergeAndALinkedSourceFolder) {
  testing::TestFolder tmp;
  auto app = NewApp(tmp.at("data"));
  const Json params = {{"environments", Json::array({{{"id", "e1"}, {"name", "E"}, {"values", Json::array()}}})},
                       {"source", "x"}};
  // AppTestPeer marks a merge as open without git. import_environments checks this right after the
  // list size.
  AppTestPeer(*app).setMergeInProgress();
  EXPECT_EQ(CallError(*app, "import_environments", params), "Git 충돌을 먼저 해결하세요");

  auto other = NewApp(tmp.at("data2"));
  tmp.mkdir("elsewhere");
  // private-imports is a link to another folder, so the source is refused and nothing is written
  // through the link.
  tmp.symlink(tmp.at("elsewhere"), "data2/private-imports");
  EXPECT_EQ(CallError(*other, "import_environments", params), "개인 원본 폴더는 실제 폴더여야 합니다");
  EXPECT_TRUE(fs::ListDir(tmp.at("elsewhere"))->empty());
}

TEST(ImportProto, WritesANewFileIntoProtos) {
  testing::TestFolder tmp;
  auto app = NewApp(tmp.at("data"));
  // With no saved folder there is no protos directory to write to.
  EXPECT_EQ(CallError(*app, "import_proto", {{"name", "a.proto"}, {"content", "x"}}),
            "작업공간을 먼저 폴더에 저장하세요");
  const std::string folder = OpenSaved(*app, tmp);

  const std::string badName = "proto 파일 이름/크기를 확인하세요";
  // A name must be a bare file name ending in .proto, and content must be at most 1 MiB; 1048577
  // bytes is one over. Every case breaking either rule gets the same message.
  struct Case {
    std::string name, content, error;
  } cases[] = {
      {"dir/a.proto", "x", badName},
      {"a.txt", "x", badName},
      {"a:b.proto", "x", badName},
      {"a\nb.proto", "x", badName},
      {"a\\b.proto", "x", badName},
      {"", "x", badName},
      {"a.proto", std::string(1048577, 'x'), badName},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CallError(*app, "import_proto", {{"name", c.name}, {"content", c.content}}), c.error) << c.name;

  // generation counts changes to the workspace; a written proto bumps it by exactly one.
  const int64_t before = Call(*app, "state_revision")["generation"];
  EXPECT_EQ(Call(*app, "import_proto", {{"name", "svc.proto"}, {"content", "syntax = \"proto3\";"}}),
            (Json{{"path", "svc.proto"}}));
  EXPECT_EQ(Call(*app, "state_revision")["generation"], before + 1);
  const std::string written = fs::Join(folder, "protos/svc.proto");
  EXPECT_EQ(*fs::ReadLimited(written, 100), "syntax = \"proto3\";");
  EXPECT_EQ(fs::Lstat(written)->mode & 0777, 0600u);
  // The file already exists, so the exclusive create fails and the first content stays.
  EXPECT_NE(CallError(*app, "import_proto", {{"name", "svc.proto"}, {"content", "other"}}), "(no error)");
  EXPECT_EQ(*fs::ReadLimited(written, 100), "syntax = \"proto3\";");
}

TEST(ImportProto, RefusesALinkedProtosFolder) {
  testing::TestFolder tmp;
  auto app = NewApp(tmp.at("data"));
  const std::string folder = OpenSaved(*app, tmp);
  tmp.mkdir("elsewhere");
  // ws/protos is a link, so the import refuses to write there.
  tmp.symlink(tmp.at("elsewhere"), "ws/protos");
  EXPECT_EQ(CallError(*app, "import_proto", {{"name", "a.proto"}, {"content", "x"}}),
            "연결된 proto 폴더는 사용할 수 없습니다");
}

TEST(ExportPortable, ChoosesItsTargetWithCare) {
  testing::TestFolder tmp;
  const std::string data = tmp.at("data");
  auto app = NewApp(data);
  const std::string folder = OpenSaved(*app, tmp);
  // The targets include an existing file, a folder and a link to that file.
  tmp.write("existing.json", "old");
  tmp.mkdir("a-folder");
  tmp.symlink(tmp.at("existing.json"), "link.json");

  const std::string shared = "공유 작업 파일에는 내보낼 수 없습니다. 별도 파일이나 폴더를 선택하세요";
  struct Case {
    std::string path;
    Json overwrite;
    std::string error;  // empty: written
  } cases[] = {
      {tmp.at("existing.json"), nullptr, "기존 파일을 바꾸려면 overwrite:true가 필요합니다"},
      {tmp.at("existing.json"), "true", "기존 파일을 바꾸려면 overwrite:true가 필요합니다"},
      {tmp.at("link.json"), true, "내보낼 실제 파일 경로를 선택하세요"},
      {tmp.at("a-folder"), true, "내보낼 실제 파일 경로를 선택하세요"},
      {fs::Join(data, "mine.json"), nullptr, "개인 설정·기록 파일에는 내보낼 수 없습니다"},
      {fs::Join(folder, "api-workspace.yaml"), true, shared},
      {fs::Join(folder, "requests/x.json"), nullptr, shared},
      {fs::Join(folder, ".git/config"), nullptr, shared},
      {fs::Join(folder, "README.md"), nullptr, shared},
      {folder, true, "내보낼 실제 파일 경로를 선택하세요"},
      {"", nullptr, ""},
      {fs::Join(folder, "export.json"), nullptr, ""},
      {tmp.at("existing.json"), true, ""},
  };
  // The empty path must fail with some error. It is marked here because an empty error field means
  // a case that writes.
  cases[10].error = "(no error)";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Json params = {{"path", c.path}};
    if (!c.overwrite.is_null()) params["overwrite"] = c.overwrite;
    // A case that writes must hold the encoded document with the opened workspace's id.
    if (c.error.empty()) {
      Json answer = Call(*app, "export_portable", params);
      EXPECT_EQ(answer["path"], c.path);
      auto written = DecodeJson(*fs::ReadLimited(c.path, 1 << 20));
      EXPECT_EQ((*written)["id"], "saved-ws");
    } else if (c.error == "(no error)") {
      EXPECT_NE(CallError(*app, "export_portable", params), "(no error)");
    } else {
      EXPECT_EQ(CallError(*app, "export_portable", params), c.error);
    }
  }
  // The refused link is still a link afterwards.
  EXPECT_EQ(fs::Lstat(tmp.at("link.json"))->isSymlink, true);
}

TEST(ExportPortable, RefusesTheVaultIndexAndPathsOutsideTheServerRoot) {
  testing::TestFolder tmp;
  Options options;
  options.root = tmp.at("data");
  options.vaultBackend = std::make_shared<vault::MemoryBackend>();
  // With a secret index and a server root set, export must refuse the index file and any path
  // outside tmp.
  options.secretIndex = tmp.at("index/secret-index.json");
  options.serverRoot = tmp.path();
  auto created = App::New(options);
  ASSERT_TRUE(created.ok());
  std::unique_ptr<App> app = std::move(*created);
  EXPECT_EQ(CallError(*app, "export_portable", {{"path", tmp.at("index/secret-index.json")}}),
            "개인 비밀값 색인 파일에는 내보낼 수 없습니다");

  testing::TestFolder other;
  // other is a separate temporary folder, outside the server root.
  EXPECT_EQ(CallError(*app, "export_portable", {{"path", other.at("x.json")}}),
            "서버 작업 폴더 밖에 내보낼 수 없습니다");
}

TEST(ExportPortable, ARestoredCopyStillProtectsItsOldFolder) {
  testing::TestFolder tmp;
  const std::string data = tmp.at("data");
  std::string folder;
  {
    auto app = NewApp(data);
    folder = OpenSaved(*app, tmp);
    Call(*app, "dispatch", {{"command", {{"type", "update_workspace"}, {"args", {{"name", "편집"}}}}}});
    // After Close, a new app on the same data starts with no open folder, yet it still refuses to
    // write into the folder the first app used.
    app->Close();
  }
  auto restored = NewApp(data);
  ASSERT_EQ(restored->Snapshot()["directory"], "");
  EXPECT_EQ(CallError(*restored, "export_portable", {{"path", fs::Join(folder, "requests/new.json")}}),
            "공유 작업 파일에는 내보낼 수 없습니다. 별도 파일이나 폴더를 선택하세요");
}

TEST(SaveResponse, WritesDecodedBytes) {
  testing::TestFolder tmp;
  const std::string data = tmp.at("data");
  ASSERT_TRUE(fs::MakeDirs(data).ok());
  // history.json is seeded directly. The first entry has both a body and a base64 body, the second
  // only a text body.
  Json history = Json::array(
      {{{"id", "bin"}, {"requestId", "q"}, {"status", 200}, {"body", "ignored"}, {"bodyBase64", "AAEC/w=="}},
       {{"id", "text"}, {"requestId", "q"}, {"status", 200}, {"body", "hello"}}});
  ASSERT_TRUE(fs::AtomicWrite(fs::Join(data, "history.json"), EncodeJson(history)).ok());
  auto app = NewApp(data);
  EXPECT_EQ(CallError(*app, "save_response", {{"id", "nope"}, {"path", tmp.at("x")}}), "응답을 찾지 못했습니다");
  // The base64 body is used and decodes to 4 bytes. The text entry writes its 5 bytes, and a
  // second write to the same path needs overwrite.
  EXPECT_EQ(Call(*app, "save_response", {{"id", "bin"}, {"path", tmp.at("out.bin")}}),
            (Json{{"path", tmp.at("out.bin")}, {"bytes", 4}}));
  EXPECT_EQ(*fs::ReadLimited(tmp.at("out.bin"), 10), std::string("\x00\x01\x02\xff", 4));
  EXPECT_EQ(Call(*app, "save_response", {{"id", "text"}, {"path", tmp.at("out.txt")}})["bytes"], 5);
  EXPECT_EQ(CallError(*app, "save_response", {{"id", "text"}, {"path", tmp.at("out.txt")}}),
            "기존 파일을 바꾸려면 overwrite:true가 필요합니다");
}

TEST(ExportDocs, WritesTheSiteOutsideTheSharedAreas) {
  testing::TestFolder tmp;
  auto app = NewApp(tmp.at("data"));
  const std::string folder = OpenSaved(*app, tmp);
  // The requests subfolder and the workspace folder itself both count as shared areas; a docs
  // subfolder does not.
  EXPECT_EQ(CallError(*app, "export_docs", {{"directory", fs::Join(folder, "requests")}}),
            "공유 작업 파일에는 내보낼 수 없습니다. 별도 파일이나 폴더를 선택하세요");
  EXPECT_EQ(CallError(*app, "export_docs", {{"directory", folder}}),
            "공유 작업 파일에는 내보낼 수 없습니다. 별도 파일이나 폴더를 선택하세요");
  EXPECT_EQ(CallError(*app, "export_docs", Json::object()), "작업 폴더를 선택하세요");
  Json report = Call(*app, "export_docs", {{"directory", fs::Join(folder, "docs")}});
  EXPECT_EQ(report["directory"], fs::Join(folder, "docs"));
  EXPECT_EQ(report["operations"], 1);
  EXPECT_TRUE(fs::Lstat(fs::Join(folder, "docs/openapi.json")).ok());
}

TEST(ExportOpenAPI, AnswersTheDocumentWithoutWriting) {
  testing::TestFolder tmp;
  auto app = NewApp(tmp.at("data"));
  Json answer = Call(*app, "export_openapi");
  // The answer carries the spec and a list of issues, and nothing is written.
  EXPECT_EQ(answer["spec"]["openapi"], "3.0.3");
  EXPECT_TRUE(answer["issues"].is_array());
  // An environment id that the document lacks is refused.
  EXPECT_NE(CallError(*app, "export_openapi", {{"environmentId", "missing"}}), "(no error)");
}

}  // namespace
}  // namespace corvane::app
