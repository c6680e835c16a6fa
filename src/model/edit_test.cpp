/*
 * Tests for the edit commands. Each test applies a command through `edited`, which also checks
 * that `Apply` left its input untouched. Successful edits are compared with the `fixture` document
 * changed by hand, reading freshly minted ids from the result where needed. Failures are matched
 * by exact message text, both alone and after an edit that has already passed within a batch.
 * Further tests cover fresh ids, defaults for missing arguments, no-op commands, step-by-step
 * batch validity, invalid input documents, the copied number and text form of results, and nesting
 * deep enough to defeat recursion.
 */
#include "model/edit.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/model.h"
#include "model/validation.h"

namespace corvane::model {
namespace {

// Expected for any command whose type is not a known string: an empty, missing, numeric or wrongly
// cased type, `undo` and `redo`, a command that is not an object, and a batch element that is not
// an object.
constexpr const char* kUnsupported = "지원하지 않는 편집 명령입니다";
// Expected when an update names no existing item: an unknown id, a missing or non-string id, or a
// document with no `requests` list.
constexpr const char* kNotFound = "수정할 항목을 찾지 못했습니다";
// Expected for an added item whose id is already taken (even by the workspace itself, "ws"), a
// blank name, and a duplicate of a request whose name is not text.
constexpr const char* kBadItem = "항목 ID/이름이 중복되거나 올바르지 않습니다";
// Removing f2 leaves r1's `folderId` pointing at nothing.
constexpr const char* kMissingRequestFolder = "요청 폴더가 없습니다";
// Removing f1 leaves f2's `parentId` pointing at nothing.
constexpr const char* kMissingParent = "상위 폴더가 없습니다";

// Folders f1 > f2 and a top-level f3; request r1 in f2, r2 at the top; environment e1.
Json fixture() {
  // `New` starts with one default request; the whole `requests` list is replaced below, so that
  // request does not survive.
  Json doc = New("Team");
  // A fixed workspace id lets the failure cases collide with it through `add_folder`.
  doc["id"] = "ws";
  doc["folders"] = Json::array({{{"id", "f1"}, {"name", "Top"}, {"parentId", nullptr}},
                                {{"id", "f2"}, {"name", "Child"}, {"parentId", "f1"}},
                                {{"id", "f3"}, {"name", "Archive"}, {"parentId", nullptr}}});
  Json r1 = Request();
  r1["id"] = "r1";
  r1["name"] = "Login";
  r1["folderId"] = "f2";
  // The list order is r1 then r2 even though r1's order is higher; the expectations index requests
  // by list position, so edits must not re-sort them.
  r1["order"] = 3;
  // An unknown key that update and duplicate must carry through unchanged.
  r1["x-note"] = "kept";
  Json r2 = Request();
  r2["id"] = "r2";
  r2["name"] = "List";
  r2["order"] = 1;
  doc["requests"] = Json::array({r1, r2});
  doc["environments"] = Json::array({{{"id", "e1"}, {"name", "Local"}, {"values", Json::array()}}});
  // `Copy` puts the hand-built numbers and texts into the same form `Apply` returns, so unchanged
  // parts compare equal.
  return Copy(doc);
}

// `args` defaults to an empty object; callers pass `nullptr`, text or arrays to test arguments
// that are not objects.
Json command(const std::string& type, Json args = Json::object()) {
  return Json{{"type", type}, {"args", std::move(args)}};
}

// A batch holds its inner commands under `commands`, not `args`.
Json batch(std::vector<Json> commands) { return Json{{"type", "batch"}, {"commands", Json(std::move(commands))}}; }

// Applies the command and checks that the input document was left exactly as it was.
Result<Json> edited(const Json& doc, const Json& cmd) {
  // A deep copy is taken before the call, so any change `Apply` makes to `doc` shows up as a
  // difference.
  const Json before = doc;
  Result<Json> result = Apply(doc, cmd);
  // A non-fatal check, so the result is still returned and the caller's own checks still run.
  EXPECT_TRUE(JsonEqual(doc, before)) << "Apply changed its input";
  return result;
}

std::string messageOf(const Result<Json>& result) {
  // The "<ok>" sentinel makes a success compare unequal to every expected error message.
  return result.ok() ? std::string("<ok>") : result.error().message();
}

TEST(Apply, EachCommandMakesItsChange) {
  struct Case {
    Json cmd;
    // Turns the fixture into the expected result; `result` supplies newly minted ids.
    std::function<void(Json& expected, const Json& result)> change;
  };
  // The expectation merges these keys over a default request: the given id "r3" replaces the
  // minted one, and every key not given keeps its default value.
  const Json added{{"id", "r3"}, {"name", "Create"}, {"folderId", "f1"}, {"order", 2}, {"method", "POST"}};
  const Case cases[] = {
      {command("add_request", {{"request", added}}),
       [&](Json& expected, const Json&) {
         Json request = Copy(Request());
         for (const auto& member : added.items()) request[member.key()] = member.value();
         expected["requests"].push_back(request);
       }},
      {command("add_folder", {{"folder", {{"name", "Docs"}}}}),
       [](Json& expected, const Json& result) {
         // Index 3 because the fixture has three folders; the id is minted, so it is read back
         // from the result.
         expected["folders"].push_back({{"id", result["folders"][3]["id"]}, {"name", "Docs"}, {"parentId", nullptr}});
       }},
      {command("add_environment", {{"environment", {{"name", "Prod"}}}}),
       [](Json& expected, const Json& result) {
         // Index 1, after e1; `values` defaults to an empty list.
         expected["environments"].push_back(
             {{"id", result["environments"][1]["id"]}, {"name", "Prod"}, {"values", Json::array()}});
       }},
      // A patched key is replaced whole: the old body's other keys are gone.
      {command("update_request", {{"id", "r1"}, {"patch", {{"name", "Sign in"}, {"body", {{"mode", "json"}}}}}}),
       [](Json& expected, const Json&) {
         // Index 0 is r1; the new `body` replaces the old one whole, so its default `text`,
         // `query` and other keys disappear.
         expected["requests"][0]["name"] = "Sign in";
         expected["requests"][0]["body"] = {{"mode", "json"}};
       }},
      {command("update_folder", {{"id", "f3"}, {"patch", {{"name", "Old"}, {"color", "red"}}}}),
       [](Json& expected, const Json&) {
         expected["folders"][2]["name"] = "Old";
         expected["folders"][2]["color"] = "red";
       }},
      {command("update_environment",
               {{"id", "e1"}, {"patch", {{"values", {{{"key", "host"}, {"value", "localhost"}}}}}}}),
       [](Json& expected, const Json&) {
         // The patch replaces the `values` list as a whole.
         expected["environments"][0]["values"] = {{{"key", "host"}, {"value", "localhost"}}};
       }},
      // Only name, globals and scriptsEnabled are taken; other arguments are ignored.
      {command("update_workspace", {{"name", "Renamed"},
                                    {"scriptsEnabled", true},
                                    {"globals", {{{"key", "g"}, {"value", "1"}}}},
                                    {"schema", 2},
                                    {"requests", Json::array()}}),
       [](Json& expected, const Json&) {
         // `schema` and `requests` in the arguments leave no trace: the expectation touches only
         // these three keys.
         expected["name"] = "Renamed";
         expected["scriptsEnabled"] = true;
         expected["globals"] = {{{"key", "g"}, {"value", "1"}}};
       }},
      {command("remove_request", {{"id", "r1"}}), [](Json& expected, const Json&) { expected["requests"].erase(0); }},
      {command("remove_folder", {{"id", "f3"}}), [](Json& expected, const Json&) { expected["folders"].erase(2); }},
      {command("remove_environment", {{"id", "e1"}}),
       [](Json& expected, const Json&) { expected["environments"] = Json::array(); }},
      // The copy keeps every key, folder and order included, under a new id and name.
      {command("duplicate_request", {{"id", "r1"}}),
       [](Json& expected, const Json& result) {
         // A full copy of r1, including `x-note`, `folderId` f2 and `order` 3.
         Json copy = expected["requests"][0];
         // Index 2 because the duplicate is appended after r1 and r2.
         copy["id"] = result["requests"][2]["id"];
         // The new name is the source name followed by the suffix shown.
         copy["name"] = "Login 복사";
         expected["requests"].push_back(copy);
       }},
      {batch({command("add_folder", {{"folder", {{"id", "f4"}, {"name", "New"}}}}),
              command("update_request", {{"id", "r2"}, {"patch", {{"folderId", "f4"}}}})}),
       [](Json& expected, const Json&) {
         // An explicit id "f4" means nothing is read from the result, and `parentId` defaults to
         // null.
         expected["folders"].push_back({{"id", "f4"}, {"name", "New"}, {"parentId", nullptr}});
         // The second command refers to the folder the first one created, which works only because
         // the commands run in order.
         expected["requests"][1]["folderId"] = "f4";
       }},
  };
  const Json doc = fixture();
  for (const Case& c : cases) {
    SCOPED_TRACE(EncodeJson(c.cmd));
    Result<Json> result = edited(doc, c.cmd);
    // `ASSERT` inside the loop ends the whole test, so the cases after a failing one are not run.
    ASSERT_TRUE(result.ok()) << result.error().message();
    Json expected = doc;
    // The lambda gets the result so it can copy minted ids into the expectation.
    c.change(expected, *result);
    EXPECT_TRUE(JsonEqual(*result, expected)) << EncodeJson(*result);
  }
}

TEST(Apply, NewIdentifiersAreFreshAndValid) {
  const Json doc = fixture();
  // Every command here mints an id; `duplicate_request` appends to `requests` like `add_request`
  // does.
  for (const Json& cmd : {command("add_request"), command("add_folder"), command("add_environment"),
                          command("duplicate_request", {{"id", "r1"}})}) {
    SCOPED_TRACE(EncodeJson(cmd));
    Result<Json> first = edited(doc, cmd);
    // Two runs on the same input must produce different ids, so ids cannot be derived from the
    // document's content.
    Result<Json> second = edited(doc, cmd);
    ASSERT_TRUE(first.ok() && second.ok());
    const char* list = cmd["type"] == "add_folder"        ? "folders"
                       : cmd["type"] == "add_environment" ? "environments"
                                                          : "requests";
    // The new item is appended last in its list.
    const Json& id = first->at(list).back()["id"];
    ASSERT_TRUE(id.is_string());
    EXPECT_TRUE(ValidID(id.get<std::string>()));
    EXPECT_NE(id, second->at(list).back()["id"]);
    // The new id must also differ from every existing id in the same list.
    for (const Json& item : doc[list]) EXPECT_NE(id, item["id"]);
  }
}

TEST(Apply, AddWithoutArgumentsUsesTheDefaults) {
  const Json doc = fixture();
  // Arguments that are absent, null or not an object read as an empty object.
  const Json variants[] = {Json{{"type", "add_request"}}, command("add_request", nullptr), command("add_request", "x"),
                           command("add_request", Json::array()),
                           command("add_request", {{"request", "not an object"}})};
  for (const Json& cmd : variants) {
    SCOPED_TRACE(EncodeJson(cmd));
    Result<Json> result = edited(doc, cmd);
    ASSERT_TRUE(result.ok()) << result.error().message();
    ASSERT_EQ(result->at("requests").size(), 3u);
    Json request = result->at("requests")[2];
    // The default request name is checked by its exact text.
    EXPECT_EQ(request["name"], "새 요청");
    Json defaults = Copy(Request());
    defaults["id"] = request["id"];
    // Apart from its minted id, the added request equals a default request key for key.
    EXPECT_TRUE(JsonEqual(request, defaults));
  }
  Result<Json> folder = edited(doc, command("add_folder"));
  ASSERT_TRUE(folder.ok());
  EXPECT_EQ(folder->at("folders")[3]["name"], "새 폴더");
  // A new folder with no parent given sits at the top level.
  EXPECT_TRUE(folder->at("folders")[3]["parentId"].is_null());
  Result<Json> environment = edited(doc, command("add_environment", {{"environment", nullptr}}));
  ASSERT_TRUE(environment.ok());
  EXPECT_EQ(environment->at("environments")[1]["name"], "새 환경");
  EXPECT_EQ(environment->at("environments")[1]["values"], Json::array());
}

TEST(Apply, UpdateNeverChangesTheID) {
  const Json doc = fixture();
  // The patch's `id` is dropped while its other keys apply; `x-note` survives because only patched
  // keys are replaced.
  Result<Json> result =
      edited(doc, command("update_request", {{"id", "r1"}, {"patch", {{"id", "other"}, {"url", "https://x.test/"}}}}));
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(result->at("requests")[0]["id"], "r1");
  EXPECT_EQ(result->at("requests")[0]["url"], "https://x.test/");
  EXPECT_EQ(result->at("requests")[0]["x-note"], "kept");

  result = edited(doc, command("update_workspace", {{"name", "Renamed"}, {"id", "other"}}));
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(result->at("name"), "Renamed");
  // The workspace id stays "ws" despite the `id` argument.
  EXPECT_EQ(result->at("id"), "ws");
}

// Removing or duplicating what is not there is no error and changes nothing; an empty batch
// is a validated copy.
TEST(Apply, CommandsThatMatchNothingReturnAnEqualDocument) {
  const Json doc = fixture();
  // These cover removal or duplication of a missing id, `remove_request` with no id at all,
  // batches with no, empty or non-array `commands`, and `update_workspace` with only an ignored
  // key.
  for (const Json& cmd : {command("remove_request", {{"id", "nope"}}), command("remove_folder", {{"id", "nope"}}),
                          command("remove_environment", {{"id", "nope"}}), command("remove_request"),
                          command("duplicate_request", {{"id", "nope"}}), batch({}), Json{{"type", "batch"}},
                          Json{{"type", "batch"}, {"commands", "x"}}, command("update_workspace", {{"id", "x"}})}) {
    SCOPED_TRACE(EncodeJson(cmd));
    Result<Json> result = edited(doc, cmd);
    ASSERT_TRUE(result.ok()) << result.error().message();
    // Equality holds because the fixture is already valid and already in copied form.
    EXPECT_TRUE(JsonEqual(*result, doc));
  }
}

TEST(Apply, Failures) {
  struct Case {
    Json cmd;
    std::string message;
  };
  const Case cases[] = {
      // Unknown commands, case included; undo and redo belong to the caller.
      {command(""), kUnsupported},
      {Json{{"args", Json::object()}}, kUnsupported},
      {Json{{"type", 5}}, kUnsupported},
      {command("undo"), kUnsupported},
      {command("redo"), kUnsupported},
      {command("Add_Request"), kUnsupported},
      {Json("add_request"), kUnsupported},
      {Json(), kUnsupported},
      {Json::array({command("add_request")}), kUnsupported},
      // Updates need a match.
      {command("update_request", {{"id", "nope"}, {"patch", {{"name", "x"}}}}), kNotFound},
      {command("update_folder", {{"id", "nope"}}), kNotFound},
      {command("update_environment", {{"id", "nope"}}), kNotFound},
      {command("update_request", {{"patch", {{"name", "x"}}}}), kNotFound},
      {command("update_request", {{"id", Json::array({"r1"})}}), kNotFound},
      // Results that break a document rule.
      {command("add_request", {{"request", {{"id", "r1"}}}}), kBadItem},
      {command("add_folder", {{"folder", {{"id", "ws"}}}}), kBadItem},
      {command("add_environment", {{"environment", {{"name", " "}}}}), kBadItem},
      {command("remove_folder", {{"id", "f2"}}), kMissingRequestFolder},
      {command("remove_folder", {{"id", "f1"}}), kMissingParent},
      {command("update_request", {{"id", "r1"}, {"patch", {{"method", "get"}}}}), "HTTP 메서드를 확인하세요"},
      {command("update_folder", {{"id", "f1"}, {"patch", {{"parentId", "f2"}}}}), "폴더 계층이 순환합니다"},
      {command("update_environment",
               {{"id", "e1"}, {"patch", {{"values", {{{"key", "pw"}, {"secret", true}, {"value", "x"}}}}}}}),
       "비밀값은 개인 비밀값 저장소에 넣으세요"},
      {command("update_workspace", {{"name", " "}}), "작업공간 형식/이름을 확인하세요"},
      {command("update_workspace", {{"scriptsEnabled", "yes"}}), "스크립트 사용 여부를 확인하세요"},
      {command("update_workspace", {{"globals", nullptr}}), "변수/헤더 목록을 확인하세요"},
      // A batch ends at its first error and returns it unchanged; an element that is not an
      // object is an empty command.
      {batch({command("remove_request", {{"id", "r2"}}), command("update_request", {{"id", "r2"}})}), kNotFound},
      {batch({command("remove_request", {{"id", "r2"}}), 7}), kUnsupported},
      {batch({batch({command("add_folder")}), command("undo")}), kUnsupported},
      // Every inner command must leave a valid document, even when a later one would repair it.
      {batch({command("remove_folder", {{"id", "f2"}}),
              command("update_request", {{"id", "r1"}, {"patch", {{"folderId", nullptr}}}})}),
       kMissingRequestFolder},
  };
  const Json doc = fixture();
  // After an edit that has already passed, each command is still checked on its own.
  const Json harmless = command("update_request", {{"id", "r2"}, {"patch", {{"name", "List"}}}});
  for (const Case& c : cases) {
    SCOPED_TRACE(EncodeJson(c.cmd));
    EXPECT_EQ(messageOf(edited(doc, c.cmd)), c.message);
    EXPECT_EQ(messageOf(edited(doc, batch({harmless, c.cmd}))), c.message);
  }
}

// This is the reverse of the last failure case: reordering the same two steps makes every
// intermediate state valid.
TEST(Apply, BatchCanEmptyAFolderBeforeRemovingIt) {
  const Json doc = fixture();
  Result<Json> result =
      edited(doc, batch({command("update_request", {{"id", "r1"}, {"patch", {{"folderId", nullptr}}}}),
                         command("remove_folder", {{"id", "f2"}})}));
  ASSERT_TRUE(result.ok()) << result.error().message();
  // Only f1 and f3 remain.
  EXPECT_EQ(result->at("folders").size(), 2u);
  EXPECT_TRUE(result->at("requests")[0]["folderId"].is_null());
  EXPECT_TRUE(Validate(*result).ok());
}

// The input need not be valid; whatever the command, the result is validated.
TEST(Apply, InvalidInputIsNeverPassedOn) {
  Json doc = fixture();
  // A lowercase method breaks the input document; the command never touches this request.
  doc["requests"][1]["method"] = "get";
  for (const Json& cmd : {batch({}), command("remove_request", {{"id", "nope"}}),
                          command("update_folder", {{"id", "f3"}, {"patch", {{"name", "x"}}}})}) {
    // Even an empty batch or a no-op removal validates the result and reports the input's fault.
    EXPECT_EQ(messageOf(edited(doc, cmd)), "HTTP 메서드를 확인하세요") << EncodeJson(cmd);
  }
  EXPECT_EQ(messageOf(edited(Json("not a workspace"), command("update_workspace", {{"name", "x"}}))),
            "작업공간 형식/이름을 확인하세요");
  // A document that is not a workspace object fails on the workspace check, before any
  // command-specific error.
  EXPECT_EQ(messageOf(edited(Json::array(), command("add_request"))), "작업공간 형식/이름을 확인하세요");
  Json noRequests = fixture();
  noRequests.erase("requests");
  // Without a `requests` list, an update finds nothing to change, while a removal of nothing
  // reaches validation and reports the missing list instead.
  EXPECT_EQ(messageOf(edited(noRequests, command("update_request", {{"id", "r1"}}))), kNotFound);
  EXPECT_EQ(messageOf(edited(noRequests, command("remove_request", {{"id", "r1"}}))), "requests 목록을 확인하세요");
  // A source request without a text name cannot be named "… 복사"; the document's own fault
  // is reported.
  Json unnamed = fixture();
  // A number as a name: the duplicate cannot get a name built from text, and the error is
  // `kBadItem`.
  unnamed["requests"][0]["name"] = 42;
  EXPECT_EQ(messageOf(edited(unnamed, command("duplicate_request", {{"id", "r1"}}))), kBadItem);
}

// The result is in the form a copy through JSON text gives: numbers are doubles and texts
// valid UTF-8, both for what the document held and for what the command brought.
TEST(Apply, ResultIsInCopiedForm) {
  Json doc = fixture();
  // The integer stays an integer kind until `Apply` copies it.
  doc["requests"][0]["order"] = 3;  // an integer kind
  // An invalid UTF-8 byte in a key the commands never touch.
  doc["extra"] = "bad\xff";
  Result<Json> result =
      edited(doc, command("update_request", {{"id", "r2"}, {"patch", {{"order", 5}, {"note", "x\xfe"}}}}));
  ASSERT_TRUE(result.ok()) << result.error().message();
  // r1 is not the edited request, yet its `order` still comes out as a double.
  EXPECT_TRUE(result->at("requests")[0]["order"].is_number_float());
  EXPECT_TRUE(result->at("requests")[1]["order"].is_number_float());
  // The invalid byte becomes U+FFFD, as decoding the JSON text would give.
  EXPECT_EQ(result->at("extra"), "bad\uFFFD");
  EXPECT_EQ(result->at("requests")[1]["note"], "x\uFFFD");

  result = edited(doc, command("add_request"));
  ASSERT_TRUE(result.ok()) << result.error().message();
  // The default request's integer `order` 0 is a double in the result too.
  EXPECT_TRUE(result->at("requests")[2]["order"].is_number_float());
}

// Commands come from outside: deep nesting, of batches or of values, costs no call stack.
TEST(Apply, DeeplyNestedCommandsDoNotExhaustTheStack) {
  const Json doc = fixture();
  Json nested = command("update_request", {{"id", "r2"}, {"patch", {{"name", "Deep"}}}});
  // 100000 nested batches, each wrapping the previous one around a single update.
  for (int i = 0; i < 100000; ++i) {
    Json outer = Json{{"type", "batch"}, {"commands", Json::array()}};
    // Moving rather than copying keeps the build linear; a copy would duplicate the growing tree
    // on every pass.
    outer["commands"].push_back(std::move(nested));
    nested = std::move(outer);
  }
  Result<Json> result = edited(doc, nested);
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(result->at("requests")[1]["name"], "Deep");

  Json deepValue = Json::array();
  // 100000 nested arrays, used as a patch value that `Apply` must copy without recursion.
  for (int i = 0; i < 100000; ++i) {
    Json outer = Json::array();
    outer.push_back(std::move(deepValue));
    deepValue = std::move(outer);
  }
  Json cmd = command("update_request", {{"id", "r2"}});
  // The patch is built after `command` so the deep value is moved in rather than copied during
  // construction.
  cmd["args"]["patch"] = Json::object();
  cmd["args"]["patch"]["extra"] = std::move(deepValue);
  result = edited(doc, cmd);
  ASSERT_TRUE(result.ok()) << result.error().message();
  // `JsonEqual` must also cope with this depth for the comparison to finish.
  EXPECT_TRUE(JsonEqual(result->at("requests")[1]["extra"], cmd["args"]["patch"]["extra"]));
}

}  // namespace
}  // namespace corvane::model
