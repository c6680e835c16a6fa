#include "httprunner/json_text.h"

#include <gtest/gtest.h>

#include "httprunner/body_json.h"
#include "httprunner/test_support.h"

namespace corvane::httprunner {
namespace {

// The tree that a walk of the text gives: members through members(), strings through
// string(), numbers and literals as written.
Json Rebuild(const JsonText& json, JsonText::Node node) {
  switch (json.kind(node)) {
    case JsonText::Kind::kObject: {
      Json out = Json::object();
      std::vector<JsonText::Member> members;
      std::deque<std::string> names;
      json.members(node, members, names);
      for (const auto& member : members) out[std::string(member.name)] = Rebuild(json, member.value);
      return out;
    }
    case JsonText::Kind::kArray: {
      Json out = Json::array();
      for (auto e = json.first(node); e != json.end(node); e = json.next(e)) out.push_back(Rebuild(json, e));
      return out;
    }
    case JsonText::Kind::kString:
      return json.string(node);
    case JsonText::Kind::kNumber:
      return WrittenNumber(json.raw(node));
    case JsonText::Kind::kTrue:
      return true;
    case JsonText::Kind::kFalse:
      return false;
    case JsonText::Kind::kNull:
      return nullptr;
  }
  return nullptr;
}

// The text reads as JSON exactly when parseJSON finds a value, and then as the same value.
void ExpectReadAsTheTreeParserReadsIt(const std::string& text) {
  const std::optional<Json> tree = parseJSON(text);
  const std::optional<JsonText> json = JsonText::Parse(text);
  ASSERT_EQ(json.has_value(), tree.has_value());
  if (tree) {
    EXPECT_EQ(EncodeBodyJson(Rebuild(*json, 0)), EncodeBodyJson(*tree));
  }
}

TEST(JsonText, ReadsExactlyWhatTheTreeParserReads) {
  const char* const cases[] = {
      " \n{\"b\":2,\"a\":1} \t",
      "null",
      "\"text\"",
      "{\"a\":1,\"a\":{\"x\":[]},\"a\":3}",
      "",
      "   ",
      "{",
      "[1,]",
      "{\"a\":1}x",
      "\xEF\xBB\xBF{}",
      "01",
      "-",
      "-0",
      "1.",
      ".5",
      "1e",
      "1e+2",
      "1E-2",
      "1e400",
      "-1e400",
      "2e-400",
      "[1 2]",
      "{\"a\" 1}",
      "{\"a\":}",
      "{,}",
      "truex",
      "tru",
      "nul",
      "[true,false,null]",
      "\"\\u0041\\n\\/\"",
      "\"\\ud83d\\ude00\"",
      "\"\\ud83d\"",
      "\"\\ude00\"",
      "\"\\ud83d\\u0041\"",
      "\"\\u00g0\"",
      "\"\\x\"",
      "\"a\tb\"",
      "\"\xe2\x80\xa8\"",
      "\"\xff\xfe\"",
      "[\"a\xc3\"]",
      "\xff",
      "{\"\\u0061\":1,\"a\":2}",
      "[1]\x00trailing",
      "\x00",
      "[1,\x00]",
      "\"\\u0000\"",
      "{\"é\":\"\\u00e9\"}",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    ExpectReadAsTheTreeParserReadsIt(text);
  }
  // Embedded NUL bytes and numbers too long for a double.
  ExpectReadAsTheTreeParserReadsIt(std::string("{\"a\":1}\0{", 9));
  ExpectReadAsTheTreeParserReadsIt(std::string(400, '9'));
  ExpectReadAsTheTreeParserReadsIt("[" + std::string(300, '9') + "]");
}

TEST(JsonText, AgreesWithTheTreeParserOnRandomTexts) {
  std::mt19937 random(20250101);
  for (int round = 0; round < 20000; ++round) {
    const std::string text = testsupport::RandomJsonText(random);
    SCOPED_TRACE(text);
    ExpectReadAsTheTreeParserReadsIt(text);
    if (HasFatalFailure()) return;
  }
}

TEST(JsonText, LargeTextsReadInTwoHalvesReadAsTheTreeParserReadsThem) {
  // Past 1 MiB the second half is read by another thread from a container after a comma.
  std::string elements;
  for (int i = 0; elements.size() < (1u << 20); ++i) {
    elements +=
        (i > 0 ? ", " : "") + std::string("{\"id\":") + std::to_string(i) + ",\"tags\":[\"a\\u0062\",[]],\"n\":null}";
  }
  const size_t middle = elements.size() / 2;
  std::string brokenLate = elements, brokenEarly = elements, badUTF8 = elements;
  brokenLate.replace(brokenLate.find("null", middle + 100), 4, "nul");
  brokenEarly.replace(brokenEarly.find("null", 100), 4, "nul");
  badUTF8.replace(badUTF8.find("\"a", middle + 100) + 1, 1, "\xff");
  const std::string cases[] = {
      "[" + elements + "]",
      "{\"items\":[" + elements + "],\"tail\":[1,{\"x\":2}]}",
      // The middle stands inside a string that holds what looks like an element.
      "[\"" + std::string(1600000, 'x') + "}, {\\\"not\\\":1}" + std::string(400000, 'y') + "\"," + elements + "]",
      "[" + brokenLate + "]",
      "[" + brokenEarly + "]",
      "[" + badUTF8 + "]",
      "[" + elements + ",]",
      "[" + elements + "}",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 60));
    ExpectReadAsTheTreeParserReadsIt(text);
  }

