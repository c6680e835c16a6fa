/*
 * Pins down what Validate reports, mainly through tables of cases: each case takes one fully
 * populated workspace, applies a few JSON-pointer edits, and compares the first message reported
 * against the expected string. messageOf runs every document through both overloads, the raw Json
 * and Document::FromJson over a copy, so the form held in pieces must reach the same verdict.
 * expectMessages also keeps a copy of each document and asserts that validation left it unchanged.
 * Further tests cover the size limit on the encoded form, the order in which checks run, unknown
 * keys, deep nesting, and a sweep of hostile values that must never throw.
 */
#include "model/validation.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/model.h"

namespace corvane::model {
namespace {

using Pointer = Json::json_pointer;

// A new workspace with every optional part filled in: two nested folders, an environment, a
// global, and a request that uses every key of a request.
Json fullDocument() {
  // New("Team") supplies the base workspace; the assignments below overwrite or add only the parts
  // the full document needs, so every optional part is present for the cases to break.
  Json doc = New("Team");
  doc["id"] = "ws";
  // The second global is marked secret with an empty value; the secret rule rejects a non-empty
  // value there, so any case that writes a value into it gets the secret message.
  doc["globals"] = Json::array({{{"key", "host"}, {"value", "example.com"}, {"enabled", true}},
                                {{"key", "token"}, {"secret", true}, {"value", ""}}});
  // f2 sits under f1, giving one parent link that the loop and dangling-parent cases can rewrite;
  // f1's null parent marks it as top-level, as the FolderTree cases confirm.
  doc["folders"] = Json::array(
      {{{"id", "f1"}, {"name", "Top"}, {"parentId", nullptr}}, {{"id", "f2"}, {"name", "Nested"}, {"parentId", "f1"}}});
  // The environment's only value is secret and has no value key, which the pair rules accept;
  // tests that write a value into it get the secret message.
  doc["environments"] =
      Json::array({{{"id", "env"}, {"name", "Local"}, {"values", {{{"key", "pw"}, {"secret", true}}}}}});
  // A reference into the first request slot, so the keys set below edit the request held inside
  // doc rather than a copy.
  Json& request = doc["requests"][0];
  request["id"] = "r1";
  // Pointing at the nested folder means the request's folder reference breaks if f2 is renamed or
  // its id is reused elsewhere.
  request["folderId"] = "f2";
  request["headers"] = Json::array({{{"key", "Accept"}, {"value", "*/*"}, {"enabled", false}}});
  // Uses the urlencoded mode with one field so that the field list's own pair rules are reachable;
  // the RequestDetails cases show the fields list may also be absent.
  request["body"] = {{"mode", "urlencoded"},
                     {"text", ""},
                     {"query", ""},
                     {"variables", "{}"},
                     {"fields", {{{"key", "a"}, {"value", "1"}}}}};
  // apiKey auth carries both the key/value strings and the placement key "in", so all three auth
  // checks are exercised.
  request["auth"] = {{"type", "apiKey"}, {"key", "X-Key"}, {"value", "v"}, {"in", "header"}};
  // The expected value is a subtree that validation never walks; the deep-nesting test relies on
  // this by hiding 100000 levels of nesting there.
  request["tests"] =
      Json::array({{{"type", "status"}, {"name", "ok"}, {"path", ""}, {"enabled", true}, {"expected", 200}}});
  // A dotted variable name, showing that "." is allowed in extraction variable names.
  request["extract"] = Json::array({{{"path", "$.id"}, {"variable", "user.id"}, {"enabled", true}}});
  request["examples"] =
      Json::array({{{"name", "ok"}, {"status", "200"}, {"contentType", "application/json"}, {"body", "{}"}}});
  // Both stream values sit well inside the limits probed later: 1000 messages and 300000 ms.
  request["stream"] = {{"maxMessages", 10}, {"durationMs", 5000}};
  request["grpc"] = {{"method", "pkg.Svc/Call"}, {"protoFiles", {"api.proto"}}};
  return doc;
}

// A second request, appended after the full document's first one.
Json secondRequest() {
  // Request() gives a request that validates on its own; the id r2 differs from every id in the
  // full document, so appending it does not trip the duplicate check.
  Json request = Request();
  request["id"] = "r2";
  return request;
}

// ASCII filler: n characters are n bytes, so limits such as 800 and 1048576 can be hit exactly.
std::string bytes(size_t n) { return std::string(n, 'a'); }
// n bytes of three-byte Hangul, so limits are counted in bytes rather than characters.
std::string hangulBytes(size_t n) {
  std::string text;
  // Each syllable is three UTF-8 bytes, and the remainder is padded with ASCII: n = 801 gives 267
  // syllables, while n = 800 gives 266 syllables plus "aa".
  for (size_t i = 0; i < n / 3; ++i) text += "가";
  return text + std::string(n % 3, 'a');
}
// Builds a JSON array of n copies of item, used for list-length limits.
Json repeated(size_t n, const Json& item) { return Json(std::vector<Json>(n, item)); }
// Pairs holding only a key, the smallest entry the pair rules accept, so only the list length is
// under test.
Json pairs(size_t n) { return repeated(n, Json{{"key", "k"}}); }

// Folds a Status into one string so that the verdicts of the two overloads, and the expected
// texts, compare with a single EXPECT_EQ.
std::string verdict(const Status& status) { return status.ok() ? std::string("<ok>") : status.error().message(); }

// Every case also runs on the document held in pieces, whose checks are cached per item:
// both forms must reach the same verdict.
std::string messageOf(const Json& doc) {
  std::string message = verdict(Validate(doc));
  // The piecewise form gets a copy, so FromJson cannot affect the document checked by the Json
  // overload; a disagreement fails here, but the caller still sees the Json overload's message.
  EXPECT_EQ(verdict(Validate(Document::FromJson(Copy(doc)))), message) << "held in pieces";
  return message;
}

// One change to the full document: set the value at the pointer, or remove the key when the
// value is absent.
struct Change {
  // An RFC 6901 pointer such as "/requests/0/url", resolved against the full document.
  std::string pointer;
  // Absent means remove the key; present means assign, even when the value is JSON null.
  std::optional<Json> value;
};

Json applied(const std::vector<Change>& changes) {
  Json doc = fullDocument();
  for (const Change& change : changes) {
    // Changes apply in list order, so a later change can overwrite an earlier one or reach into a
    // request that an earlier change appended.
    Pointer pointer(change.pointer);
    if (change.value) {
      // Assigning through a non-const pointer creates absent keys, and an index one past the end
      // appends, which is how "/requests/1" adds a second request.
      doc[pointer] = *change.value;
    } else {
      // Every removal in the tables targets an object key, so erasing the last token from the
      // parent object is enough.
      doc[pointer.parent_pointer()].erase(pointer.back());
    }
  }
  return doc;
}

// Lets the tables write {"/key", remove} instead of spelling out std::nullopt.
const std::nullopt_t remove = std::nullopt;

// One row of a table: the edits, applied in order, and the exact message expected back, or "<ok>".
struct Case {
  std::vector<Change> changes;
  std::string message;
};

void expectMessages(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Json doc = applied(c.changes);
    // Only the first change is traced, and its value is cut to 60 characters because several cases
    // carry values of a megabyte or more.
    SCOPED_TRACE(c.changes.front().pointer + " = " +
                 (c.changes.front().value ? c.changes.front().value->dump().substr(0, 60) : std::string("<removed>")));
    // The snapshot is taken after the edits but before validation, so the comparison below catches
    // only changes made by Validate.
    Json before = doc;
    EXPECT_EQ(messageOf(doc), c.message);
    EXPECT_EQ(doc, before) << "validation changed the document";
  }
}

TEST(Validate, FullDocumentAndNewDocumentPass) {
  EXPECT_EQ(messageOf(fullDocument()), "<ok>");
  // New must also produce a valid document when given an empty name.
  EXPECT_EQ(messageOf(New("")), "<ok>");
  // Integer-kind numbers, as a document built in code holds them, count as numbers too.
  Json raw = fullDocument();
  // Integer-kind JSON numbers, unlike the floating numbers a parsed document usually holds, must
  // still pass the number checks.
  raw["schema"] = 1;
  raw["requests"][0] = Request();
  raw["requests"][0]["order"] = -3;
  EXPECT_EQ(messageOf(raw), "<ok>");
}

TEST(Validate, WorkspaceHeader) {
  // The same message covers the schema, id and name faults: wrong type, absent, blank or too long.
  const std::string bad = "작업공간 형식/이름을 확인하세요";
  expectMessages({
      {{{"/schema", 2}}, bad},
      {{{"/schema", "1"}}, bad},
      {{{"/schema", true}}, bad},
      {{{"/schema", remove}}, bad},
      {{{"/id", "bad id"}}, bad},
      {{{"/id", 5}}, bad},
      {{{"/id", remove}}, bad},
      {{{"/name", " \u3000\t"}}, bad},
      {{{"/name", nullptr}}, bad},
      {{{"/name", 3}}, bad},
      {{{"/name", hangulBytes(801)}}, bad},
      {{{"/scriptsEnabled", "yes"}}, "스크립트 사용 여부를 확인하세요"},
      {{{"/scriptsEnabled", nullptr}}, "스크립트 사용 여부를 확인하세요"},
  });
}

// Ids must be unique across the workspace id and all three lists together, not just within one
// list; an element that is not an object, an id containing a space, or a blank, absent or
// over-long name all give the same message.
TEST(Validate, ListsAndIdentities) {
  const std::string item = "항목 ID/이름이 중복되거나 올바르지 않습니다";
  expectMessages({
      {{{"/requests", remove}}, "requests 목록을 확인하세요"},
      {{{"/requests", nullptr}}, "requests 목록을 확인하세요"},
      {{{"/folders", Json::object()}}, "folders 목록을 확인하세요"},
      {{{"/environments", repeated(2001, Json::object())}}, "environments 목록을 확인하세요"},
      {{{"/requests/0", "r1"}}, item},
      {{{"/requests/0/id", "ws"}}, item},      // the workspace id
      {{{"/folders/0/id", "r1"}}, item},       // a request's id
      {{{"/environments/0/id", "f2"}}, item},  // a folder's id
      {{{"/folders/1/id", "f1"}}, item},       // twice in one list
      {{{"/requests/0/id", "r 1"}}, item},
      {{{"/requests/0/id", remove}}, item},
      {{{"/folders/0/name", "  "}}, item},
      {{{"/environments/0/name", remove}}, item},
      {{{"/requests/0/name", bytes(801)}}, item},
      {{{"/folders/1/parentId", 5}}, "상위 폴더 ID 형식을 확인하세요"},
      {{{"/folders/1/parentId", Json::object()}}, "상위 폴더 ID 형식을 확인하세요"},
  });
}

// Covers a folder that is its own parent and a two-folder loop; an empty string, null or absent
// parentId all mean top-level.
TEST(Validate, FolderTree) {
  expectMessages({
      {{{"/folders/0/parentId", "f1"}}, "폴더 계층이 순환합니다"},
      {{{"/folders/0/parentId", "f2"}}, "폴더 계층이 순환합니다"},
      {{{"/folders/1/parentId", "nowhere"}}, "상위 폴더가 없습니다"},
      {{{"/folders/1/parentId", ""}}, "<ok>"},
      {{{"/folders/1/parentId", nullptr}}, "<ok>"},
      {{{"/folders/1/parentId", remove}}, "<ok>"},
  });
}

TEST(Validate, FolderTreeOfManyLevels) {
  Json doc = fullDocument();
  Json folders = Json::array();
  // 2000 folders, the most a list may hold (2001 environments fail in ListsAndIdentities), chained
  // so that each d(i) sits under d(i-1).
  for (int i = 0; i < 2000; ++i) {
    folders.push_back({{"id", "d" + std::to_string(i)},
                       {"name", "n"},
                       {"parentId", i == 0 ? std::string() : "d" + std::to_string(i - 1)}});
  }
  doc["folders"] = folders;
  doc["requests"][0]["folderId"] = "d1999";
  EXPECT_EQ(messageOf(doc), "<ok>");
  // Pointing the top folder at the deepest one turns the whole chain into a single 2000-folder
  // loop.
  doc["folders"][0]["parentId"] = "d1999";
  EXPECT_EQ(messageOf(doc), "폴더 계층이 순환합니다");
  // Now the chain ends in an id that no folder has, so the dangling-parent message is reported
  // instead of the loop message.
  doc["folders"][0]["parentId"] = "gone";
  EXPECT_EQ(messageOf(doc), "상위 폴더가 없습니다");
}

// The pair rules the cases pin down: at most 2000 entries, a key of up to 800 bytes, a string
// value of up to 1048576 bytes, boolean enabled and secret flags, and no non-empty value on a
// secret entry in globals or environments.
TEST(Validate, PairRulesInGlobalsAndEnvironments) {
  expectMessages({
      {{{"/globals", remove}}, "변수/헤더 목록을 확인하세요"},
      {{{"/globals", pairs(2001)}}, "변수/헤더 목록을 확인하세요"},
      {{{"/globals", pairs(2000)}}, "<ok>"},
      {{{"/globals/0", "k=v"}}, "변수/헤더 항목 형식을 확인하세요"},
      {{{"/globals/0/key", remove}}, "key 문자열 값을 확인하세요"},
      {{{"/globals/0/key", bytes(801)}}, "key 문자열 값을 확인하세요"},
      {{{"/globals/0/key", hangulBytes(800)}}, "<ok>"},
      {{{"/globals/0/value", 5}}, "value 문자열 값을 확인하세요"},
      {{{"/globals/0/value", nullptr}}, "value 문자열 값을 확인하세요"},
      {{{"/globals/0/value", bytes(1048577)}}, "value 문자열 값을 확인하세요"},
      {{{"/globals/0/value", bytes(1048576)}}, "<ok>"},
      {{{"/globals/0/enabled", "yes"}}, "enabled 사용 여부를 확인하세요"},
      {{{"/globals/0/secret", nullptr}}, "secret 사용 여부를 확인하세요"},
      {{{"/globals/1/value", "s3cret"}}, "비밀값은 개인 비밀값 저장소에 넣으세요"},
      {{{"/globals/1/value", remove}}, "<ok>"},
      {{{"/globals/1/secret", false}, {"/globals/1/value", "plain"}}, "<ok>"},
      {{{"/environments/0/values", remove}}, "변수/헤더 목록을 확인하세요"},
      {{{"/environments/0/values/0/value", "s3cret"}}, "비밀값은 개인 비밀값 저장소에 넣으세요"},
      {{{"/environments/0/values/0/enabled", 1}}, "enabled 사용 여부를 확인하세요"},
  });
}

// A folder reference must name a folder, not just any id; an absent or non-string URL gets the
// same message as an over-long one; and the method is compared case-sensitively against a fixed
// list, whatever the protocol.
TEST(Validate, RequestIdentityAndParts) {
  const std::string parts = "본문/인증/설정을 확인하세요";
  expectMessages({
      {{{"/requests/0/folderId", 7}}, "요청 폴더 ID 형식을 확인하세요"},
      {{{"/requests/0/folderId", "nope"}}, "요청 폴더가 없습니다"},
      {{{"/requests/0/folderId", "ws"}}, "요청 폴더가 없습니다"},  // an id, but not a folder's
      {{{"/requests/0/folderId", ""}}, "<ok>"},
      {{{"/requests/0/folderId", nullptr}}, "<ok>"},
      {{{"/requests/0/folderId", remove}}, "<ok>"},
      {{{"/requests/0/url", remove}}, "요청 주소가 너무 깁니다"},
      {{{"/requests/0/url", 42}}, "요청 주소가 너무 깁니다"},
      {{{"/requests/0/url", bytes(20001)}}, "요청 주소가 너무 깁니다"},
      {{{"/requests/0/url", bytes(20000)}}, "<ok>"},
      {{{"/requests/0/method", "get"}}, "HTTP 메서드를 확인하세요"},
      {{{"/requests/0/method", "get"}, {"/requests/0/protocol", "websocket"}}, "HTTP 메서드를 확인하세요"},
      {{{"/requests/0/method", "CONNECT"}}, "HTTP 메서드를 확인하세요"},
      {{{"/requests/0/method", remove}}, "HTTP 메서드를 확인하세요"},
      {{{"/requests/0/query", remove}}, "변수/헤더 목록을 확인하세요"},
      {{{"/requests/0/headers/0", nullptr}}, "변수/헤더 항목 형식을 확인하세요"},
      {{{"/requests/0/variables", Json::array({{{"value", "v"}}})}}, "key 문자열 값을 확인하세요"},
      // Secret values are only kept out of globals and environments.
      {{{"/requests/0/headers/0/secret", true}}, "<ok>"},
      {{{"/requests/0/body", nullptr}}, parts},
      {{{"/requests/0/auth", remove}}, parts},
      {{{"/requests/0/settings", Json::array()}}, parts},
  });
  // The seven methods accepted when written in upper case.
  for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"}) {
    EXPECT_EQ(messageOf(applied({{"/requests/0/method", method}})), "<ok>") << method;
  }
}

