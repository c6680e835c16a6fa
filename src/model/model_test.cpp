/*
 * Checks the model functions against their promises. New must give a default workspace that passes
 * Validate, replace only blank names, and store its numbers as doubles. Request must fill in every
 * default, ID must give distinct lower-case version-4 UUIDs, and ValidID must follow the
 * identifier pattern. Copy must make deep, independent copies that keep unknown keys, match the
 * CopyJson result node for node, change nothing when applied to a copy, and survive very deep
 * nesting. The sameTree helper is stricter than ==, so kind and sign-of-zero differences show up.
 */
#include "model/model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>

#include "base/regex.h"
#include "model/validation.h"

namespace corvane::model {
namespace {

TEST(ModelNew, BlankNameGivesDefaultNameAndAValidDocument) {
  // The ideographic space and no-break space cases require Unicode-aware trimming; an ASCII-only
  // trim would keep them as names.
  for (const char* blank : {"", "   ", "\t\n", "\u3000", " \u00a0 "}) {
    SCOPED_TRACE(blank);
    Json doc = New(blank);
    EXPECT_EQ(doc["name"], std::string(kDefaultWorkspaceName));
    EXPECT_EQ(doc["schema"], 1);
    EXPECT_EQ(doc["scriptsEnabled"], false);
    EXPECT_EQ(doc["globals"], Json::array());
    EXPECT_EQ(doc["folders"], Json::array());
    EXPECT_EQ(doc["environments"], Json::array());
    ASSERT_EQ(doc["requests"].size(), 1u);
    EXPECT_EQ(doc["requests"][0]["settings"]["timeout"], 30000);
    EXPECT_EQ(doc["requests"][0]["settings"]["followRedirects"], true);
    EXPECT_TRUE(ValidID(doc["id"].get<std::string>()));
    // Every blank-name document must also pass the full shape check, so New and Validate must
    // agree on the layout.
    Status status = Validate(doc);
    EXPECT_TRUE(status.ok()) << status.error().message();
  }
}

TEST(ModelNew, NonBlankNameIsKeptUnchanged) {
  // The surrounding spaces and trailing newline survive, so New never trims a name it keeps.
  for (const char* name : {" Team API ", "x", "팀 작업공간\n"}) {
    EXPECT_EQ(New(name)["name"], name);
  }
}

TEST(ModelNew, GoesThroughCopySoNumbersAreDoubles) {
  Json doc = New("x");
  EXPECT_TRUE(doc["schema"].is_number_float());
  EXPECT_TRUE(doc["requests"][0]["order"].is_number_float());
  EXPECT_TRUE(doc["requests"][0]["settings"]["timeout"].is_number_float());
}

TEST(ModelNew, WorkspaceAndRequestGetDistinctIDs) {
  Json doc = New("x");
  EXPECT_NE(doc["id"], doc["requests"][0]["id"]);
  // Two separate New calls must also mint different workspace ids, not just the workspace and its
  // request.
  EXPECT_NE(New("x")["id"], doc["id"]);
}

TEST(ModelRequest, HasEveryDefault) {
  Json request = Request();
  EXPECT_TRUE(ValidID(request["id"].get<std::string>()));
  EXPECT_EQ(request["name"], std::string(kNewRequestName));
  EXPECT_TRUE(request["folderId"].is_null());
  EXPECT_EQ(request["order"], 0);
  EXPECT_EQ(request["method"], "GET");
  EXPECT_EQ(request["protocol"], "http");
  EXPECT_EQ(request["url"], "https://api.example.com/health");
  for (const char* key : {"query", "headers", "variables", "tests", "extract", "examples"}) {
    EXPECT_EQ(request[key], Json::array()) << key;
  }
  EXPECT_EQ(request["body"],
            (Json{{"mode", "none"}, {"text", ""}, {"query", ""}, {"variables", "{}"}, {"fields", Json::array()}}));
  EXPECT_EQ(request["auth"], (Json{{"type", "none"}}));
  EXPECT_EQ(request["settings"], (Json{{"timeout", 30000}, {"followRedirects", true}}));
  EXPECT_EQ(request["description"], "");
  EXPECT_EQ(request["scripts"], (Json{{"preRequest", ""}, {"tests", ""}}));
  // The stream and grpc sections are optional and absent by default; validation checks them only
  // when present.
  EXPECT_FALSE(request.contains("stream"));
  EXPECT_FALSE(request.contains("grpc"));
}

TEST(ModelID, IsALowerCaseVersion4UUID) {
  // The pattern fixes the version digit to 4 and the variant digit to 8, 9, a or b.
  Regex uuid("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string id = ID();
    EXPECT_TRUE(uuid.Matches(id)) << id;
    EXPECT_TRUE(ValidID(id));
    seen.insert(id);
  }
  // Fifty calls must give fifty different ids.
  EXPECT_EQ(seen.size(), 50u);
}

TEST(ModelValidID, FollowsTheIdentifierPattern) {
  struct Case {
    std::string id;
    bool valid;
  };
  // The 80 and 81 cases pin the length boundary. The newline cases reject a pattern whose "$"
  // would match before a final newline. The embedded NUL case makes sure the whole three-byte view
  // is checked, not a C string cut at the NUL.
  const Case cases[] = {
      {"a", true},
      {"Req_1-x", true},
      {std::string(80, 'z'), true},
      {std::string(81, 'z'), false},
      {"", false},
      {"a b", false},
      {"a/b", false},
      {"a.b", false},
      {"é", false},
      {"abc\n", false},
      {"\nabc", false},
      {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValidID(c.id), c.valid) << c.id;
  }
}

TEST(ModelCopy, IsDeepAndKeepsUnknownKeys) {
  Json doc = New("x");
  doc["custom"] = {{"nested", {1, "two", nullptr, {{"deep", true}}}}};
  doc["requests"][0]["x-extra"] = "kept";
  doc["requests"][0]["body"]["future"] = {{"k", 3}};
  // The integer stored here must come out of Copy as a double, as checked below.
  doc["order"] = 7;  // an integer kind before the copy

  Json copy = Copy(doc);
  // Equality here compares values only, so the copy matches even though its integer became a
  // double.
  EXPECT_EQ(copy, doc);
  EXPECT_EQ(copy["custom"]["nested"][3]["deep"], true);
  EXPECT_EQ(copy["requests"][0]["x-extra"], "kept");
  EXPECT_EQ(copy["requests"][0]["body"]["future"]["k"], 3);
  EXPECT_TRUE(copy["order"].is_number_float());
  EXPECT_TRUE(Validate(copy).ok());

  // Changing the copy must leave the original untouched, which shows that nested objects and
  // arrays are not shared.
  copy["requests"][0]["name"] = "changed";
  copy["custom"]["nested"][0] = 99;
  EXPECT_EQ(doc["requests"][0]["name"], std::string(kNewRequestName));
  EXPECT_EQ(doc["custom"]["nested"][0], 1);
}

// Same kind and value at every node; a negative zero differs from zero.
::testing::AssertionResult sameTree(const Json& a, const Json& b) {
  if (a.type() != b.type()) {
    return ::testing::AssertionFailure() << a.type_name() << " vs " << b.type_name();
  }
  if (a.is_number_float() && std::signbit(a.get<double>()) != std::signbit(b.get<double>())) {
    return ::testing::AssertionFailure() << "sign of zero";
  }
  if (a.is_array() || a.is_object()) {
    if (a.size() != b.size()) return ::testing::AssertionFailure() << "sizes differ";
    // Only the first iterator needs an end test, because the sizes were checked equal just above.
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
      if (a.is_object() && x.key() != y.key()) return ::testing::AssertionFailure() << x.key();
      if (auto r = sameTree(*x, *y); !r) return r;
    }
    return ::testing::AssertionSuccess();
  }
  if (a != b) return ::testing::AssertionFailure() << a.dump() << " vs " << b.dump();
  return ::testing::AssertionSuccess();
}

// Copy builds the tree directly; it must give exactly what going through the text gives.
TEST(ModelCopy, EqualsEncodingAndDecodingAgain) {
  // The values cover integers beyond exact double range, non-finite numbers that must become null,
  // invalid UTF-8 that must be repaired, binary values, empty keys and scalars at the top level.
  const Json values[] = {
      Json{{"int", 7},
           {"negative", -3},
           {"unsigned", std::numeric_limits<uint64_t>::max()},
           {"min", std::numeric_limits<int64_t>::min()},
           {"fraction", 0.1},
           {"tiny", 1e-7},
           {"huge", 1e300},
           {"e21", 1e21},
           {"two63", 9223372036854775808.0}},
      Json::array({-0.0, std::nan(""), std::numeric_limits<double>::infinity(), true, nullptr}),
      Json::array({"ok", "bad\xff", "\xc3", "\xe2\x80\xa8", std::string("nul\0in", 6), "\x01", "한글"}),
      // Keys that repair to the same text collide as they do when the text is read back.
      Json{{"a\x80", 1}, {"a\xef\xbf\xbd", 2}, {"a\xff", 3}, {"b", 4}},
      Json{{"a\x80", 1}, {"a\xef\xbf\xbd", 2}},
      Json::binary({1, 2, 3}),
      Json{{"list", Json::array({Json::object(), Json::array(), Json::binary({1})})}, {"", 0}},
      5,
      "text",
      Json(),
  };
  for (const Json& value : values) {
    SCOPED_TRACE(EncodeJson(value));
    Json copy = Copy(value);
    EXPECT_TRUE(sameTree(copy, CopyJson(value)));
    // Running Copy on its own output must be a fixed point, down to number kinds.
    EXPECT_TRUE(sameTree(Copy(copy), copy)) << "copying a copy must change nothing";
  }
}

// The test builds 100000 levels of objects, which is deep enough that a copy recursing once per
// level would be expected to overflow the stack.
TEST(ModelCopy, DeeplyNestedValuesDoNotExhaustTheStack) {
  Json value = Json::array();
  for (int i = 0; i < 100000; ++i) {
    Json outer = Json::object();
    // Moving each level into its parent keeps building the chain linear instead of copying the
    // growing tree every time.
    outer["k"] = std::move(value);
    value = std::move(outer);
  }
  EXPECT_TRUE(JsonEqual(Copy(value), value));
}

}  // namespace
}  // namespace corvane::model
