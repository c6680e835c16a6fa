/*
 * Tests for Normalize that pin its observable behaviour: how each scalar form is typed, how
 * invalid UTF-8 is repaired, and which empty documents give an empty object. They also fix the
 * exact error texts with their line and column, and which error wins when a text has several.
 * Alias handling, the refusal of expansion bombs and cycles, and the size budget for large
 * alias-free files are covered. The nesting limit is checked against the writer's kMaxYamlDepth,
 * so that every document toYAML can write reads back.
 */
#include "workspace/yaml_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "workspace/yaml_writer.h"

namespace corvane::workspace {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Each case is parsed as the value of the key v; expected is what Normalize must give under that
// key.
struct TypingCase {
  std::string yaml;  // the value written after "v: "
  Json expected;
};

// Core-schema typing, not YAML 1.1: "yes" and dates stay strings, leading zeros still make a
// decimal, 1e-400 underflows to zero while 1e400 overflows and is kept as text, and unknown tags
// read as strings.
TEST(YamlReader, TypesScalarsLikeACoreSchemaReader) {
  const TypingCase cases[] = {
      {"\"200\"", "200"},
      {"'200'", "200"},
      {"200", 200.0},
      {"+12", 12.0},
      {"007", 7.0},
      {"-1.5", -1.5},
      {".5", 0.5},
      {"1e3", 1000.0},
      {"1E-2", 0.01},
      {"0x1F", 31.0},
      {"0o17", 15.0},
      {"12345678901234567890", 12345678901234567890.0},
      {"1e-400", 0.0},
      {"\"true\"", "true"},
      {"true", true},
      {"True", true},
      {"FALSE", false},
      {"yes", "yes"},
      {"~", nullptr},
      {"null", nullptr},
      {"NULL", nullptr},
      {"", nullptr},
      {"\"\"", ""},
      {"\"~\"", "~"},
      {"1_000", "1_000"},
      {"0x", "0x"},
      {"0o8", "0o8"},
      {"1e400", "1e400"},  // beyond a double: kept as written
      {"2024-01-01", "2024-01-01"},
      {"!!str 12", "12"},
      {"!!float 1", 1.0},
      {"!!int 0x10", 16.0},
      {"!!null ''", nullptr},
      {"!custom 12", "12"},
      {"서울 날씨 맑음", "서울 날씨 맑음"},
      {"\"caf\\u00e9\"", "café"},
      {"|\n  첫 줄\n  둘째 줄\n", "첫 줄\n둘째 줄\n"},
      {">-\n  one\n  two\n", "one two"},
      {"plain\n  continued", "plain continued"},
      {"[1, \"1\", a, ~]", Json::array({1.0, "1", "a", nullptr})},
      {"{x: 1, \"y\": [true]}", Json{{"x", 1.0}, {"y", Json::array({true})}}},
  };
  for (const TypingCase& c : cases) {
    SCOPED_TRACE(c.yaml);
    // The "v: " prefix makes the document a mapping, the only top level Normalize accepts.
    Result<Json> doc = Normalize("v: " + c.yaml);
    ASSERT_TRUE(doc.ok()) << doc.error().message();
    EXPECT_EQ((*doc)["v"], c.expected);
    // Equal value is not enough: every number must also be stored as a double, as the reader's
    // header promises.
    if (c.expected.is_number()) {
      EXPECT_TRUE((*doc)["v"].is_number_float());
    }
  }
}

TEST(YamlReader, KeepsKoreanKeysAndRepairsInvalidUTF8) {
  // The literal is split after \xff so the hex escape does not swallow the following b.
  Result<Json> doc = Normalize(
      "이름: 값\nbroken: \"a\xff"
      "b\"\n");
  ASSERT_TRUE(doc.ok()) << doc.error().message();
  EXPECT_EQ((*doc)["이름"], "값");
  // The invalid byte comes back as the three-byte UTF-8 form of U+FFFD; the surrounding characters
  // are untouched.
  EXPECT_EQ((*doc)["broken"],
            "a\xEF\xBF\xBD"
            "b");
}

TEST(YamlReader, EmptyOrNullDocumentIsAnEmptyMapping) {
  // Empty text, a bare null, a comment, a lone document start and a tagged null all count as an
  // empty document.
  for (const char* yaml : {"", "~", "null", "# only a comment\n", "---\n", "!!null\n"}) {
    SCOPED_TRACE(yaml);
    Result<Json> doc = Normalize(yaml);
    ASSERT_TRUE(doc.ok()) << doc.error().message();
    EXPECT_EQ(*doc, Json::object());
  }
}

// An exact message, or with exact false only a prefix, used where the wording comes from libyaml's
// own syntax errors.
struct ErrorCase {
  std::string yaml;
  std::string message;  // exact, or a prefix when exact is false
  bool exact = true;
};

TEST(YamlReader, RefusesWhatJsonCannotHold) {
  // Positions are 1-based and point at the start of the offending node, so a bad key reports its
  // own line, and a duplicate reports its second occurrence.
  const std::string notMapping = "yaml: line 1, column 1: the top level of the document must be a mapping";
  const ErrorCase cases[] = {
      {"- a\n- b\n", notMapping},
      {"just text", notMapping},
      {"42", notMapping},
      {"1: a\n", "yaml: line 1, column 1: mapping keys must be strings; found the number 1"},
      {"a: 1\ntrue: b\n", "yaml: line 2, column 1: mapping keys must be strings; found the boolean true"},
      {"a:\n  ~: x\n", "yaml: line 2, column 3: mapping keys must be strings; found null"},
      {"? [a]\n: 1\n", "yaml: line 1, column 3: mapping keys must be strings; found a sequence"},
      {"{a: 1}: 2\n", "yaml: line 1, column 1: mapping keys must be strings; found a mapping"},
      {"\"1\": a\n1: b\n", "yaml: line 2, column 1: mapping keys must be strings; found the number 1"},
      {"a: 1\nb: 2\na: 3\n", "yaml: line 3, column 1: duplicate mapping key \"a\""},
      {"v: .inf\n", "yaml: line 1, column 4: the number .inf is not finite and cannot be kept"},
      {"v: [-.Inf]\n", "yaml: line 1, column 5: the number -.Inf is not finite and cannot be kept"},
      {"v: .NaN\n", "yaml: line 1, column 4: the number .NaN is not finite and cannot be kept"},
      {"v: !!int abc\n", "yaml: line 1, column 4: cannot read \"abc\" as !!int"},
      {"v: !!bool yes\n", "yaml: line 1, column 4: cannot read \"yes\" as !!bool"},
      {"a: [1, 2\n", "yaml: line", false},
      {"a: *missing\n", "yaml: line 1, column 4: the referenced anchor is not defined"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.yaml);
    Result<Json> doc = Normalize(c.yaml);
    ASSERT_FALSE(doc.ok());
    if (c.exact) {
      EXPECT_EQ(doc.error().message(), c.message);
    } else {
      EXPECT_THAT(doc.error().message(), StartsWith(c.message));
    }
  }
}

// When a text holds both a syntax error and a key or value that cannot be kept, the syntax error
// is the one reported.
TEST(YamlReader, ReportsSyntaxBeforeMeaning) {
  const ErrorCase cases[] = {
      {"a: [1, 2\n",
       "yaml: line 2, column 1: did not find expected ',' or ']' (while parsing a flow sequence "
       "at line 1, column 4)"},
      // The key on line 1 cannot be kept, but the broken flow sequence below it is reported.
      {"1: a\nb: [\n",
       "yaml: line 3, column 1: did not find expected node content (while parsing a flow node at "
       "line 3, column 1)"},
      {"a: \x01\n", "yaml: line 1, column 4: control characters are not allowed (U+0001)"},
      {"a: &k [1]\n*k : 2\n", "yaml: line 2, column 1: mapping keys must be strings; found a sequence"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.yaml);
    Result<Json> doc = Normalize(c.yaml);
    ASSERT_FALSE(doc.ok());
    EXPECT_EQ(doc.error().message(), c.message);
  }
}

TEST(YamlReader, ReadsAliasKeysRedefinedAnchorsAndUTF16) {
  // An alias used as a key takes the anchored scalar's text, so *k becomes the key "name".
  const TypingCase cases[] = {
      {"a: &k name\n*k : 1\n", Json{{"a", "name"}, {"name", 1.0}}},
      // The inner definition replaces the outer one from where it stands.
      {"a: &x [&x 1, *x]\nb: *x\n", Json{{"a", Json::array({1.0, 1.0})}, {"b", 1.0}}},
      {std::string("\xFF\xFE"
                   "a\0:\0 \0b\0\n\0",
                   12),
       Json{{"a", "b"}}},
  };
  for (const TypingCase& c : cases) {
    SCOPED_TRACE(c.yaml);
    Result<Json> doc = Normalize(c.yaml);
    ASSERT_TRUE(doc.ok()) << doc.error().message();
    EXPECT_EQ(*doc, c.expected);
  }
}

TEST(YamlReader, AliasesExpandWithinReason) {
  // An alias to a mapping yields a full copy equal to the anchored value.
  Result<Json> doc = Normalize("base: &b {x: 1, y: [a]}\ncopy: *b\n");
  ASSERT_TRUE(doc.ok()) << doc.error().message();
  EXPECT_EQ((*doc)["copy"], (Json{{"x", 1.0}, {"y", Json::array({"a"})}}));
  EXPECT_EQ((*doc)["copy"], (*doc)["base"]);
}

TEST(YamlReader, RefusesAliasBombsAndCycles) {
  // Nine levels of ten aliases each describe 10^9 strings in under a kilobyte.
  std::string bomb = "l0: &l0 \"lol\"\n";
  // Level k holds ten aliases of level k-1, so level 9 stands for 10^9 copies of the level 0
  // string.
  for (int level = 1; level <= 9; ++level) {
    const std::string previous = "*l" + std::to_string(level - 1);
    bomb += "l" + std::to_string(level) + ": &l" + std::to_string(level) + " [";
    for (int i = 0; i < 10; ++i) bomb += (i ? ", " : "") + previous;
    bomb += "]\n";
  }
  // Self-referencing anchors, through a sequence or a mapping, fail with the same aliasing message
  // as the bomb.
  for (const std::string& yaml : {bomb, std::string("a: &a [*a]\n"), std::string("a: &a {b: *a}\n")}) {
    SCOPED_TRACE(yaml.substr(0, 40));
    Result<Json> doc = Normalize(yaml);
    ASSERT_FALSE(doc.ok());
    EXPECT_THAT(doc.error().message(), HasSubstr("document contains excessive aliasing"));
  }
}

TEST(YamlReader, LargeFilesWithoutAliasesStayWithinTheBudget) {
  // The densest plain layouts, one element per two or three bytes, large enough that the
  // budget grows with the input rather than resting on its floor.
  std::string flow = "v: [";
  for (int i = 0; i < 100000; ++i) flow += "a,";
  flow += "a]\n";
  std::string block = "v:\n";
  for (int i = 0; i < 100000; ++i) block += "-\n";
  std::string keys = "v: {";
  for (int i = 0; i < 60000; ++i) keys += std::to_string(i) + "k,";
  keys += "z}\n";
  // Expected sizes: 100000 "a," plus the final a gives 100001; each "-" line is one null element;
  // 60000 keys such as "0k" plus z gives 60001.
  for (const auto& [yaml, count] : {std::pair{flow, 100001}, {block, 100000}, {keys, 60001}}) {
    Result<Json> doc = Normalize(yaml);
    ASSERT_TRUE(doc.ok()) << doc.error().message();
    EXPECT_EQ((*doc)["v"].size(), static_cast<size_t>(count));
  }
}

TEST(YamlReader, DeepNestingFailsCleanly) {
  // Every '[' or "- " opens another level, so each 2 MiB file nests far beyond the limit and must
  // fail with a message rather than crash.
  const size_t twoMiB = 2u * 1024 * 1024;
  std::string dashes;
  while (dashes.size() < twoMiB) dashes += "- ";
  // Flow nesting and block nesting, each a whole 2 MiB file.
  for (const std::string& yaml : {std::string(twoMiB, '['), dashes}) {
    SCOPED_TRACE(yaml.substr(0, 8));
    Result<Json> doc = Normalize(yaml);
    ASSERT_FALSE(doc.ok());
    EXPECT_THAT(doc.error().message(), HasSubstr("the document is nested too deeply"));
  }
}

TEST(YamlReader, NestingLimitLiesAboveTheWriters) {
  // The root mapping and 499 sequences inside it: as deep as a document may go.
  const auto nested = [](size_t sequences) {
    return "v: " + std::string(sequences, '[') + "1" + std::string(sequences, ']');
  };
  // The writer's depth limit must stay below the reader's, so anything toYAML produces can be read
  // back.
  static_assert(kMaxYamlDepth < 500);
  // The root mapping plus 499 sequences is 500 levels, the most allowed; one more sequence fails.
  Result<Json> deepest = Normalize(nested(499));
  ASSERT_TRUE(deepest.ok()) << deepest.error().message();
  Result<Json> tooDeep = Normalize(nested(500));
  ASSERT_FALSE(tooDeep.ok());
  // Column 503 is the 500th '[': three characters of "v: " plus 500.
  EXPECT_EQ(tooDeep.error().message(), "yaml: line 1, column 503: the document is nested too deeply");
}

TEST(YamlReader, ModerateNestingConvertsFully) {
  // 400 is the writer's depth; the loop walks down one single-element array per level to the
  // innermost 1.
  const int depth = 400;
  Result<Json> doc = Normalize("v: " + std::string(depth, '[') + "1" + std::string(depth, ']'));
  ASSERT_TRUE(doc.ok()) << doc.error().message();
  const Json* node = &(*doc)["v"];
  for (int level = 0; level < depth; ++level) {
    ASSERT_TRUE(node->is_array() && node->size() == 1) << "level " << level;
    node = &(*node)[0];
  }
  EXPECT_EQ(*node, 1.0);
}

}  // namespace
}  // namespace corvane::workspace