// Protocol is case-sensitive and at most 100 bytes; order may be any number, fractions included;
// body mode must name a known mode; auth "in" takes header, query or empty; timeout is an integer
// from 0 to 300000; each script is at most 262144 bytes.
TEST(Validate, RequestDetails) {
  // Detail messages are built by joining the key's name with a fixed suffix, so the expectations
  // are built the same way.
  const std::string text = " 문자열 값을 확인하세요";
  const std::string kind = "지원하지 않는 ";
  expectMessages({
      {{{"/requests/0/protocol", "ftp"}}, kind + "protocol 종류입니다"},
      {{{"/requests/0/protocol", "HTTP"}}, kind + "protocol 종류입니다"},
      {{{"/requests/0/protocol", 1}}, "protocol" + text},
      {{{"/requests/0/protocol", bytes(101)}}, "protocol" + text},
      {{{"/requests/0/protocol", ""}}, "<ok>"},
      {{{"/requests/0/protocol", remove}}, "<ok>"},
      {{{"/requests/0/order", "1"}}, "요청 순서 숫자를 확인하세요"},
      {{{"/requests/0/order", nullptr}}, "요청 순서 숫자를 확인하세요"},
      {{{"/requests/0/order", 2.5}}, "<ok>"},
      {{{"/requests/0/order", remove}}, "<ok>"},

      {{{"/requests/0/body/mode", remove}}, "mode" + text},
      {{{"/requests/0/body/mode", ""}}, kind + "mode 종류입니다"},
      {{{"/requests/0/body/mode", "JSON"}}, kind + "mode 종류입니다"},
      {{{"/requests/0/body/text", 5}}, "text" + text},
      {{{"/requests/0/body/query", nullptr}}, "query" + text},
      {{{"/requests/0/body/variables", bytes(1048577)}}, "variables" + text},
      {{{"/requests/0/body/fields", Json::object()}}, "변수/헤더 목록을 확인하세요"},
      {{{"/requests/0/body/fields/0/enabled", "y"}}, "enabled 사용 여부를 확인하세요"},
      {{{"/requests/0/body/fields", remove}}, "<ok>"},

      {{{"/requests/0/auth/type", remove}}, "type" + text},
      {{{"/requests/0/auth/type", "digest"}}, kind + "type 종류입니다"},
      {{{"/requests/0/auth/token", 1}}, "token" + text},
      {{{"/requests/0/auth/password", bytes(20001)}}, "password" + text},
      {{{"/requests/0/auth/value", bytes(20000)}}, "<ok>"},
      {{{"/requests/0/auth/in", "cookie"}}, kind + "in 종류입니다"},
      {{{"/requests/0/auth/in", ""}}, "<ok>"},
      {{{"/requests/0/auth/in", "query"}}, "<ok>"},
      {{{"/requests/0/auth/in", remove}}, "<ok>"},

      {{{"/requests/0/settings/timeout", 300000}}, "<ok>"},
      {{{"/requests/0/settings/timeout", 0}}, "<ok>"},
      {{{"/requests/0/settings/timeout", remove}}, "<ok>"},
      {{{"/requests/0/settings/timeout", 300001}}, "timeout 정수 범위를 확인하세요"},
      {{{"/requests/0/settings/timeout", 1.5}}, "timeout 정수 범위를 확인하세요"},
      {{{"/requests/0/settings/timeout", -1}}, "timeout 정수 범위를 확인하세요"},
      {{{"/requests/0/settings/timeout", "30000"}}, "timeout 정수 범위를 확인하세요"},
      {{{"/requests/0/settings/timeout", nullptr}}, "timeout 정수 범위를 확인하세요"},
      {{{"/requests/0/settings/followRedirects", "true"}}, "followRedirects 사용 여부를 확인하세요"},

      {{{"/requests/0/description", 1}}, "description" + text},
      {{{"/requests/0/description", bytes(1048577)}}, "description" + text},
      {{{"/requests/0/scripts", "x"}}, "스크립트 형식을 확인하세요"},
      {{{"/requests/0/scripts", nullptr}}, "스크립트 형식을 확인하세요"},
      {{{"/requests/0/scripts/preRequest", bytes(262145)}}, "preRequest" + text},
      {{{"/requests/0/scripts/tests", bytes(262144)}}, "<ok>"},
      {{{"/requests/0/scripts", remove}}, "<ok>"},
  });
}

