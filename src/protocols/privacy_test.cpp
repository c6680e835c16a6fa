/*
 * Tests the privacy filter, built through Filter, for which names count as private, how texts are
 * hidden by their length, how URLs hide queries and path parts, how message bodies are rewritten,
 * and the order and hiding of header listings.
 */
#include "protocols/privacy.h"

#include <gtest/gtest.h>

namespace corvane::protocols {
namespace {

Privacy Filter(httprunner::TextSet values, httprunner::TextSet queries = {}, httprunner::TextSet headers = {}) {
  Privacy privacy;
  privacy.values = std::move(values);
  privacy.queries = std::move(queries);
  privacy.headers = std::move(headers);
  // Seal comes last, after all three sets are filled.
  privacy.Seal();
  return privacy;
}

TEST(PrivacyTest, PrivateNamesLeaveOutTheApiKeyHeader) {
  for (const char* name : {"Authorization", "proxy_authorization", "Set-Cookie", "PASSWORD", "passwd", "secret",
                           "api_key", "X-Auth-Token", "refresh_token"}) {
    EXPECT_TRUE(PrivateField(name)) << name;
  }
  for (const char* name : {"X-Api-Key", "x_api_key", "client_secret", "passphrase", "tokens"}) {
    EXPECT_FALSE(PrivateField(name)) << name;
  }
}

TEST(PrivacyTest, TextHidesEveryFormOfALongSecretAndOnlyWholeShortOnes) {
  // "abc" is 3 characters, under the 4-character minimum, so it is hidden only when it is the
  // whole text.
  const Privacy privacy = Filter({"s3 cr\"t", "abc"});
  EXPECT_EQ(privacy.Text("abc"), "[REDACTED]");
  EXPECT_EQ(privacy.Text("abcdef"), "abcdef");
  EXPECT_EQ(privacy.Text("raw s3 cr\"t query s3+cr%22t path s3%20cr%22t json s3 cr\\\"t"),
            "raw [REDACTED] query [REDACTED] path [REDACTED] json [REDACTED]");
}

TEST(PrivacyTest, URLHidesPrivateQueriesAndPathSecrets) {
  const Privacy privacy = Filter({"tok-1234", "abc"}, {"sig"});
  // sig is private because it is marked, access_token because of its name; q=abc equals a short
  // secret as a whole value, while other=tok-1234x is hidden only in part. The output sorts the
  // parameters by name and escapes the brackets.
  auto url = ParseURL("wss://h/users/tok-1234/x?sig=1&access_token=zz&q=abc&other=tok-1234x");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(privacy.URL(*url),
            "wss://h/users/%5BREDACTED%5D/x?access_token=%5BREDACTED%5D&other=%5BREDACTED%5Dx&q=%5BREDACTED%5D&sig=%"
            "5BREDACTED%5D");
}

TEST(PrivacyTest, BodyRewritesJSONAndScrubsOtherText) {
  const Privacy privacy = Filter({"tok-1234", "12345"}, {}, {"x-custom"});
  // 1.50 keeps its written form. The number 12345 equals a secret and becomes a string, password
  // is hidden by its name and X-Custom because that header name is marked.
  EXPECT_EQ(privacy.Body(R"({"z":1.50,"password":"p","n":12345,"X-Custom":"v","list":["tok-1234!"]} )"),
            R"({"X-Custom":"[REDACTED]","list":["[REDACTED]!"],"n":"[REDACTED]","password":"[REDACTED]","z":1.50})");
  EXPECT_EQ(privacy.Body("{\"a\":1} trailing"), "{\"a\":1} trailing");
  // The invalid byte \xff is repaired to the UTF-8 bytes of U+FFFD.
  EXPECT_EQ(privacy.Body("not json tok-1234 \xff"), "not json [REDACTED] \xEF\xBF\xBD");
  // Nesting deeper than 64 levels is cut, not walked.
  std::string deep(70, '[');
  deep += std::string(70, ']');
  EXPECT_NE(privacy.Body(deep).find("[내용 생략]"), std::string::npos);
}

TEST(PrivacyTest, HeaderListingHidesPrivateHeaders) {
  const Privacy privacy = Filter({"tok-1234"}, {}, {"x-custom"});
  // The map orders names by byte, as Set-Cookie, X-Api-Key, X-Custom, X-Echo, and Set-Cookie's two
  // lines make five entries in all.
  const HeaderMap headers = {
      {"X-Custom", {"a"}}, {"Set-Cookie", {"s=1", "t=2"}}, {"X-Api-Key", {"visible"}}, {"X-Echo", {"Bearer tok-1234"}}};
  const std::vector<httprunner::Header> listing = privacy.HeaderListing(headers);
  ASSERT_EQ(listing.size(), 5u);
  EXPECT_EQ(listing[0].key, "Set-Cookie");
  EXPECT_EQ(listing[0].value, "[REDACTED]");
  EXPECT_EQ(listing[1].value, "[REDACTED]");
  EXPECT_EQ(listing[2].value, "visible");
  EXPECT_EQ(listing[3].value, "[REDACTED]");
  EXPECT_EQ(listing[4].value, "Bearer [REDACTED]");
}

}  // namespace
}  // namespace corvane::protocols