  // Where the reading was shared out: an element (not the first) of the array that holds
  // it, inside as many open containers as the array stands in, plus one.
  for (const auto& [text, frames] : {std::pair{cases[0], size_t{1}}, std::pair{cases[1], size_t{2}}}) {
    const std::optional<JsonText> json = JsonText::Parse(text);
    ASSERT_TRUE(json.has_value() && json->middle().has_value());
    const JsonText::Middle middle = *json->middle();
    EXPECT_EQ(middle.frames, frames);
    EXPECT_EQ(json->kind(middle.array), JsonText::Kind::kArray);
    size_t index = 0;
    JsonText::Node e = json->first(middle.array);
    for (; e != json->end(middle.array) && e != middle.element; e = json->next(e)) ++index;
    EXPECT_EQ(e, middle.element);
    EXPECT_GT(index, 0u);
  }
  EXPECT_FALSE(JsonText::Parse(cases[2])->middle().has_value());  // the guess stood inside a string
}

TEST(JsonText, FindsMembersAndElementsAsTheTreeDoes) {
  const std::optional<JsonText> json =
      JsonText::Parse(R"({"a":{"x":1},"b":[10,[20],{"c":"\u0063"}],"a":{"y":"last"},"\u0064":4})");
  ASSERT_TRUE(json.has_value());
  const auto a = json->member(0, "a");  // the last of two
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(json->raw(*a), R"({"y":"last"})");
  EXPECT_EQ(json->raw(*json->member(0, "d")), "4");  // the name was written escaped
  EXPECT_FALSE(json->member(0, "x").has_value());
  const auto b = *json->member(0, "b");
  EXPECT_EQ(json->raw(*json->element(b, 1)), "[20]");
  EXPECT_EQ(json->string(*json->member(*json->element(b, 2), "c")), "c");
  EXPECT_FALSE(json->element(b, 3).has_value());
  EXPECT_EQ(EncodeBodyJson(json->tree(b)), R"([10,[20],{"c":"c"}])");
}