// Tests are capped at 200 and examples at 100, and examples may be absent. Variable names may not
// start with a digit, contain spaces or exceed 200 bytes. An example status is a string: empty,
// exactly "default", or plain digits from 100 to 599.
TEST(Validate, ChecksExtractionsAndExamples) {
  const std::string text = " 문자열 값을 확인하세요";
  const std::string status = "응답 예시 상태 코드를 확인하세요";
  expectMessages({
      {{{"/requests/0/tests", remove}}, "tests 목록을 확인하세요"},
      {{{"/requests/0/tests", repeated(201, {{"type", "status"}})}}, "tests 목록을 확인하세요"},
      {{{"/requests/0/tests/0", "status"}}, "검사 항목 형식을 확인하세요"},
      {{{"/requests/0/tests/0/type", "regex"}}, "지원하지 않는 type 종류입니다"},
      {{{"/requests/0/tests/0/name", bytes(801)}}, "name" + text},
      {{{"/requests/0/tests/0/path", 1}}, "path" + text},
      {{{"/requests/0/tests/0/enabled", "no"}}, "enabled 사용 여부를 확인하세요"},

      {{{"/requests/0/extract", remove}}, "extract 목록을 확인하세요"},
      {{{"/requests/0/extract/0", 1}}, "추출 항목 형식을 확인하세요"},
      {{{"/requests/0/extract/0/path", remove}}, "path" + text},
      {{{"/requests/0/extract/0/variable", "1abc"}}, "추출 변수 이름을 확인하세요"},
      {{{"/requests/0/extract/0/variable", ""}}, "추출 변수 이름을 확인하세요"},
      {{{"/requests/0/extract/0/variable", remove}}, "추출 변수 이름을 확인하세요"},
      {{{"/requests/0/extract/0/variable", "a b"}}, "추출 변수 이름을 확인하세요"},
      {{{"/requests/0/extract/0/variable", "x" + bytes(200)}}, "추출 변수 이름을 확인하세요"},
      {{{"/requests/0/extract/0/variable", "x" + bytes(199)}}, "<ok>"},
      {{{"/requests/0/extract/0/variable", "_x-1"}}, "<ok>"},
      {{{"/requests/0/extract/0/enabled", 0}}, "enabled 사용 여부를 확인하세요"},

      {{{"/requests/0/examples", remove}}, "<ok>"},
      {{{"/requests/0/examples", Json::object()}}, "examples 목록을 확인하세요"},
      {{{"/requests/0/examples", repeated(101, Json::object())}}, "examples 목록을 확인하세요"},
      {{{"/requests/0/examples/0", nullptr}}, "응답 예시 형식을 확인하세요"},
      {{{"/requests/0/examples/0/contentType", 5}}, "contentType" + text},
      {{{"/requests/0/examples/0/body", bytes(1048577)}}, "body" + text},
      {{{"/requests/0/examples/0/status", 200}}, "status" + text},
      {{{"/requests/0/examples/0/status", "default"}}, "<ok>"},
      {{{"/requests/0/examples/0/status", ""}}, "<ok>"},
      {{{"/requests/0/examples/0/status", "100"}}, "<ok>"},
      {{{"/requests/0/examples/0/status", "599"}}, "<ok>"},
      {{{"/requests/0/examples/0/status", "99"}}, status},
      {{{"/requests/0/examples/0/status", "600"}}, status},
      {{{"/requests/0/examples/0/status", "Default"}}, status},
      {{{"/requests/0/examples/0/status", "2OO"}}, status},
      {{{"/requests/0/examples/0/status", " 200"}}, status},
      {{{"/requests/0/examples/0/status", "200.0"}}, status},
      {{{"/requests/0/examples/0/status", "-"}}, status},
      {{{"/requests/0/examples/0/status", "99999999999999999999200"}}, status},
  });
}

