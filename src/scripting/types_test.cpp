/*
 * Checks the JSON forms of the run records. It fixes the exact encoded text of an empty result and
 * which optional members appear, and checks that a result survives encoding and strict decoding.
 * It also checks how each decoding mode handles wrong types and unknown members, that scopes take
 * any members with null becoming empty, and that nesting 100000 levels deep survives copying,
 * encoding and decoding.
 */
#include "scripting/types.h"

#include <gtest/gtest.h>

namespace corvane::scripting {
namespace {

// A parse failure is recorded as a test failure and gives null, so the remaining cases still run.
Json Parse(std::string_view text) {
  corvane::Result<Json> value = DecodeJson(text);
  EXPECT_TRUE(value.ok()) << text;
  if (!value.ok()) return Json();
  return std::move(value).value();
}

TEST(ScriptTypes, EmptyResultHasListsAndNullNextRequest) {
  Result result;
  // The expected text has its members in sorted key order, with a null body and empty lists. It
  // has no "error" member because the error text is empty.
  EXPECT_EQ(EncodeJson(ToJson(result)),
            R"({"changes":{"collectionVariables":{},"environment":{},"globals":{},)"
            R"("request":{"body":null,"headers":[],"method":"","url":""},"variables":{}},)"
            R"("duration":0,"logs":[],"nextRequest":null,"nextRequestSet":false,"tests":[]})");
}

TEST(ScriptTypes, OptionalMembersAppearOnlyWhenSet) {
  EXPECT_EQ(EncodeJson(ToJson(Header{"a", "b", false, std::nullopt})), R"({"key":"a","value":"b"})");
  EXPECT_EQ(EncodeJson(ToJson(Header{"a", "b", true, false})),
            R"({"disabled":true,"enabled":false,"key":"a","value":"b"})");
  // A JSON null for `actual` is omitted just like a missing value.
  EXPECT_EQ(EncodeJson(ToJson(TestResult{"t", true, false, "", std::nullopt, Json(nullptr)})),
            R"({"name":"t","passed":true})");
  EXPECT_EQ(EncodeJson(ToJson(TestResult{"t", false, true, "boom", Json(1), Json("x")})),
            R"({"actual":"x","error":"boom","expected":1,"name":"t","passed":false,"skipped":true})");
}

TEST(ScriptTypes, ResultRoundTripsThroughJson) {
  Result result;
  result.tests = {TestResult{"t", false, false, "e", Json::array({1, 2}), std::nullopt}};
  result.logs = {Log{"warn", "careful"}};
  result.nextRequest = "next";
  result.nextRequestSet = true;
  result.duration = 1.25;
  result.preview.request = Request{"POST", "http://x", {Header{"k", "v", true, true}}, Json{{"mode", "raw"}}};
  result.preview.environment = {{"a", 1}};
  result.error = "failed";
  // Strict decoding of the encoder's own output must succeed, so every member ToJson writes must
  // be known to the decoders.
  corvane::Result<Result> back = DecodeResult(ToJson(result), Decoding::kStrict);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(EncodeJson(ToJson(*back)), EncodeJson(ToJson(result)));
}

TEST(ScriptTypes, DecodingChecksTypesAndUnknownMembers) {
  const struct {
    const char* json;
    bool lenient;
    bool strict;
  } cases[] = {
      {R"({"method":"GET","headers":[{"key":"a","value":"b"}],"body":{"anything":[1]}})", true, true},
      {R"({"method":"GET","extra":1})", true, false},
      {R"({"headers":[{"key":"a","extra":true}]})", true, false},
      {R"({"method":7})", false, false},
      {R"({"headers":{"key":"a"}})", false, false},
      {R"({"body":[1]})", false, false},
      {R"({"method":null,"headers":null,"body":null})", true, true},
      {R"([])", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeRequest(Parse(c.json), Decoding::kLenient).ok(), c.lenient) << c.json;
    EXPECT_EQ(DecodeRequest(Parse(c.json), Decoding::kStrict).ok(), c.strict) << c.json;
  }
  // 200.5 is not a whole number, so even lenient decoding refuses it.
  EXPECT_FALSE(DecodeResponse(Parse(R"({"code":200.5})"), Decoding::kLenient).ok());
  EXPECT_EQ(DecodeResponse(Parse(R"({"code":204})"), Decoding::kLenient)->code, 204);
}

TEST(ScriptTypes, ContextScopesTakeAnyMembersAndNullBecomesEmpty) {
  corvane::Result<Context> context =
      DecodeContext(Parse(R"({"phase":"pre","environment":{"x":{"deep":[1]}},"globals":null})"), Decoding::kStrict);
  ASSERT_TRUE(context.ok()) << context.error().message();
  EXPECT_EQ(context->phase, "pre");
  EXPECT_EQ(EncodeJson(context->environment), R"({"x":{"deep":[1]}})");
  EXPECT_TRUE(context->globals.is_object());
  EXPECT_TRUE(context->globals.empty());
}

TEST(ScriptTypes, DeeplyNestedValuesCopyAndEncodeSafely) {
  std::string text;
  // 100000 levels would likely exhaust the stack with a recursive copy, so this depth exercises
  // the stack-based copy on the way out and back.
  for (int i = 0; i < 100000; ++i) text += "[";
  for (int i = 0; i < 100000; ++i) text += "]";
  Context context;
  context.variables = {{"deep", Parse(text)}};
  const Json encoded = ToJson(context);
  EXPECT_EQ(EncodeJson(encoded["variables"]["deep"]), text);
  corvane::Result<Context> back = DecodeContext(encoded, Decoding::kStrict);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(EncodeJson(back->variables["deep"]), text);
}

}  // namespace
}  // namespace corvane::scripting
