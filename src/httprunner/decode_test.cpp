/*
 * Table tests for decoding by declared charset and for media type parsing, plus a check that
 * FastValidUTF8 agrees with ValidUTF8 where non-ASCII bytes meet its word-sized steps.
 */
#include "httprunner/decode.h"

#include <gtest/gtest.h>

#include "base/utf8.h"

namespace corvane::httprunner {
namespace {

using namespace std::string_literals;

TEST(Decode, ByDeclaredCharacterSet) {
  const struct {
    const char* name;
    std::string contentType;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"no content type", "", "plain \xC3\xA9", "plain é"},
      {"UTF-8 with invalid runs", "text/plain; charset=utf-8",
       "a\xFF\xFE"
       "b\xC3",
       "a\uFFFDb\uFFFD"},
      {"truncated sequence then ASCII", "text/plain",
       "\xE2\x82"
       "A",
       "\uFFFD"
       "A"},
      {"Latin-1", "text/plain; charset=ISO-8859-1", "caf\xE9 \xFF", "café ÿ"},
      {"latin1 spelling", "text/html;charset=latin1", "\xA3", "£"},
      {"latin-1 quoted", "text/plain; charset=\"Latin-1\"", "\xE9", "é"},
      {"windows-1252 is read as UTF-8", "text/plain; charset=windows-1252", "\x80\xE9", "\uFFFD"},
      {"unknown charset is read as UTF-8", "text/plain; charset=shift_jis", "ok \xC3\xA9", "ok é"},
      {"UTF-16 with a little-endian mark", "text/plain; charset=UTF-16",
       "\xFF\xFE"
       "A\0"s,
       "A"},
      {"UTF-16 without a mark reads little-endian", "text/plain; charset=utf-16", "A\0B\0"s, "AB"},
      {"UTF-16 with a big-endian mark", "text/plain; charset=utf-16", "\xFE\xFF\0A"s, "A"},
      {"UTF-16BE without a mark", "text/plain; charset=utf-16be", "\0A\0\xE9"s, "Aé"},
      {"a mark overrides the label", "text/plain; charset=utf-16le", "\xFE\xFF\0A"s, "A"},
      {"UTF-16 surrogate pair", "text/plain; charset=utf-16le", "\x3D\xD8\x00\xDE"s, "\U0001F600"},
      {"unpaired surrogates", "text/plain; charset=utf-16le",
       "\x3D\xD8"
       "A\0"
       "\x00\xDE"s,
       "\uFFFD"
       "A\uFFFD"},
      {"odd last byte", "text/plain; charset=utf-16le", "A\0B"s, "A\uFFFD"},
      {"unparsable media type falls back to UTF-8", "text/plain; charset=utf-16; charset=utf-16", "A\0"s, "A\0"s},
      {"bad parameter falls back to UTF-8", "text/plain; charset", "A\0"s, "A\0"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A malformed Content-Type, such as a repeated charset, drops the charset, so the valid UTF-8
    // bytes come back unchanged.
    EXPECT_EQ(Decode(c.bytes, c.contentType), c.text);
  }
}

TEST(ParseMediaType, TypesAndParameters) {
  // Spaces around the type, the equals sign and the semicolons are skipped, the backslash only
  // escapes the dash, and the trailing semicolon is allowed.
  std::optional<MediaType> m = ParseMediaType(" Text/HTML ; Charset = \"UTF\\-8\" ; q=1;");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->type, "text/html");
  // Names come back lower-cased while the value keeps its case, "UTF-8".
  EXPECT_EQ(m->params, (std::map<std::string, std::string>{{"charset", "UTF-8"}, {"q", "1"}}));
  EXPECT_TRUE(ParseMediaType("application").has_value());
  for (const char* bad :
       {"", "/json", "text/", "text/plain x", "text/plain; a=\"open", "text/plain; =1", "text/plain; a=1; A=2"}) {
    EXPECT_FALSE(ParseMediaType(bad).has_value()) << bad;
  }
}

TEST(Decode, ValidUTF8AgreesWithTheByteByByteCheck) {
  const std::string ascii(40, 'a');
  // The 40-byte ASCII prefix puts the non-ASCII bytes after one full 32-byte block and one 8-byte
  // word, so both fast paths run before meeting them.
  for (const std::string& text :
       {std::string(), ascii, ascii + "é" + ascii, ascii + "\xff" + ascii, ascii + "\xc3", "\xe2\x80\xa8" + ascii,
        ascii + "\xed\xa0\x80", ascii + "\xf0\x9f\x98\x80", ascii + "\xf4\x90\x80\x80", std::string("a\x80")}) {
    EXPECT_EQ(FastValidUTF8(text), ValidUTF8(text)) << text;
  }
}

}  // namespace
}  // namespace corvane::httprunner