// Stream limits are integers: up to 1000 messages and up to 300000 ms. protoFiles holds at most
// 128 paths of up to 2000 bytes, each ending in ".proto" in any letter case, with no control
// characters; ".." or ".git" rejected as whole segments under either slash.
TEST(Validate, StreamAndGrpc) {
  const std::string list = "proto 파일 목록을 확인하세요";
  const std::string path = "proto 파일 경로를 확인하세요";
  // Wraps a replacement of the whole protoFiles list so the path rows stay short.
  auto protos = [](Json files) { return Change{"/requests/0/grpc/protoFiles", std::move(files)}; };
  expectMessages({
      {{{"/requests/0/stream", "x"}}, "스트림 설정 형식을 확인하세요"},
      {{{"/requests/0/stream", nullptr}}, "스트림 설정 형식을 확인하세요"},
      {{{"/requests/0/stream/maxMessages", 1001}}, "maxMessages 정수 범위를 확인하세요"},
      {{{"/requests/0/stream/maxMessages", 1000}}, "<ok>"},
      {{{"/requests/0/stream/durationMs", 300001}}, "durationMs 정수 범위를 확인하세요"},
      {{{"/requests/0/stream/durationMs", 0.5}}, "durationMs 정수 범위를 확인하세요"},
      {{{"/requests/0/stream", Json::object()}}, "<ok>"},

      {{{"/requests/0/grpc", Json::array()}}, "gRPC 설정 형식을 확인하세요"},
      {{{"/requests/0/grpc/method", bytes(501)}}, "method 문자열 값을 확인하세요"},
      {{protos("api.proto")}, "protoFiles 목록을 확인하세요"},
      {{protos(repeated(129, "a.proto"))}, "protoFiles 목록을 확인하세요"},
      {{protos(repeated(128, "a.proto"))}, "<ok>"},
      {{protos({"Api.PROTO", "sub/api.proto", "a..b.proto", "x/.github/c.proto"})}, "<ok>"},
      {{protos({"api.txt"})}, list},
      {{protos({"proto"})}, list},
      {{protos({7})}, list},
      {{protos({"a\nb.proto"})}, list},
      {{protos({"a\rb.proto"})}, list},
      {{protos({std::string("a\0b.proto", 9)})}, list},
      {{protos({bytes(1995) + ".proto"})}, list},
      {{protos({bytes(1994) + ".proto"})}, "<ok>"},
      {{protos({"a/../b.proto"})}, path},
      {{protos({"../b.proto"})}, path},
      {{protos({"a\\.git\\b.proto"})}, path},
      {{protos({"sub\\..\\..\\x.proto"})}, path},
      {{protos({".git/x.proto"})}, path},
      {{protos({"ok.proto", "a/../b.proto"})}, path},
      {{{"/requests/0/grpc/protoFiles", remove}}, "<ok>"},
  });
}

