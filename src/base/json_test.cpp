/*
 * Tests the JSON layer: number formatting, string escaping with UTF-8 repair, compact output with
 * byte-ordered keys, decoding, equality, deep copies, very deep nesting, indented styles with
 * number hooks, and finding where the first value in a text ends. Several tests check that two
 * routes give the same answer, such as EncodeJson against EncodedJsonSize or against
 * AppendJsonString. A change to one route that is not made to the other then fails here.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>

namespace corvane {
namespace {

// Integral doubles have no fraction, plain decimals run from 1e-6 to 1e20 and exponents start
// outside that range (1e20 is 21 digits in full, 1e21 is "1e+21"; 1e-6 is "0.000001", 1e-7 is
// "1e-7"). Non-finite values become null, and -0 keeps its sign.
TEST(JsonNumber, ShortestFormWithPlainDecimalsInTheEverydayRange) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {1, "1"},
      {-1, "-1"},
      {0.1, "0.1"},
      {1.5, "1.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456789, "123456789"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {-2.5e22, "-2.5e+22"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {1.5e-10, "1.5e-10"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    // The standalone formatter and the encoder of a double node must write the same text.
    EXPECT_EQ(FormatJsonNumber(c.value), c.text) << c.text;
    EXPECT_EQ(EncodeJson(Json(c.value)), c.text) << c.text;
  }
  // Integers stored as integers stay integers.
  EXPECT_EQ(EncodeJson(Json(int64_t{-9007199254740993})), "-9007199254740993");
  // The largest uint64 is written exactly, which a double could not hold.
  EXPECT_EQ(EncodeJson(Json(uint64_t{18446744073709551615u})), "18446744073709551615");
}

TEST(JsonEncode, EscapesOnlyWhatJsonAndScriptsNeed) {
  const struct {
    std::string input;
    std::string output;
  } cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"<a & b>", R"("<a & b>")"},
      {"\x7f", "\"\x7f\""},
      {"\u2028x\u2029", R"("\u2028x\u2029")"},
      {"한글 é 😀", "\"한글 é 😀\""},
      // Each run of invalid bytes becomes one U+FFFD.
      {"a\xff\xfe"
       "b",
       "\"a\uFFFDb\""},
      {"\xe2\x82", "\"\uFFFD\""},
      {"\xed\xa0\x80"
       "x\xc0\xaf",
       "\"\uFFFDx\uFFFD\""},
  };
  // The size must be counted exactly as the encoder writes, escapes and three-byte U+FFFD
  // replacements included.
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeJson(Json(c.input)), c.output) << c.output;
    EXPECT_EQ(EncodedJsonSize(Json(c.input)), c.output.size()) << c.output;
  }
  // Object keys go through the same UTF-8 repair as string values.
  Json withBadKey = Json::object();
  withBadKey["k\xff"] = 1;
  EXPECT_EQ(EncodeJson(withBadKey), "{\"k\uFFFD\":1}");
}

// Keys are sorted by bytes: "B" (0x42) before "a" (0x61), and "é", whose first byte is above 0x7f,
// after every ASCII key. Nested keys are sorted too, so "x" comes before "y". Output has no
// spaces, and empty containers are written as {} and [].
TEST(JsonEncode, CompactWithKeysInByteOrder) {
  Json value = Json::object();
  value["b"] = Json::array({1, "two", nullptr, true, false, Json::object(), Json::array()});
  value["a"] = 0.5;
  value["B"] = "upper before lower";
  value["é"] = "after every ASCII key";
  value["z"] = Json::object({{"y", 1}, {"x", 2}});
  const std::string expected =
      R"({"B":"upper before lower","a":0.5,"b":[1,"two",null,true,false,{},[]],"z":{"x":2,"y":1},"é":"after every ASCII key"})";
  EXPECT_EQ(EncodeJson(value), expected);
  EXPECT_EQ(EncodedJsonSize(value), expected.size());
}

// The "x" already in out checks that AppendJsonString appends after existing content instead of
// replacing it.
TEST(JsonEncode, StringsAppendedAndCountedAsEncodeJsonWritesThem) {
  // Runs of plain bytes, escapes, U+2028, multi-byte characters and invalid bytes, at every
  // offset within a word.
  const std::string pieces[] = {"a",        "\"",   "\\", "\n", "\x01",    "\x1f", "\x7f", "\xe2\x80\xa8",
                                "\xe2\x80", "\xff", "é",  "😀",  "abcdefgh"};
  // A fixed seed draws the same 3000 strings on every run, so a failure repeats. Each string has 0
  // to 23 pieces, so empty strings are covered.
  std::mt19937 random(5);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int k = 0, n = random() % 24; k < n; ++k) text += pieces[random() % std::size(pieces)];
    const std::string expected = EncodeJson(Json(text));
    std::string out = "x";
    AppendJsonString(out, text);
    ASSERT_EQ(out, "x" + expected) << text;
    ASSERT_EQ(EncodedJsonStringSize(text), expected.size()) << text;
  }
}

// Even integers too large for uint64 decode as doubles. "d" is written twice and its later value
// wins, so seven written members give a size of 6.
TEST(JsonDecode, EveryNumberIsADoubleAndTheLastDuplicateWins) {
  Result<Json> decoded = DecodeJson(R"( {"i": 42, "n": -7, "u": 18446744073709551615, "f": 2.5e3,
                                        "d": 1, "d": {"x": [1]}, "big": 123456789012345678901234} )");
  ASSERT_TRUE(decoded.ok()) << decoded.error().message();
  const Json& v = *decoded;
  for (const char* key : {"i", "n", "u", "f", "big"}) {
    EXPECT_TRUE(v[key].is_number_float()) << key;
  }
  EXPECT_EQ(v["i"].get<double>(), 42);
  EXPECT_EQ(v["n"].get<double>(), -7);
  EXPECT_EQ(v["f"].get<double>(), 2500);
  EXPECT_EQ(EncodeJson(v["d"]), R"({"x":[1]})");
  EXPECT_EQ(v.size(), 6u);
}

// Bad bytes in both key and value become U+FFFD while decoding. The byte after a bad lead byte is
// kept as its own character, as the expected "(" shows.
TEST(JsonDecode, InvalidUTF8InStringsBecomesReplacementCharacter) {
  Result<Json> decoded = DecodeJson("{\"k\xff\": \"a\xc3\x28z\"}");
  ASSERT_TRUE(decoded.ok()) << decoded.error().message();
  EXPECT_EQ(EncodeJson(*decoded), "{\"k\uFFFD\":\"a\uFFFD(z\"}");
}

// The message is the parser's, with a position: column 5 is the "x" after "[1] ".
TEST(JsonDecode, RefusesBadTextWithTheParserMessage) {
  Result<Json> trailing = DecodeJson("[1] x");
  ASSERT_FALSE(trailing.ok());
  EXPECT_EQ(trailing.error().message(),
            "parse error at line 1, column 5: syntax error while parsing value - invalid literal; "
            "last read: '1] x'; expected end of input");
  // Rejected inputs: empty or blank text, a trailing comma, a missing colon, an unclosed object, a
  // leading zero, two top-level values, a cut-off literal, a raw control byte, single quotes,
  // mismatched brackets and a non-string key. rfind at position 0 tests the message's prefix.
  for (const char* text :
       {"", "   ", "[1,]", "{\"a\" 1}", "{\"a\":1", "01", "[1] [2]", "nul", "\"\x01\"", "'a'", "[1}", "{1:2}"}) {
    Result<Json> decoded = DecodeJson(text);
    ASSERT_FALSE(decoded.ok()) << text;
    EXPECT_EQ(decoded.error().message().rfind("parse error", 0), 0u) << decoded.error().message();
  }
  // Whitespace before and after the value, CR and LF included, is accepted and dropped.
  Result<Json> spaced = DecodeJson(" \n\t[1] \r\n");
  ASSERT_TRUE(spaced.ok());
  EXPECT_EQ(EncodeJson(*spaced), "[1]");
}

// Numbers compare by value across integer, unsigned and float storage.
TEST(JsonEqual, ComparesNumbersByValueAndEverythingElseByKindAndContent) {
  EXPECT_TRUE(JsonEqual(Json(1), Json(1.0)));
  EXPECT_TRUE(JsonEqual(Json(uint64_t{5}), Json(int64_t{5})));
  EXPECT_TRUE(
      JsonEqual(Json::parse(R"({"a":[1,{"b":2}],"c":null})"), Json::parse(R"({"c":null,"a":[1.0,{"b":2.0}]})")));
  const struct {
    const char* a;
    const char* b;
  } different[] = {
      {"1", "1.5"},
      {"-1", "18446744073709551615"},
      {"1", "\"1\""},
      {"[1,2]", "[2,1]"},
      {"[1]", "[1,1]"},
      {R"({"a":1})", R"({"b":1})"},
      {R"({"a":1})", R"({"a":1,"b":1})"},
      {"null", "false"},
      {"[[[1]]]", "[[[2]]]"},
      {"0", "1e300"},
  };
  // Both orders are checked, so a comparison that gives different answers depending on argument
  // order fails. The pair -1 and uint64 max must not compare equal through wrap-around.
  for (const auto& c : different) {
    EXPECT_FALSE(JsonEqual(Json::parse(c.a), Json::parse(c.b))) << c.a << " vs " << c.b;
    EXPECT_FALSE(JsonEqual(Json::parse(c.b), Json::parse(c.a))) << c.b << " vs " << c.a;
  }
  // NaN differs even from itself, as double comparison does.
  EXPECT_FALSE(
      JsonEqual(Json(std::numeric_limits<double>::quiet_NaN()), Json(std::numeric_limits<double>::quiet_NaN())));
}

// CopyJson stores every number as a double and still compares equal to the original.
TEST(JsonCopy, DeepCopyTurnsNumbersIntoDoubles) {
  Json original = Json::object({{"n", 3}, {"list", Json::array({1, "x"})}});
  Json copy = CopyJson(original);
  EXPECT_TRUE(copy["n"].is_number_float());
  EXPECT_TRUE(copy["list"][0].is_number_float());
  EXPECT_TRUE(JsonEqual(original, copy));
  // The original list keeps 2 elements, so the copy shares no array with it.
  copy["list"].push_back(2);
  EXPECT_EQ(original["list"].size(), 2u);
}

// Parsing, encoding, size counting, copying and comparing must each cope with 100000 nested
// arrays.
TEST(JsonDeep, HundredThousandLevelsParseEncodeCompareCopyAndDestroy) {
  constexpr size_t kDepth = 100000;
  const std::string text = std::string(kDepth, '[') + std::string(kDepth, ']');
  {
    Result<Json> decoded = DecodeJson(text);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message();
    EXPECT_EQ(EncodeJson(*decoded), text);
    EXPECT_EQ(EncodedJsonSize(*decoded), text.size());
    Json copy = CopyJson(*decoded);
    EXPECT_TRUE(JsonEqual(*decoded, copy));
    // Both trees are destroyed here; nlohmann 3.11 tears trees down with a heap stack.
  }
  std::string objects;
  // Objects nest through one "k" member each, with 1 innermost.
  for (size_t i = 0; i < kDepth; ++i) objects += "{\"k\":";
  objects += "1";
  objects += std::string(kDepth, '}');
  Result<Json> nested = DecodeJson(objects);
  ASSERT_TRUE(nested.ok()) << nested.error().message();
  EXPECT_EQ(EncodeJson(*nested), objects);
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// JsonStyle{2} indents two spaces per level and writes ": " after each key. Keys are still sorted,
// and an empty object stays "{}".
TEST(Json, IndentedStyleAndNumberHooks) {
  Json value = *DecodeJson(R"({"b":{},"a":[1,{"c":"x"}]})");
  EXPECT_EQ(EncodeJson(value, JsonStyle{2}),
            "{\n  \"a\": [\n    1,\n    {\n      \"c\": \"x\"\n    }\n  ],\n  \"b\": {}\n}");

  // Numbers may be kept as written, in binary nodes that a style knows how to write back.
  auto keep = [](std::string_view literal) {
    // The decode hook keeps a number's literal text as the bytes of a binary node, and the written
    // hook turns those bytes back into text.
    return Json::binary(Json::binary_t::container_type(literal.begin(), literal.end()));
  };
  auto written = [](const Json& node) {
    const auto& bytes = node.get_binary();
    return std::string(bytes.begin(), bytes.end());
  };
  // Unary plus turns each capture-less lambda into a plain function pointer. "2.50" is a string,
  // so it is not passed to the hook.
  auto kept = DecodeJson(R"([1.0, "2.50", -0.0e1, {"n": 12345678901234567890}])", +keep);
  ASSERT_TRUE(kept.ok());
  // With the hook, every literal comes back exactly as written, including 1.0, -0.0e1 and a
  // 20-digit integer.
  EXPECT_EQ(EncodeJson(*kept, JsonStyle{0, +written}), R"([1.0,"2.50",-0.0e1,{"n":12345678901234567890}])");
  // The default style writes binary nodes as null.
  EXPECT_EQ(EncodeJson(*kept), R"([null,"2.50",null,{"n":null}])");
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// The end is found from brackets and quotes alone: brackets inside strings and escaped quotes are
// skipped, a number ends at the comma (6 for "12.5e3"), a lone "}" ends at 0, and unclosed or
// empty text gives nullopt.
TEST(Json, EndOfFirstJsonValueIsFoundByBracketsAndQuotes) {
  const struct {
    std::string_view text;
    std::optional<size_t> end;
  } cases[] = {
      {R"({"a":[1,{"b":"}]"}]} {"next":1})", 20},
      {R"("say \"hi\" [" rest)", 14},
      {"[[]] [1]", 4},
      {"12.5e3,true", 6},
      {"null}", 4},
      {"}", 0},
      {R"({"a":"unclosed)", std::nullopt},
      {"[1,[2]", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(EndOfFirstJsonValue(c.text, 0), c.end) << c.text;
  // The second argument is the start offset, and the result counts from the start of the text: 5,
  // not 3.
  EXPECT_EQ(EndOfFirstJsonValue("  [0]", 2), 5u);
}

}  // namespace
}  // namespace corvane
