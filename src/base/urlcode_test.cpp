/*
 * Tests the escaping helpers from tables. Each input must escape to the expected query and path
 * forms, and the query form must unescape back to the input. Other tests cover broken escapes and
 * EncodeQuery's sorted output.
 */
#include "base/urlcode.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(UrlCode, QueryAndPathEscaping) {
  const struct {
    std::string input;
    std::string query;
    std::string path;
  } cases[] = {
      {"", "", ""},
      {"AZaz09-_.~", "AZaz09-_.~", "AZaz09-_.~"},
      {"a b", "a+b", "a%20b"},
      {"a/b?c#d", "a%2Fb%3Fc%23d", "a%2Fb%3Fc%23d"},
      {"!$&'()*+,;=:@", "%21%24%26%27%28%29%2A%2B%2C%3B%3D%3A%40", "%21$&%27%28%29%2A+%2C%3B=:@"},
      {"%", "%25", "%25"},
      {"{{x}}", "%7B%7Bx%7D%7D", "%7B%7Bx%7D%7D"},
      {"한", "%ED%95%9C", "%ED%95%9C"},
      {std::string("\0\n\xff", 3), "%00%0A%FF", "%00%0A%FF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QueryEscape(c.input), c.query) << c.input;
    EXPECT_EQ(PathEscape(c.input), c.path) << c.input;
    EXPECT_EQ(QueryUnescape(c.query), c.input) << c.query;
  }
}

TEST(UrlCode, QueryUnescapeRefusesBrokenEscapes) {
  EXPECT_EQ(QueryUnescape("a+b%20c%2b%2F"), "a b c+/");
  EXPECT_EQ(QueryUnescape("plain~"), "plain~");
  // Each text has a '%' without two hex digits after it. "%%41" fails at the first '%' because '%'
  // is not a hex digit.
  for (const char* bad : {"%", "%2", "a%", "%zz", "%2g", "%%41", "x%-1"}) {
    EXPECT_EQ(QueryUnescape(bad), std::nullopt) << bad;
  }
}

TEST(UrlCode, EncodeQuerySortsNamesStably) {
  const QueryValues values = {
      {"b", {"x y"}}, {"a", {"1", "2"}}, {"B", {"upper"}}, {"a", {"3"}}, {"empty", {}}, {"é", {"&="}}, {"c", {""}},
  };
  // "empty" has no values and so adds no pair. "é" sorts last because its first byte is above
  // ASCII.
  EXPECT_EQ(EncodeQuery(values), "B=upper&a=1&a=2&a=3&b=x+y&c=&%C3%A9=%26%3D");
  EXPECT_EQ(EncodeQuery({}), "");
}

}  // namespace
}  // namespace corvane