TEST(Validate, DocumentSizeLimit) {
  // Pad an unknown key so that the encoded document lands exactly on the limit.
  Json doc = fullDocument();
  // An unknown key, which validation never checks, lets the encoded size be tuned without tripping
  // any other rule.
  doc["padding"] = "";
  // Measured with the padding empty, so each ASCII byte added afterwards adds exactly one encoded
  // byte.
  size_t base = EncodedJsonSize(doc);
  doc["padding"] = bytes(kMaxDocumentBytes - base);
  ASSERT_EQ(EncodedJsonSize(doc), kMaxDocumentBytes);
  EXPECT_EQ(messageOf(doc), "<ok>");
  doc["padding"] = bytes(kMaxDocumentBytes - base + 1);
  EXPECT_EQ(messageOf(doc), "작업공간은 최대 32MB입니다");
  // The header's own checks come first, and the size before every later check.
  doc["padding"] = bytes(kMaxDocumentBytes);
  doc["name"] = "";
  EXPECT_EQ(messageOf(doc), "작업공간 형식/이름을 확인하세요");
  doc["name"] = "Team";
  // A bad scriptsEnabled flag and a null request list are both hidden by the size fault, so the
  // size check runs before both.
  doc["scriptsEnabled"] = 1;
  doc["requests"] = nullptr;
  EXPECT_EQ(messageOf(doc), "작업공간은 최대 32MB입니다");
}

