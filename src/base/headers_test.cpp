/*
 * Checks both header functions against tables of names: canonical forms for valid tokens, and
 * unchanged output for names with spaces, colons, non-ASCII bytes or CR/LF.
 */
#include "base/headers.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(Headers, CanonicalKeys) {
  const struct {
    std::string input;
    std::string canonical;
  } cases[] = {
      {"content-type", "Content-Type"},
      {"CONTENT-TYPE", "Content-Type"},
      {"x-API-key", "X-Api-Key"},
      {"www-authenticate", "Www-Authenticate"},
      {"a--b", "A--B"},
      {"-x", "-X"},
      {"1abc-2def", "1abc-2def"},
      {"x_custom.v1", "X_custom.v1"},
      {"", ""},
      // Not a header name: left exactly as given.
      {"content type", "content type"},
      {"key:value", "key:value"},
      {"héader", "héader"},
      {"bad\r\nx", "bad\r\nx"},
  };
  // The input is streamed into each failure message so that the failing table row can be told
  // apart.
  for (const auto& c : cases) EXPECT_EQ(CanonicalHeaderKey(c.input), c.canonical) << c.input;
}

TEST(Headers, TokenCheck) {
  for (const char* good : {"X-Token", "a!#$%&'*+-.^_`|~9"}) EXPECT_TRUE(IsHeaderToken(good)) << good;
  // Each rejected name holds a separator, white space or non-ASCII byte outside the token set.
  for (const char* bad : {"", "a b", "a:b", "a(b)", "a\"b", "a/b", "a\tb", "é", "a@b", "a{b}"}) {
    EXPECT_FALSE(IsHeaderToken(bad)) << bad;
  }
}

}  // namespace
}  // namespace corvane