// A body that is one scalar is a whole JSON document too: every operation that checks,
// extraction and hiding use answers for it as for a scalar inside a container, and finds
// nothing inside it.
TEST(JsonText, ABodyThatIsOneScalarHoldsNothing) {
  const struct {
    std::string text;
    JsonText::Kind kind;
    std::string raw;
    std::string content;  // a string's decoded content
  } cases[] = {
      {"null", JsonText::Kind::kNull, "null", ""},
      {"true", JsonText::Kind::kTrue, "true", ""},
      {"false", JsonText::Kind::kFalse, "false", ""},
      {"\"ok\"", JsonText::Kind::kString, "\"ok\"", "ok"},
      {" \"ok\"", JsonText::Kind::kString, "\"ok\"", "ok"},
      {"\t\"ok\" \r\n", JsonText::Kind::kString, "\"ok\"", "ok"},
      {"\"\"", JsonText::Kind::kString, "\"\"", ""},
      {"\"a\\\"b\\u00e9\"", JsonText::Kind::kString, "\"a\\\"b\\u00e9\"", "a\"b\xC3\xA9"},
      {"0", JsonText::Kind::kNumber, "0", ""},
      {" 42 \n", JsonText::Kind::kNumber, "42", ""},
      {"\n-1.50e+3\t", JsonText::Kind::kNumber, "-1.50e+3", ""},
      {"  null  ", JsonText::Kind::kNull, "null", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<JsonText> json = JsonText::Parse(c.text);
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ(json->kind(0), c.kind);
    EXPECT_EQ(json->raw(0), c.raw);
    EXPECT_EQ(json->next(0), 1u);
    EXPECT_EQ(json->first(0), json->end(0));
    if (c.kind == JsonText::Kind::kString) {
      EXPECT_EQ(json->string(0), c.content);
      if (json->plain(0)) {
        EXPECT_EQ(json->plainContent(0), c.content);
      }
    }
    std::vector<JsonText::Member> members{{"stale", 0, 0}};
    std::deque<std::string> names;
    json->members(0, members, names);
    EXPECT_TRUE(members.empty());
    EXPECT_FALSE(json->member(0, "ok").has_value());
    EXPECT_FALSE(json->member(0, "").has_value());
    EXPECT_FALSE(json->element(0, 0).has_value());
    EXPECT_FALSE(json->middle().has_value());
    EXPECT_EQ(EncodeBodyJson(json->tree(0)), EncodeBodyJson(*parseJSON(c.text)));
    ExpectReadAsTheTreeParserReadsIt(c.text);
  }
}

// Asked of the wrong kind of container, the lookups find nothing rather than read names
// where elements stand.
TEST(JsonText, LookupsOfTheOtherContainerFindNothing) {
  const std::optional<JsonText> json = JsonText::Parse(R"([1,{"a":2},"b"])");
  ASSERT_TRUE(json.has_value());
  std::vector<JsonText::Member> members;
  std::deque<std::string> names;
  json->members(0, members, names);
  EXPECT_TRUE(members.empty());
  EXPECT_FALSE(json->member(0, "1").has_value());
  const JsonText::Node object = *json->element(0, 1);
  EXPECT_FALSE(json->element(object, 0).has_value());
  EXPECT_EQ(json->raw(*json->member(object, "a")), "2");
}

TEST(JsonText, InvalidUTF8InStringsReadsAsReplacementCharacters) {
  const std::optional<JsonText> json = JsonText::Parse("{\"k\xff\":\"v\xc3\"}");
  ASSERT_TRUE(json.has_value());
  EXPECT_EQ(json->text(), "{\"k\xEF\xBF\xBD\":\"v\xEF\xBF\xBD\"}");
  std::vector<JsonText::Member> members;
  std::deque<std::string> names;
  json->members(0, members, names);
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].name, "k\xEF\xBF\xBD");
  EXPECT_EQ(json->string(members[0].value), "v\xEF\xBF\xBD");
}

TEST(JsonText, DeepNestingNeitherRecursesNorFails) {
  const size_t depth = 100000;
  const std::string text = std::string(depth, '[') + "7" + std::string(depth, ']');
  const std::optional<JsonText> json = JsonText::Parse(text);
  ASSERT_TRUE(json.has_value());
  EXPECT_EQ(json->next(0), 2 * depth + 1);  // every bracket and the number
  EXPECT_FALSE(JsonText::Parse(std::string(depth, '[') + "7" + std::string(depth - 1, ']')).has_value());
}

}  // namespace
}  // namespace corvane::httprunner