// Texts of control characters and long numbers are small in memory but large once encoded:
// the limit applies to the encoded form.
TEST(Validate, DocumentSizeLimitCountsTheEncodedForm) {
  const Json controlChar = "\x01";
  const Json longNumber = -2.2250738585072014e-308;
  ASSERT_EQ(EncodedJsonSize(controlChar), 8u);  // "\u0001" in quotes
  ASSERT_EQ(EncodedJsonSize(longNumber), 24u);

  Json doc = fullDocument();
  doc["padding"] = "";
  size_t base = EncodedJsonSize(doc);
  // Each \x01 costs six encoded bytes, so this is the most that fit; for example, with 20 bytes to
  // spare, 3 fit in 18 bytes and a fourth would need 24.
  const size_t escapedChars = (kMaxDocumentBytes - base) / 6;
  doc["padding"] = std::string(escapedChars + 1, '\x01');
  EXPECT_EQ(messageOf(doc), "작업공간은 최대 32MB입니다");
  doc["padding"] = std::string(escapedChars, '\x01');
  EXPECT_EQ(messageOf(doc), "<ok>");

  // n numbers in the padding list encode to base + 25 n - 1 bytes.
  doc["padding"] = Json::array();
  base = EncodedJsonSize(doc);
  // Each number costs 24 bytes plus a comma, except the first, so n numbers cost 25n - 1. The
  // largest n that fits is (remaining + 1) / 25; with 49 bytes to spare that is 2.
  const size_t numbers = (kMaxDocumentBytes - base + 1) / 25;
  doc["padding"] = repeated(numbers + 1, longNumber);
  EXPECT_EQ(messageOf(doc), "작업공간은 최대 32MB입니다");
  doc["padding"] = repeated(numbers, longNumber);
  EXPECT_EQ(messageOf(doc), "<ok>");
}

