/*
 * Checks ParseURL and the URL value it returns. Each case parses a text, compares the split fields
 * and the Hostname/Port accessors, then prints the value back with String(). Other tests cover
 * opaque forms and rejected inputs, resolving references against one fixed base, and decoding a
 * raw query with Query().
 */
#include "base/url.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(ParseURL, PartsAndPrinting) {
  // printed is the expected String() output, while path holds the unescaped path. So "a%20b/c%2Fd"
  // reads back as "/a b/c/d" but prints with its given escapes. A raw space or brace is escaped
  // only on print.
  struct Case {
    std::string text;
    std::string scheme, host, hostname, port, path, rawQuery, printed;
    bool hasUser = false;
  } cases[] = {
      {"HTTP://Example.com:8080/a/b?x=1&y=2#frag", "http", "Example.com:8080", "Example.com", "8080", "/a/b", "x=1&y=2",
       "http://Example.com:8080/a/b?x=1&y=2#frag"},
      {"https://user:pw@host/p", "https", "host", "host", "", "/p", "", "https://user:pw@host/p", true},
      {"http://[::1]:5311/rpc", "http", "[::1]:5311", "::1", "5311", "/rpc", "", "http://[::1]:5311/rpc"},
      {"http://h/a%20b/c%2Fd", "http", "h", "h", "", "/a b/c/d", "", "http://h/a%20b/c%2Fd"},
      {"http://h/a b", "http", "h", "h", "", "/a b", "", "http://h/a%20b"},
      {"http://h/%ED%95%9C", "http", "h", "h", "", "/한", "", "http://h/%ED%95%9C"},
      {"http://h?", "http", "h", "h", "", "", "", "http://h?"},
      {"/relative/path?q", "", "", "", "", "/relative/path", "q", "/relative/path?q"},
      {"http://h/{{x}}", "http", "h", "h", "", "/{{x}}", "", "http://h/%7B%7Bx%7D%7D"},
  };
  for (const Case& c : cases) {
    auto url = ParseURL(c.text);
    // ASSERT stops the test at the first text that fails to parse, because the dereferences below
    // need a value.
    ASSERT_TRUE(url.ok()) << c.text << ": " << url.error().message();
    EXPECT_EQ(url->scheme, c.scheme) << c.text;
    EXPECT_EQ(url->host, c.host) << c.text;
    EXPECT_EQ(url->Hostname(), c.hostname) << c.text;
    EXPECT_EQ(url->Port(), c.port) << c.text;
    EXPECT_EQ(url->path, c.path) << c.text;
    EXPECT_EQ(url->rawQuery, c.rawQuery) << c.text;
    EXPECT_EQ(url->hasUser, c.hasUser) << c.text;
    EXPECT_EQ(url->String(), c.printed) << c.text;
  }
}

TEST(ParseURL, OpaqueAndRejected) {
  // Without "//" after the scheme, the rest of the text is kept as opaque and no host is parsed.
  auto opaque = ParseURL("http:example.com");
  ASSERT_TRUE(opaque.ok());
  EXPECT_EQ(opaque->host, "");
  EXPECT_EQ(opaque->opaque, "example.com");

  // The fragment stays with an opaque URL and with one of a scheme alone, and is printed again.
  for (auto [text, fragment] : {std::pair{"mailto:a@b.example#top", "top"}, {"x:#a%20b", "a b"}, {"*#f", "f"}}) {
    auto url = ParseURL(text);
    ASSERT_TRUE(url.ok()) << text;
    EXPECT_EQ(url->fragment, fragment) << text;
    EXPECT_EQ(url->String(), text) << text;
  }
  // A broken escape in the fragment fails the whole parse, not just the fragment.
  EXPECT_FALSE(ParseURL("mailto:a@b.example#%zz").ok());

  // Control characters, a non-numeric port, bad escapes, a missing scheme before ":", a
  // scheme-less first segment with ":", an unclosed IPv6 host, a space in user information.
  for (const char* bad : {"http://h/\n", "http://h:port/", "http://h/%zz", "://x", "1a:b", "http://[::1/",
                          "http://us er@h/", "http://h/%"}) {
    EXPECT_FALSE(ParseURL(bad).ok()) << bad;
  }
}

TEST(URL, ResolvesReferencesLikeBrowsers) {
  // Relative paths drop the base's last segment "d;p", and "." and ".." segments are removed.
  // Extra ".." segments stop at the root, as "../../../g" shows.
  auto base = ParseURL("http://a/b/c/d;p?q");
  ASSERT_TRUE(base.ok());
  struct Case {
    std::string ref, want;
  } cases[] = {
      {"g", "http://a/b/c/g"},      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},    {"/g", "http://a/g"},
      {"//g", "http://g"},          {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},  {"#s", "http://a/b/c/d;p?q#s"},
      {"", "http://a/b/c/d;p?q"},   {".", "http://a/b/c/"},
      {"..", "http://a/b/"},        {"../g", "http://a/b/g"},
      {"../../../g", "http://a/g"}, {"https://other:9/x", "https://other:9/x"},
  };
  for (const Case& c : cases) {
    auto ref = ParseURL(c.ref);
    ASSERT_TRUE(ref.ok()) << c.ref;
    EXPECT_EQ(base->ResolveReference(*ref).String(), c.want) << c.ref;
  }
}

TEST(URL, QueryKeepsOrderAndSkipsMalformedParts) {
  // Names keep the order they are first seen in, and repeated names gather their values. "+" and
  // escapes are decoded. The pair with a bad escape and the one holding ";" are left out, and a
  // name without "=" gets one empty value.
  auto url = ParseURL("http://h/?b=2&a=1&b=3&bad=%zz&x+y=%EA%B0%80&semi=1;2&flag");
  ASSERT_TRUE(url.ok());
  QueryValues want = {{"b", {"2", "3"}}, {"a", {"1"}}, {"x y", {"가"}}, {"flag", {""}}};
  EXPECT_EQ(url->Query(), want);
}

}  // namespace
}  // namespace corvane
