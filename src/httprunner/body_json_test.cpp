/*
 * Checks that only one JSON value parses, that numbers keep their literal text, that members come
 * out sorted and indented by two spaces, and that very deep nesting works.
 */
#include "httprunner/body_json.h"

#include <gtest/gtest.h>

namespace corvane::httprunner {
namespace {

TEST(BodyJson, NumbersKeepTheTextTheyWereWrittenIn) {
  const std::string text =
      R"({"0":"q\"1\\","a":1.0,"b":1e2,"c":-0,"d":12345678901234567890123,"e":[0.10,-2E-3,"1.5"],"s":"x\"12","t":true})";
  std::optional<Json> value = ParseJSON(text);
  ASSERT_TRUE(value.has_value());
  // The round trip is exact because the keys are already in byte order ("0" before "a") and every
  // number keeps its literal, such as 1.0, 1e2, -0 and 0.10.
  EXPECT_EQ(EncodeBodyJson(*value), text);
  EXPECT_TRUE(IsWrittenNumber((*value)["a"]));
  EXPECT_EQ(NumberText((*value)["d"]), "12345678901234567890123");
  // A string that looks numeric is not a number, so its text is empty.
  EXPECT_EQ(NumberText((*value)["s"]), "");
}

TEST(BodyJson, OnlyExactlyOneValueIsJson) {
  const struct {
    const char* text;
    const char* compact;  // nullptr: not JSON
  } cases[] = {
      {" \n{\"b\":2,\"a\":1} \t", R"({"a":1,"b":2})"},
      {"null", "null"},
      {"\"text\"", "\"text\""},
      {"{\"a\":1,\"a\":2}", R"({"a":2})"},
      {"", nullptr},
      {"   ", nullptr},
      {"{", nullptr},
      {"1 2", nullptr},
      {"[1,]", nullptr},
      {"{\"a\":1}x", nullptr},
      {"\xEF\xBB\xBF{}", nullptr},
      {"01", nullptr},
      {"plain text", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<Json> value = ParseJSON(c.text);
    ASSERT_EQ(value.has_value(), c.compact != nullptr);
    if (value) {
      EXPECT_EQ(EncodeBodyJson(*value), c.compact);
    }
  }
}

TEST(BodyJson, IndentedByTwoSpacesWithMembersSorted) {
  std::optional<Json> value = ParseJSON(R"({"b":[1,{"c":[],"d":"é"}],"a":{}})");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(EncodeBodyJsonIndented(*value),
            "{\n  \"a\": {},\n  \"b\": [\n    1,\n    {\n      \"c\": [],\n      \"d\": \"é\"\n    }\n  ]\n}");
  // Numbers built in code rather than parsed take NumberText's fallbacks: 1.5 as a double, 3 as an
  // integer.
  EXPECT_EQ(EncodeBodyJsonIndented(Json(1.5)), "1.5");
  EXPECT_EQ(EncodeBodyJson(Json{{"n", 3}, {"f", 0.5}}), R"({"f":0.5,"n":3})");
}

TEST(BodyJson, DeepNestingNeitherRecursesNorFails) {
  const size_t depth = 100000;
  // 100000 opening brackets, the digit 7, then 100000 closing ones; parsing and encoding must both
  // get through this depth.
  const std::string text = std::string(depth, '[') + "7" + std::string(depth, ']');
  std::optional<Json> value = ParseJSON(text);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(EncodeBodyJson(*value), text);
}

}  // namespace
}  // namespace corvane::httprunner
