/*
 * Checks that matching is unanchored unless ^ or $ is written, that Compile reports RE2's own
 * error text and yields a movable Regex, and that a fixed pattern that fails to compile aborts the
 * program.
 */
#include "base/regex.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

namespace corvane {
namespace {

TEST(Regex, MatchesAnywhereUnlessAnchored) {
  const Regex id("^[A-Za-z0-9_-]{1,80}$");
  EXPECT_TRUE(id.Matches("req_1-A"));
  EXPECT_FALSE(id.Matches("has space"));
  // 81 characters exceed {1,80}, and the anchors stop a match on any 80-character part.
  EXPECT_FALSE(id.Matches(std::string(81, 'a')));
  const Regex word("b+");
  EXPECT_TRUE(word.Matches("abbbc"));
  EXPECT_FALSE(word.Matches("ac"));
  // Text with a NUL byte is matched whole, not up to the NUL.
  EXPECT_TRUE(Regex("z$").Matches(std::string("a\0z", 3)));
}

TEST(Regex, CompileReportsTheEngineError) {
  const struct {
    const char* pattern;
    const char* message;
  } cases[] = {
      {"(", "missing ): ("},
      {"a**", "bad repetition operator: **"},
      {"[z-a]", "invalid character class range: z-a"},
      {"(?<=a)b", "invalid perl operator: (?<"},
  };
  // ASSERT_FALSE ends the test at a pattern that compiles, so error() is never called on an ok
  // Result.
  for (const auto& c : cases) {
    Result<Regex> compiled = Regex::Compile(c.pattern);
    ASSERT_FALSE(compiled.ok()) << c.pattern;
    EXPECT_EQ(compiled.error().message(), c.message);
  }
  Result<Regex> good = Regex::Compile("^a(b|c)$");
  ASSERT_TRUE(good.ok());
  Regex moved = std::move(good).value();
  EXPECT_TRUE(moved.Matches("ac"));
  // Only (b|c) captures, so the count is 1.
  EXPECT_EQ(moved.re2().NumberOfCapturingGroups(), 1);
}

TEST(RegexDeathTest, BadFixedPatternStopsTheProgram) {
  // The second argument is a regular expression over stderr, so the parentheses in the message are
  // escaped.
  EXPECT_DEATH(Regex("("), "invalid built-in regular expression \"\\(\": missing \\): \\(");
}

}  // namespace
}  // namespace corvane
