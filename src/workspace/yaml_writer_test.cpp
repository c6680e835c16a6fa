/*
 * Tests toYAML by writing values, reading them back with Normalize and comparing the result with
 * the tree it came from. Fixed expectations also pin down which strings get quoted, the sorted
 * block layout and the literal blocks. The helpers roundTrip, everywhere and expectRoundTrip carry
 * the round trip. everywhere places one string as a value, as a key, as an array element and
 * inside nested mappings, so each case is checked in every position a document can hold it.
 * Further tests cover doubles, nesting up to kMaxYamlDepth, refused inputs with their exact
 * messages, and the byte limit.
 */
#include "workspace/yaml_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "model/model.h"
#include "workspace/yaml_reader.h"

namespace corvane::workspace {
namespace {

using ::testing::HasSubstr;

// Writes the value and reads it back the way Load does.
Json roundTrip(const Json& value) {
  // A failed write is recorded as a test failure and gives null, so the caller's own comparison
  // then fails instead of reading an error's value.
  Result<std::string> text = toYAML(value);
  EXPECT_TRUE(text.ok()) << text.error().message();
  if (!text.ok()) return nullptr;
  Result<Json> back = Normalize(*text);
  // The written text goes into the message, so the YAML the reader refused is visible in the test
  // log.
  EXPECT_TRUE(back.ok()) << back.error().message() << "\n--- written:\n" << *text;
  return back.ok() ? *back : Json(nullptr);
}

// The string in every place a document can hold it: as a value, as a key, as an array
// element, and inside mappings nested in arrays and mappings.
Json everywhere(const std::string& s) {
  // The string is a key at three depths: top level, in the list's mapping and under nested. In one
  // mapping it is both key and value, so key and value placement are exercised in the same
  // document.
  return Json{{"value", s},
              {s, "key"},
              {"list", Json::array({s, Json{{"k", s}, {s, s}}, Json::array({s})})},
              {"nested", {{"deeper", {{"v", s}, {"n", 1}}}, {s, {{"v", s}}}}}};
}

// The string written and the string expected back are separate parameters, because invalid UTF-8
// comes back in its repaired form rather than as written.
void expectRoundTrip(const std::string& written, const std::string& readBack) {
  const Json back = roundTrip(everywhere(written));
  // On a mismatch the YAML is written again for the message; value() is called unchecked here
  // because roundTrip has already required that write to succeed.
  EXPECT_TRUE(JsonEqual(back, everywhere(readBack))) << "read back: " << EncodeJson(back) << "\n--- written:\n"
                                                     << toYAML(everywhere(written)).value();
}

TEST(YamlWriter, EveryTypedStringReadsBackAsTheSameString) {
  // A 5000-byte line and two 1500-byte lines check that long texts, with and without line breaks,
  // come back unchanged.
  const std::string longText(5000, 'k');
  const std::string longLines = std::string(1500, 'a') + "\n" + std::string(1500, 'b') + "\n";
  // Each entry is text a YAML reader could take for another type or structure. That includes
  // numbers in many notations, YAML 1.1 booleans and nulls, indicators, comment and document
  // markers, surrounding spaces, tabs, control and line-break characters, non-ASCII text, and
  // multi-line texts with leading or trailing breaks. The NUL case passes its length of 10 so the
  // embedded NUL stays in the string.
  const std::vector<std::string> strings = {
      "",
      " ",
      "  ",
      "200",
      "-1",
      "+1",
      "1.5",
      ".5",
      "1e3",
      "1E3",
      "-1e-3",
      "0x1F",
      "0o17",
      "017",
      "1_000",
      "1:20",
      "0b101",
      "2024-01-01",
      "2024-01-01T10:00:00Z",
      ".inf",
      "-.inf",
      ".Inf",
      ".nan",
      ".NaN",
      "true",
      "True",
      "TRUE",
      "false",
      "null",
      "Null",
      "NULL",
      "~",
      "yes",
      "No",
      "ON",
      "off",
      "y",
      "n",
      "Y",
      "<<",
      "=",
      "  leading",
      "trailing  ",
      " both ",
      "a: b",
      "a:",
      "a:b",
      "https://api.example.com/users?q=1&x=2#frag",
      "a #b",
      "a#b",
      "#comment",
      "- item",
      "-",
      "--",
      "---",
      "...",
      "? q",
      "?",
      ":",
      ",",
      "[a]",
      "]",
      "{a}",
      "}",
      "{{baseUrl}}/users",
      "&anchor",
      "*alias",
      "!tag",
      "!!str x",
      "|",
      "|-",
      ">",
      "'single'",
      "\"double\"",
      "%TAG",
      "@at",
      "`tick",
      "a\tb",
      "\t",
      "tab\t",
      "\tlead",
      "\ttab first\nnext\n",
      std::string("nul\0inside", 10),
      "\x01\x02\x7f",
      "\x1b[31mred",
      "\r",
      "a\r\nb",
      "\r\n",
      "line\nbreak",
      "\n",
      "\n\n",
      "trail\n",
      "trail\n\n\n",
      "\nlead",
      "\n\n  lead spaces",
      "  indented\nnext",
      " \n",
      "a\n  \n  b  ",
      "last\n   ",
      "x\n\t\ty\n",
      "#not comment\n- not item\n---\n...\n",
      "key: value\n  nested: 1\n",
      "한국어 텍스트",
      "요청: 값",
      "이름 #태그",
      "줄\n바꿈\n",
      "\u00a0nbsp\u00a0",
      "\u3000전각",
      "\u0085nel",
      "a\u0085b\nc",
      "\u2028ls\u2029ps",
      "x\n\u2028",
      "\ufeffbom",
      "\uFFFE\uFFFF",
      "emoji 😀",
      "\\back\\slash\\",
      "quote\"inside",
      "it's",
      "$.data[0].id",
      "a,b",
      "k=v&x=y",
      "C:\\path",
      "%",
      "*",
      longText,
      longLines,
      longText + "\n" + longText,
  };
  for (const std::string& s : strings) {
    // The JSON encoding names the failing string in escaped form, which matters because many
    // entries are only whitespace or control characters.
    SCOPED_TRACE(EncodeJson(s));
    expectRoundTrip(s, s);
  }
}

// Exact output is expected in both directions. Strings YAML 1.1 readers would type must be
// double-quoted. URLs, non-ASCII text, a colon with no space after it, template braces and a word
// that merely starts like a boolean ("yesterday") must stay plain.
TEST(YamlWriter, QuotesWhatOtherReadersWouldTypeAndLeavesPlainTextPlain) {
  // YAML 1.1 readers take these for booleans, numbers, dates or merge keys.
  for (const std::string s :
       {"yes", "No", "ON", "off", "y", "N", "1_000", "0b101", "1:20", "2024-01-01", "<<", "=", "+.5", ".inf", "~"}) {
    // None of these strings contains a quote or backslash, so the expected text is simply key,
    // colon, space, the string in double quotes and a line feed.
    EXPECT_EQ(toYAML(Json{{"v", s}}).value(), "v: \"" + s + "\"\n");
  }
  for (const std::string s : {"https://api.example.com/users?q=1", "새 요청", "a:b", "Bearer {{token}}",
                              "application/json", "$.data[0].id", "yesterday"}) {
    EXPECT_EQ(toYAML(Json{{"v", s}}).value(), "v: " + s + "\n");
  }
}

TEST(YamlWriter, InvalidUtf8IsWrittenAsTheJsonEncodingRepairsIt) {
  for (const std::string s : {"\xff\xfe bad", "cut \xea\xb0", "\xc0\xaf", "a\xff\nb\n"}) {
    SCOPED_TRACE(EncodeJson(s));
    // RepairUTF8 gives the expected text for each byte sequence that is not valid UTF-8, in the
    // same way expected values are built elsewhere in these tests.
    expectRoundTrip(s, RepairUTF8(s));
  }
}

TEST(YamlWriter, RandomTextsFromTrickyPiecesRoundTrip) {
  const std::vector<std::string> pieces = {
      "a",  "Z",  "0", "1", ".",    "-",    "+",   ":",  " ",      "  ",     "#",    "\t",   "\n", "\r",  "'",
      "\"", "\\", "{", "}", "[",    "]",    ",",   "?",  "&",      "*",      "!",    "|",    ">",  "%",   "@",
      "`",  "~",  "e", "x", "true", "null", "yes", "가", "\u2028", "\u0085", "\x01", "\x7f", "😀",  "---", "..."};
  // A fixed seed gives the same 3000 strings on every run, so a failure can be reproduced.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  // Strings are one to eight pieces long, so pieces such as "---", "  " or "\n" land at the start,
  // the end and the middle of texts and next to each other.
  std::uniform_int_distribution<int> length(1, 8);
  for (int round = 0; round < 3000; ++round) {
    std::string s;
    for (int n = length(random); n > 0; --n) s += pieces[pick(random)];
    SCOPED_TRACE(EncodeJson(s));
    expectRoundTrip(s, s);
    // The loop stops at the first failing string so one fault does not fill the log with thousands
    // of similar failures.
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(YamlWriter, NumbersReadBackAsTheSameDouble) {
  // The list covers signed zero, a value needing all 17 significant digits (1.0 / 3), the largest
  // and smallest normal doubles, and the smallest subnormal. It also has integers past 2^53: the
  // literal 9007199254740993.0 is 2^53 + 1, which is rounded to 2^53 when parsed.
  const double numbers[] = {0.0,
                            -0.0,
                            1.0,
                            -1.0,
                            30000.0,
                            0.1,
                            1.5,
                            -1234.5678,
                            1e21,
                            1e-7,
                            1e300,
                            DBL_MAX,
                            DBL_MIN,
                            4.9e-324,
                            1.0 / 3,
                            9007199254740993.0,
                            123456789012345678.0};
  for (double number : numbers) {
    SCOPED_TRACE(number);
    const Json back = roundTrip(Json{{"v", number}, {"list", {number}}});
    // Every number must read back as a float, whole values such as 30000 included.
    ASSERT_TRUE(back["v"].is_number_float());
    EXPECT_EQ(back["v"].get<double>(), number);
    // EXPECT_EQ treats 0.0 and -0.0 as equal, so the sign bit is compared separately to show -0.0
    // keeps its sign.
    EXPECT_EQ(std::signbit(back["v"].get<double>()), std::signbit(number));
    EXPECT_EQ(back["list"][0].get<double>(), number);
  }
  const Json integers = {{"neg", int64_t{-5}}, {"pos", uint64_t{7}}};
  // Signed and unsigned 64-bit integers are expected back as doubles: -5 and 7 compare equal only
  // to -5.0 and 7.0 here.
  EXPECT_TRUE(JsonEqual(roundTrip(integers), Json{{"neg", -5.0}, {"pos", 7.0}}));
}

TEST(YamlWriter, WritesSortedBlockStyleWithLiteralBlocksForMultiLineText) {
  const Json doc = {{"timeout", 30000.0},
                    {"status", "200"},
                    {"name", "새 요청"},
                    {"empty", Json::array()},
                    {"none", Json::object()},
                    {"flag", true},
                    {"missing", nullptr},
                    {"script", "pm.test('ok');\n  done();\n"},
                    {"items", {{{"key", "a"}, {"value", " padded"}}, "x", Json::array({1.0, 2.0})}}};
  Result<std::string> text = toYAML(doc);
  ASSERT_TRUE(text.ok()) << text.error().message();
  // Keys are in byte order, from empty to timeout. Empty containers are written as [] and {}, and
  // 30000.0 has no fraction. "200" and " padded" are quoted, and a nested array opens as "- - 1".
  // The script becomes a literal block that keeps its own two-space indent inside the block's
  // two-space indent.
  EXPECT_EQ(*text,
            "empty: []\n"
            "flag: true\n"
            "items:\n"
            "  - key: a\n"
            "    value: \" padded\"\n"
            "  - x\n"
            "  - - 1\n"
            "    - 2\n"
            "missing: null\n"
            "name: 새 요청\n"
            "none: {}\n"
            "script: |\n"
            "  pm.test('ok');\n"
            "    done();\n"
            "status: \"200\"\n"
            "timeout: 30000\n");
}

TEST(YamlWriter, WholeDocumentsRoundTrip) {
  // The documents start from what model::New and model::Request build, then many request members
  // are filled with texts needing quotes, tabs, template braces or literal blocks.
  Json doc = model::New("팀 작업공간");
  Json request = model::Request();
  request["id"] = "full";
  request["method"] = "POST";
  request["protocol"] = "graphql";
  request["folderId"] = "f1";
  request["query"] = {{{"key", "page"}, {"value", "1"}, {"enabled", true}}};
  request["headers"] = {{{"key", "Authorization"}, {"value", "Bearer {{token}}"}, {"enabled", false}}};
  request["variables"] = {{{"key", "x"}, {"value", "yes"}}};
  request["body"] = {{"mode", "graphql"},
                     {"text", "{\n  \"a\": 1\n}\n"},
                     {"query", "query {\n\tuser(id: 1) { name }\n}"},
                     {"variables", "{}"},
                     {"fields", {{{"key", "f"}, {"value", "v: w"}}}}};
  request["auth"] = {{"type", "basic"}, {"username", "user"}, {"password", "{{pw}}"}};
  request["settings"] = {{"timeout", 1500.0}, {"followRedirects", false}};
  request["tests"] = {{{"type", "status"}, {"name", "ok"}, {"path", ""}, {"enabled", true}, {"expected", 200.0}}};
  request["extract"] = {{{"path", "$.id"}, {"variable", "user.id"}, {"enabled", true}}};
  request["examples"] = {
      {{"name", "ok"}, {"status", "200"}, {"contentType", "application/json"}, {"body", "{\"id\": 1}\n"}}};
  request["description"] = "# 설명\n\n- 항목: 값\n";
  request["scripts"] = {{"preRequest", "pm.environment.set('t', Date.now());\n"},
                        {"tests", "pm.test(\"status\", () => {\n  pm.response.to.have.status(200);\n});"}};
  request["stream"] = {{"maxMessages", 10.0}, {"durationMs", 5000.0}};
  request["grpc"] = {{"method", "pkg.Svc/Call"}, {"protoFiles", {"api.proto"}}};
  // An unknown member holding null, false, an empty string and an empty object checks that values
  // outside the named members survive too.
  request["unknownKey"] = {{"kept", {nullptr, false, "", Json::object()}}};
  doc["requests"].push_back(request);
  doc["folders"] = {{{"id", "f1"}, {"name", "폴더"}, {"parentId", nullptr}}};
  doc["globals"] = {{{"key", "host"}, {"value", "example.com"}, {"enabled", true}}};
  // The whole workspace, the request as stored in it and the standalone request are each compared
  // with model::Copy of themselves.
  for (const Json& value : {doc, doc["requests"][0], request}) {
    EXPECT_TRUE(JsonEqual(roundTrip(value), model::Copy(value))) << EncodeJson(value);
  }
}

TEST(YamlWriter, NestingUpToTheLimitRoundTrips) {
  Json arrays = "leaf";
  Json objects = "leaf";
  Json mixed = "leaf";
  // Each loop adds one level, 399 in all, so with the root mapping each tree is exactly
  // kMaxYamlDepth deep. The mixed tree alternates arrays and objects and gives each level a plain
  // sibling.
  for (size_t level = 1; level < kMaxYamlDepth; ++level) {
    // Moving the previous tree in avoids copying the whole chain at every level.
    arrays = Json::array({std::move(arrays)});
    objects = Json{{"k", std::move(objects)}};
    mixed = level % 2 ? Json::array({std::move(mixed), 1.0}) : Json{{"a", 1.0}, {"k", std::move(mixed)}};
  }
  for (const Json* value : {&arrays, &objects, &mixed}) {
    const Json root = {{"v", *value}};  // kMaxYamlDepth levels in all
    EXPECT_TRUE(JsonEqual(roundTrip(root), root));
  }
}

TEST(YamlWriter, RefusesWhatCannotBeReadBack) {
  Json tooDeep = "leaf";
  // There are 400 wraps here against 399 in the nesting test, so under "v" this tree is one level
  // past the limit.
  for (size_t level = 0; level < kMaxYamlDepth; ++level) tooDeep = Json::array({std::move(tooDeep)});
  Json hostile = Json::array();
  // The 100,000-deep tree must fail with the same depth message as a tree just one level over.
  for (int level = 0; level < 100000; ++level) hostile = Json{{"k", std::move(hostile)}};

  const Json deepValue = {{"v", tooDeep}};
  const Json notFinite = {{"v", NAN}};
  const Json infiniteElement = {{"v", {1.0, INFINITY}}};
  // "\xff" and "\xfe" are both invalid, so both keys turn into "a" followed by U+FFFD. The second
  // pair puts a repaired key beside one that already holds U+FFFD as valid UTF-8.
  const Json repairedKeysCollide = {{"a\xff", 1.0}, {"a\xfe", 2.0}};
  const Json repairedKeyMeetsValidKey = {{"a\xef\xbf\xbd", 1.0}, {"a\xff", 2.0}};
  // The messages are compared whole, so any change in wording, including the 400 in the text,
  // fails here.
  const std::string tooDeepMessage = "yaml: values nested more than 400 levels deep cannot be written";
  const std::string notFiniteMessage = "yaml: a number that is not finite cannot be written";
  const std::string collideMessage = "yaml: two keys become the same when their invalid UTF-8 is replaced";
  // Pointers: nlohmann's copy constructor recurses, and the hostile tree is 100,000 deep.
  const std::pair<const Json*, std::string> cases[] = {
      {&deepValue, tooDeepMessage},           {&hostile, tooDeepMessage},
      {&notFinite, notFiniteMessage},         {&infiniteElement, notFiniteMessage},
      {&repairedKeysCollide, collideMessage}, {&repairedKeyMeetsValidKey, collideMessage},
  };
  for (const auto& [value, message] : cases) {
    Result<std::string> text = toYAML(*value);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().message(), message);
  }
}

TEST(YamlWriter, StopsAtItsSizeLimit) {
  // Deep objects grow quadratically in YAML (indentation): the writer stops at its limit.
  Json deep = "leaf";
  // Starting at level 2 gives 398 wraps; with the array and the root that makes exactly
  // kMaxYamlDepth levels, so only the size limit can stop this tree.
  for (size_t level = 2; level < kMaxYamlDepth; ++level) deep = Json{{"k", std::move(deep)}};
  Json many = Json::array();
  for (int copy = 0; copy < 20; ++copy) many.push_back(deep);
  // Each copy indents its level d by about 2·d spaces, roughly 400² ≈ 160,000 bytes a copy. Twenty
  // copies come to about 3 MB, well past the 1 MiB limit.
  Result<std::string> limited = toYAML(Json{{"v", many}}, 1024 * 1024);
  ASSERT_FALSE(limited.ok());
  EXPECT_EQ(limited.error().message(), kYamlTooLarge);

  const Json small = {{"v", std::string(100, 'x')}};
  Result<std::string> exact = toYAML(small);
  ASSERT_TRUE(exact.ok());
  // The limit is inclusive: a text exactly maxBytes long is returned, and one byte less is
  // refused.
  EXPECT_TRUE(toYAML(small, exact->size()).ok());
  Result<std::string> oneShort = toYAML(small, exact->size() - 1);
  ASSERT_FALSE(oneShort.ok());
  EXPECT_EQ(oneShort.error().message(), kYamlTooLarge);
}

}  // namespace
}  // namespace corvane::workspace