// Each row plants two or more faults, and the expected message is the one from the check that runs
// first, which fixes the order of checks.
TEST(Validate, EarlierCheckWins) {
  expectMessages({
      {{{"/name", ""}, {"/scriptsEnabled", 1}}, "작업공간 형식/이름을 확인하세요"},
      {{{"/scriptsEnabled", 1}, {"/requests", 1}}, "스크립트 사용 여부를 확인하세요"},
      // Lists are read in the order requests, folders, environments.
      {{{"/environments", 1}, {"/folders", 1}, {"/requests", 1}}, "requests 목록을 확인하세요"},
      {{{"/environments", 1}, {"/folders", 1}}, "folders 목록을 확인하세요"},
      // Every folder is read before any environment.
      {{{"/environments/0/id", "r1"}, {"/folders/1/parentId", 5}}, "상위 폴더 ID 형식을 확인하세요"},
      {{{"/folders/0/id", "r1"}, {"/environments", 1}}, "항목 ID/이름이 중복되거나 올바르지 않습니다"},
      {{{"/folders/0/parentId", "f1"}, {"/globals", nullptr}}, "폴더 계층이 순환합니다"},
      {{{"/globals/1/value", "x"}, {"/environments/0/values", nullptr}}, "비밀값은 개인 비밀값 저장소에 넣으세요"},
      {{{"/environments/0/values", nullptr}, {"/requests/0/url", nullptr}}, "변수/헤더 목록을 확인하세요"},
      {{{"/requests/0/folderId", 1}, {"/requests/0/url", nullptr}}, "요청 폴더 ID 형식을 확인하세요"},
      {{{"/requests/0/url", nullptr}, {"/requests/0/method", "get"}}, "요청 주소가 너무 깁니다"},
      {{{"/requests/0/method", "get"}, {"/requests/0/query", nullptr}}, "HTTP 메서드를 확인하세요"},
      {{{"/requests/0/variables", nullptr}, {"/requests/0/body", nullptr}}, "변수/헤더 목록을 확인하세요"},
      {{{"/requests/0/settings", nullptr}, {"/requests/0/protocol", "ftp"}}, "본문/인증/설정을 확인하세요"},
      {{{"/requests/0/protocol", "ftp"}, {"/requests/0/order", "x"}}, "지원하지 않는 protocol 종류입니다"},
      {{{"/requests/0/order", "x"}, {"/requests/0/body/mode", "x"}}, "요청 순서 숫자를 확인하세요"},
      {{{"/requests/0/body/fields", 1}, {"/requests/0/auth/type", "x"}}, "변수/헤더 목록을 확인하세요"},
      {{{"/requests/0/auth/in", "x"}, {"/requests/0/settings/timeout", -1}}, "지원하지 않는 in 종류입니다"},
      {{{"/requests/0/settings/followRedirects", 1}, {"/requests/0/description", 1}},
       "followRedirects 사용 여부를 확인하세요"},
      {{{"/requests/0/description", 1}, {"/requests/0/scripts", 1}}, "description 문자열 값을 확인하세요"},
      {{{"/requests/0/scripts", 1}, {"/requests/0/tests", 1}}, "스크립트 형식을 확인하세요"},
      {{{"/requests/0/tests", 1}, {"/requests/0/extract", 1}}, "tests 목록을 확인하세요"},
      {{{"/requests/0/extract", 1}, {"/requests/0/examples", 1}}, "extract 목록을 확인하세요"},
      {{{"/requests/0/examples", 1}, {"/requests/0/stream", 1}}, "examples 목록을 확인하세요"},
      {{{"/requests/0/stream", 1}, {"/requests/0/grpc", 1}}, "스트림 설정 형식을 확인하세요"},
      // Within one pair, key before value before enabled before secret before the secret rule.
      {{{"/globals/1/key", 1}, {"/globals/1/value", 1}}, "key 문자열 값을 확인하세요"},
      {{{"/globals/1/value", 1}, {"/globals/1/enabled", 1}}, "value 문자열 값을 확인하세요"},
      {{{"/globals/1/enabled", 1}, {"/globals/1/secret", 1}}, "enabled 사용 여부를 확인하세요"},
      // Requests are checked in list order.
      {{{"/requests/1", secondRequest()}, {"/requests/1/url", 1}, {"/requests/0/method", "x"}},
       "HTTP 메서드를 확인하세요"},
      {{{"/requests/1", secondRequest()}, {"/requests/1/method", "x"}, {"/requests/0/url", 1}},
       "요청 주소가 너무 깁니다"},
  });
}

