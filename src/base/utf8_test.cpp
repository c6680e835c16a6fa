/*
 * Tests the UTF-8 helpers: validity at the boundary sequences, one replacement per invalid run in
 * repair, byte cuts with the preview marker, trimming of listed Unicode white space only, and
 * ASCII-only case mapping.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(UTF8, ValidityFollowsTheUnicodeStandard) {
  for (const char* valid : {"", "ascii", "\xc2\x80", "é", "한", "\xef\xbf\xbf", "😀", "\xf4\x8f\xbf\xbf" /* U+10FFFF */,
                            "\xed\x9f\xbf" /* U+D7FF */}) {
    EXPECT_TRUE(ValidUTF8(valid)) << valid;
  }
  // Covers lone continuation bytes, overlong forms after C0, C1, E0 and F0, surrogates, values
  // past U+10FFFF, F5 and FF leads, truncated sequences and a bad second byte.
  for (const char* invalid :
       {"\x80", "\xbf", "\xc0\x80", "\xc1\xbf", "\xe0\x80\x80", "\xe0\x9f\xbf", "\xf0\x80\x80\x80", "\xf0\x8f\xbf\xbf",
        "\xed\xa0\x80" /* U+D800 */, "\xed\xbf\xbf" /* U+DFFF */, "\xf4\x90\x80\x80" /* U+110000 */, "\xf5\x80\x80\x80",
        "\xff", "\xe2\x82", "a\xc3", "\xc3\x28"}) {
    EXPECT_FALSE(ValidUTF8(invalid)) << testing::PrintToString(std::string(invalid));
  }
  // An embedded NUL is an ASCII byte and valid. Building the std::string with an explicit length
  // keeps the NUL in the text.
  EXPECT_TRUE(ValidUTF8(std::string("a\0b", 3)));
}

TEST(UTF8, RepairReplacesEachInvalidRunWithOneReplacementCharacter) {
  const struct {
    const char* input;
    const char* output;
  } cases[] = {
      {"clean 한글", "clean 한글"},
      {"a\x80\x80"
       "b",
       "a\uFFFD"
       "b"},
      {"\xe2\x82"
       "A",
       "\uFFFD"
       "A"},
      {"\xe2\x82\xe2\x82", "\uFFFD"},
      {"\xed\xa0\x80", "\uFFFD"},
      {"a\xff"
       "b\xfe",
       "a\uFFFD"
       "b\uFFFD"},
      {"\xc3\x28", "\uFFFD("},
      {"\xf0\x9f\x98", "\uFFFD"},
  };
  // Two truncated sequences in a row form one invalid run and so give one U+FFFD. Every repaired
  // output must itself be valid.
  for (const auto& c : cases) {
    EXPECT_EQ(RepairUTF8(c.input), c.output) << c.output;
    EXPECT_TRUE(ValidUTF8(RepairUTF8(c.input)));
  }
}

TEST(UTF8, CutKeepsShortTextsAndMarksCutOnes) {
  const std::string marker(kPreviewMarker);
  EXPECT_EQ(CutText("abc", 3), "abc");
  EXPECT_EQ(CutText("abc", 10), "abc");
  EXPECT_EQ(CutText("abcd", 3), "abc" + marker);
  // Each Hangul syllable takes 3 bytes, so limit 4 keeps the first one whole plus one byte of the
  // second.
  EXPECT_EQ(CutText("가나", 4), "가\uFFFD" + marker);  // the split character is repaired
  EXPECT_EQ(CutText("x", 0), marker);
  EXPECT_EQ(CutText("\xff\xff", 2), "\xff\xff");  // not cut, so left as given
}

TEST(UTF8, TrimsUnicodeWhiteSpaceOnly) {
  const struct {
    const char* input;
    const char* output;
  } cases[] = {
      {" \t\n\v\f\r x y \r\n", "x y"},
      {"\u00a0\u0085x\u1680", "x"},
      {"\u2000\u200a\u2028\u2029\u202f\u205f\u3000x\u3000", "x"},
      {"\u200bx\u200b", "\u200bx\u200b"},  // zero width space is not White_Space
      {"\ufeffx", "\ufeffx"},
      {"\xa0x\x85", "\xa0x\x85"},  // lone continuation bytes are not spaces
      {"\u3000", ""},
      {"", ""},
  };
  // The results are views into the inputs and compare by content.
  for (const auto& c : cases) EXPECT_EQ(TrimUnicodeSpace(c.input), c.output) << c.input;
  EXPECT_TRUE(IsBlank(" \u3000\t"));
  EXPECT_FALSE(IsBlank(" ."));
}

TEST(UTF8, CaseMappingTouchesOnlyASCII) {
  EXPECT_EQ(ToLowerASCII("Content-TYPE É"), "content-type É");
  EXPECT_EQ(ToUpperASCII("get é"), "GET é");
}

}  // namespace
}  // namespace corvane
