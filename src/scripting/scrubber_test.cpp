/*
 * Checks the redaction helper from the outside. It covers which names count as secret-bearing and
 * how registered secret values are replaced in text: short values only as the whole text, values
 * in query-encoded form, and longer values before shorter ones. It also covers walking a JSON
 * tree, which hides values by member name, by header key and by value, and cuts long strings and
 * deep nesting. The last case checks that a preview of run changes cleans the request address and
 * scopes while the input stays as it was.
 */
#include "scripting/scrubber.h"

#include <gtest/gtest.h>

namespace corvane::scripting {
namespace {

// The cases fix exact boundaries: "token" counts but "tokens" does not, and "SECRET" counts but
// "client_secret" does not. A change to the name rule must keep these outcomes.
TEST(Scrubber, SecretBearingNames) {
  const struct {
    const char* name;
    bool secret;
  } cases[] = {
      {"Authorization", true},
      {"proxy_authorization", true},
      {"Set-Cookie", true},
      {"pass-word", true},
      {"passwd", true},
      {"SECRET", true},
      {"api_key", true},
      {"X-Api-Key", true},
      {"refresh_token", true},
      {"accessToken", true},
      {"token", true},
      {"client_secret", false},
      {"tokens", false},
      {"key", false},
      {"", false},
      {"cookies", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPrivateName(c.name), c.secret) << c.name;
}

TEST(Scrubber, ShortSecretsOnlyAsWholeTexts) {
  // "abc" has three characters and "wxyz" has four. Only the shorter one is limited to whole-text
  // matches. The empty secret never matches, so "" stays "".
  scrubber s = newScrubber({{"short", "abc"}, {"long", "wxyz"}, {"empty", ""}});
  EXPECT_EQ(s.text("abc"), "[REDACTED]");
  EXPECT_EQ(s.text("xabcx"), "xabcx");
  EXPECT_EQ(s.text("wxyz"), "[REDACTED]");
  EXPECT_EQ(s.text("1wxyz2wxyz"), "1[REDACTED]2[REDACTED]");
  EXPECT_EQ(s.text(""), "");
  // Four characters, not four bytes: "가나" is six bytes but only two characters.
  scrubber korean = newScrubber({{"k", "가나"}});
  // At two characters "가나" is a short secret, so it survives when it sits inside a longer text.
  EXPECT_EQ(korean.text("가나다"), "가나다");
  EXPECT_EQ(korean.text("가나"), "[REDACTED]");
}

TEST(Scrubber, QueryEncodedFormAndLongestFirst) {
  scrubber s = newScrubber({{"a", "a b&c"}, {"inner", "abcd"}, {"outer", "abcdefgh"}});
  // "a b&c" is also found in query form, with the space as "+" and "&" as "%26".
  EXPECT_EQ(s.text("q=a+b%26c&x=1"), "q=[REDACTED]&x=1");
  EXPECT_EQ(s.text("q=a b&c"), "q=[REDACTED]");
  // The longer "abcdefgh" wins and gives one marker, not "[REDACTED]efgh".
  EXPECT_EQ(s.text("xabcdefghx"), "x[REDACTED]x");
  // "abcdefg" lacks the final "h", so only the inner "abcd" matches, twice, leaving "efg".
  EXPECT_EQ(s.text("abcdabcdefg"), "[REDACTED][REDACTED]efg");
}

TEST(Scrubber, RegisteredSecretsTakeEffectAfterRebuild) {
  scrubber s = newScrubber({});
  EXPECT_EQ(s.text("my hunter2 pw"), "my hunter2 pw");
  // Adding alone is not enough: the test rebuilds before expecting text() to hide the value.
  s.add("hunter2");
  s.rebuild();
  EXPECT_TRUE(s.contains("hunter2"));
  EXPECT_EQ(s.text("my hunter2 pw"), "my [REDACTED] pw");
}

TEST(Scrubber, WalkHidesByNameByHeaderKeyAndByValue) {
  scrubber s = newScrubber({{"x", "s3cr3t-value"}});
  const Json input = {
      {"headers", Json::array({{{"key", "X-Api-Key"}, {"value", "plain"}}, {{"key", "Accept"}, {"value", "*/*"}}})},
      {"refresh_token", 12345},
      {"note", "has s3cr3t-value inside"},
      {"count", 3},
      {"flag", true},
      {"nothing", nullptr},
  };
  // The root is walked with an empty name and depth 0.
  const Json out = s.walk(input, "", 0);
  // The "key" member "X-Api-Key" is secret-bearing, so the sibling value is hidden while the key
  // itself is kept. The "Accept" entry is untouched.
  EXPECT_EQ(out["headers"][0]["value"], "[REDACTED]");
  EXPECT_EQ(out["headers"][0]["key"], "X-Api-Key");
  EXPECT_EQ(out["headers"][1]["value"], "*/*");
  // A number under a secret name also becomes the marker string.
  EXPECT_EQ(out["refresh_token"], "[REDACTED]");
  EXPECT_EQ(out["note"], "has [REDACTED] inside");
  EXPECT_EQ(out["count"], 3);
  EXPECT_EQ(out["flag"], true);
  EXPECT_TRUE(out["nothing"].is_null());
  // When the name passed in is secret-bearing, the whole value, even an object, collapses to one
  // marker.
  EXPECT_EQ(s.walk(Json::object({{"a", 1}}), "password", 0), "[REDACTED]");
}

TEST(Scrubber, WalkCutsLongStringsAndDeepNesting) {
  scrubber s = newScrubber({});
  const Json cut = s.walk(Json{{"text", std::string(10000, 'x')}}, "", 0);
  // A 10000-byte string is cut to its first 8192 bytes plus an ellipsis.
  EXPECT_EQ(cut["text"], std::string(8192, 'x') + "…");

  Json deep = "bottom";
  // The 70 nested arrays are walked down to 65 levels, and the rest is replaced by the placeholder
  // string.
  for (int i = 0; i < 70; ++i) deep = Json::array({deep});
  Json walked = s.walk(deep, "", 0);
  int depth = 0;
  while (walked.is_array()) {
    walked = walked[0];
    ++depth;
  }
  EXPECT_EQ(depth, 65);
  EXPECT_EQ(walked, "[내용 생략]");
}

TEST(Scrubber, CuttingRepairsASplitCharacter) {
  // The cut is by bytes. Four bytes keep "가" (three bytes) plus one stray byte, which becomes
  // U+FFFD before the ellipsis. Six bytes fit the whole text, so nothing is added.
  EXPECT_EQ(cutWithEllipsis("가나", 4), "가\xEF\xBF\xBD…");
  EXPECT_EQ(cutWithEllipsis("가나", 6), "가나");
}

TEST(Scrubber, PreviewCleansTheRequestAddressAndScopes) {
  scrubber s = newScrubber({{"id", "client-1234"}});
  Changes changes;
  changes.request.method = "GET";
  changes.request.url = "https://user:pw@example.com/items/client-1234?b=2&token=abc&a=client-1234&a=1";
  changes.request.headers = {{"Authorization", "Bearer x", false, std::nullopt}};
  changes.environment = {{"apiKey", "k"}, {"host", "example.com"}};
  const Changes preview = s.preview(changes);
  // The expected address has its user part dropped and the secret in the path replaced. The query
  // is sorted by key with repeated keys kept in order, and "token" is hidden by name. Markers
  // inside the query are percent-encoded.
  EXPECT_EQ(preview.request.url, "https://example.com/items/[REDACTED]?a=%5BREDACTED%5D&a=1&b=2&token=%5BREDACTED%5D");
  EXPECT_EQ(preview.request.headers.at(0).value, "[REDACTED]");
  // "apiKey" is hidden by its name, while "host" keeps its value.
  EXPECT_EQ(preview.environment["apiKey"], "[REDACTED]");
  EXPECT_EQ(preview.environment["host"], "example.com");
  // The raw changes are left alone.
  EXPECT_EQ(changes.environment["apiKey"], "k");

  Changes unparsable;
  unparsable.request.url = "http://[bad host/client-1234";
  // An address that cannot be parsed is still scrubbed as plain text.
  EXPECT_EQ(s.preview(unparsable).request.url, "http://[bad host/[REDACTED]");
}

}  // namespace
}  // namespace corvane::scripting