// Unknown keys at every level, of any type, pass validation and survive Copy unchanged.
TEST(Validate, UnknownKeysPassAndSurviveCopy) {
  Json doc = fullDocument();
  doc["theme"] = {{"dark", true}};
  doc["folders"][0]["color"] = 3;
  doc["environments"][0]["note"] = nullptr;
  doc["globals"][0]["comment"] = Json::array({1, 2});
  Json& request = doc["requests"][0];
  request["pinned"] = true;
  request["body"]["encoding"] = "utf-8";
  request["auth"]["scheme"] = {{"x", 1}};
  request["settings"]["retries"] = 3;
  request["tests"][0]["tolerance"] = 0.5;
  request["extract"][0]["from"] = "body";
  request["examples"][0]["headers"] = {{"X", "1"}};
  request["stream"]["reconnect"] = false;
  request["grpc"]["metadata"] = Json::array();
  request["scripts"]["lang"] = "js";
  EXPECT_EQ(messageOf(doc), "<ok>");
  Json copy = Copy(doc);
  EXPECT_EQ(copy, doc);
  EXPECT_EQ(messageOf(copy), "<ok>");
}

// Validation walks no unknown subtree, so hostile nesting anywhere costs no stack.
TEST(Validate, DeeplyNestedValuesDoNotExhaustTheStack) {
  // Built and moved into place without nlohmann's recursive copy.
  auto deep = [] {
    // Each level is moved into a new outer array, so building 100000 levels needs no recursion.
    Json value = Json::array();
    for (int i = 0; i < 100000; ++i) {
      Json outer = Json::array();
      outer.push_back(std::move(value));
      value = std::move(outer);
    }
    return value;
  };
  Json doc = fullDocument();
  doc["requests"][0]["tests"][0]["expected"] = deep();
  EXPECT_EQ(messageOf(doc), "<ok>");
  // The same depth where a string is required fails on type alone, so the value is rejected
  // without being walked.
  doc["globals"][0]["value"] = deep();
  EXPECT_EQ(messageOf(doc), "value 문자열 값을 확인하세요");
}

// Every member replaced by every kind of wrong value: validation answers, never throws and
// never changes the document.
TEST(Validate, HostileShapesNeverCrash) {
  // One value of every JSON type, plus arrays holding null, an empty object, or mixed items.
  const Json hostile[] = {nullptr,
                          5,
                          -1.5,
                          "x",
                          true,
                          Json::array(),
                          Json::object(),
                          Json::array({nullptr}),
                          Json::array({Json::object()}),
                          Json::array({5, "x"})};
  for (const Json& root : hostile) {
    // Any root that is not an object, arrays included, gets the header message.
    EXPECT_EQ(messageOf(root), "작업공간 형식/이름을 확인하세요") << root.dump();
  }
  // The empty pointer names the root, so every top-level key is swept as well.
  std::vector<std::string> containers = {"",
                                         "/globals/0",
                                         "/folders/0",
                                         "/environments/0",
                                         "/environments/0/values/0",
                                         "/requests/0",
                                         "/requests/0/headers/0",
                                         "/requests/0/body",
                                         "/requests/0/body/fields/0",
                                         "/requests/0/auth",
                                         "/requests/0/settings",
                                         "/requests/0/scripts",
                                         "/requests/0/tests/0",
                                         "/requests/0/extract/0",
                                         "/requests/0/examples/0",
                                         "/requests/0/stream",
                                         "/requests/0/grpc"};
  const Json full = fullDocument();
  int checked = 0;
  for (const std::string& container : containers) {
    // Only keys present in the full document are replaced, so the sweep covers each known key of
    // each container.
    for (const auto& [key, unused] : full.at(Pointer(container)).items()) {
      for (const Json& value : hostile) {
        Json doc = full;
        doc[Pointer(container + "/" + key)] = value;
        Json before = doc;
        Status status = Ok();
        ASSERT_NO_THROW(status = Validate(doc)) << container << "/" << key << " = " << value.dump();
        EXPECT_EQ(doc, before);
        ++checked;
      }
    }
  }
  // Guards against the sweep silently shrinking, for example if a container pointer no longer
  // resolves to any keys.
  EXPECT_GT(checked, 500);
  // Whole lists and their elements replaced by hostile values.
  for (const char* list : {"/globals", "/folders", "/environments", "/requests", "/requests/0/query",
                           "/requests/0/tests", "/requests/0/grpc/protoFiles"}) {
    for (const Json& value : hostile) {
      Json doc = full;
      // A list of two identical hostile items; for each list and each value, one of the two must
      // fail its element checks.
      doc[Pointer(list)] = Json::array({value, value});
      Status status = Ok();
      ASSERT_NO_THROW(status = Validate(doc)) << list << " = " << value.dump();
      EXPECT_FALSE(status.ok()) << list << " = " << value.dump();
    }
  }
}

}  // namespace
}  // namespace corvane::model
