/*
 * Checks Replacer against a naive reading of its rule. Fixed cases pin the order of the forms and
 * the longest-match-at-leftmost-position rule. Seeded random rounds compare Replace and Contains
 * with NaiveReplace, which uses the replacer's own form order. Another random run checks that
 * NextCandidate never passes over a position where a form starts, with or without a bound. The
 * last cases cover a form over 100000 bytes, a match spanning the 65536-byte mark, a text that is
 * quadratic for a per-position trie walk, and 2000 secrets in about ten MiB.
 */
#include "httprunner/replacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace corvane::httprunner {
namespace {

// The definition, applied naively: at each position the first form (in the replacer's order)
// that matches there is replaced, and the scan continues after it.
std::string NaiveReplace(const std::vector<std::string>& ordered, std::string_view text, std::string_view marker) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    bool matched = false;
    // forms() lists longer forms first, so the first form that matches here is the longest one, as
    // Replace requires. compare with a count past the end compares only the shorter tail, so a
    // form running off the end never matches.
    for (const std::string& form : ordered) {
      if (text.compare(i, form.size(), form) == 0) {
        out += marker;
        i += form.size();
        matched = true;
        break;
      }
    }
    // With no match, one byte is copied and the scan moves on by one.
    if (!matched) out += text[i++];
  }
  return out;
}

TEST(Replacer, OrdersFormsLongestFirstThenByBytes) {
  // The empty form is dropped and "bb" kept once. "abc" comes first, then "ab" before "bb" at
  // length 2, then "a" before "\xff", because bytes compare as unsigned (0x61 < 0xff).
  const Replacer r({"bb", "", "abc", "ab", "bb", "\xff", "a"});
  EXPECT_EQ(r.forms(), (std::vector<std::string>{"abc", "ab", "bb", "a", "\xff"}));
  EXPECT_TRUE(Replacer().empty());
  EXPECT_TRUE(Replacer({""}).empty());
}

// Traces: in "xabcdeg", "abcdef" fails at index 1, so "abc" wins and the scan resumes at "d";
// "cde" is lost because it began inside the replaced span. In "aaab", "aab" fails at index 0 and
// matches at index 1.
TEST(Replacer, LongestMatchAtTheLeftmostPosition) {
  const struct {
    std::vector<std::string> forms;
    const char* text;
    const char* out;
  } cases[] = {
      {{}, "unchanged", "unchanged"},
      {{"abc", "abcdef", "cde"}, "xabcdefg", "x#g"},
      {{"abc", "abcdef", "cde"}, "xabcdeg", "x#deg"},
      {{"bc", "abcd"}, "abce", "a#e"},
      {{"bc", "abcd"}, "abcd", "#"},
      {{"aa"}, "aaaaa", "##a"},
      {{"aab", "ab"}, "aaab", "a#"},
      {{"secret"}, "secretsecret secre", "## secre"},
      {{"x"}, "", ""},
      {{"한글"}, "가한글나", "가#나"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Replacer r(c.forms);
    std::string out;
    // Replace must report true exactly when the output differs, which holds here because "#"
    // equals no form.
    EXPECT_EQ(r.Replace(c.text, "#", out), std::string_view(c.out) != c.text);
    EXPECT_EQ(out, c.out);
  }
}

TEST(Replacer, AgreesWithTheDefinitionOnRandomTexts) {
  // The fixed seed makes a failure repeatable from the round number alone.
  std::mt19937 random(20240601);
  const auto randomText = [&](size_t length, int letters) {
    std::string s;
    for (size_t i = 0; i < length; ++i) s += static_cast<char>('a' + random() % letters);
    return s;
  };
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> forms;
    // Every tenth round has enough forms for nodes beyond the complete transition rows.
    const int count = round % 10 == 0 ? 400 : 1 + random() % 8;
    // Only the letters a to c are used, so forms share prefixes, overlap and repeat often.
    for (int i = 0; i < count; ++i) forms.push_back(randomText(1 + random() % (round % 10 == 0 ? 12 : 6), 3));
    const Replacer r(forms);
    // Some texts run over the block size, so matches also straddle block ends.
    const size_t length = round % 50 == 25 ? 70000 + random() % 1000 : random() % 200;
    const std::string text = randomText(length, 3);
    // Expected output is built from r.forms(), not from the raw list, so dropped empties and
    // duplicates and the tie order all match the replacer's.
    const std::string expected = NaiveReplace(r.forms(), text, "<>");
    ASSERT_EQ(r.Replace(text, "<>"), expected) << "round " << round;
    // "<>" contains none of a to c, so any match changes the text.
    ASSERT_EQ(r.Contains(text), expected != text) << "round " << round;
  }
}

TEST(Replacer, EveryPositionWhereAFormStartsIsACandidate) {
  std::mt19937 random(99);
  for (int round = 0; round < 500; ++round) {
    std::vector<std::string> forms;
    // One form (its bytes shared by all forms) or several with different first bytes.
    const int count = round % 2 == 0 ? 1 : 2 + random() % 4;
    for (int i = 0; i < count; ++i) {
      std::string form;
      // The 0xff byte checks that high bytes are handled as unsigned. The text also uses 'c',
      // which no form contains.
      for (int k = 0, n = 1 + random() % 6; k < n; ++k) form += "ab\xff"[random() % 3];
      forms.push_back(form);
    }
    const Replacer r(forms);
    std::string text;
    for (int k = 0, n = random() % 300; k < n; ++k)
      text +=
          "ab\xff"
          "c"[random() % 4];
    // The candidate is recomputed only once the loop passes it. If a form starts anywhere between
    // two candidates, the assertion below catches the skipped position; npos fails it too.
    size_t candidate = r.NextCandidate(text, 0);
    for (size_t at = 0; at < text.size(); ++at) {
      const bool starts = std::any_of(r.forms().begin(), r.forms().end(),
                                      [&](const std::string& f) { return text.compare(at, f.size(), f) == 0; });
      if (candidate < at) candidate = r.NextCandidate(text, at);
      if (starts) {
        ASSERT_EQ(candidate, at) << "round " << round;
      }
      // Bounded, it gives the same candidate when that lies below the bound, else none.
      const size_t until = at + random() % 40;
      const size_t bounded = r.NextCandidate(text, at, until);
      ASSERT_EQ(bounded, candidate < until ? candidate : std::string_view::npos) << "round " << round;
    }
  }
}

TEST(Replacer, FormsLongerThanABlockAndMatchesAcrossBlockEnds) {
  // The long form is 100001 bytes. "zz" occupies bytes 65535 and 65536 of the text. The lone 'z'
  // between the two long forms stays, since "zq" matches nothing.
  const std::string longForm = std::string(100000, 'q') + "!";
  const std::string shortForm = "zz";
  const Replacer r({longForm, shortForm});
  std::string text = std::string(65535, '.') + "zz" + std::string(10, '.') + longForm + "z" + longForm;
  const std::string expected = std::string(65535, '.') + "#" + std::string(10, '.') + "#z#";
  EXPECT_EQ(r.Replace(text, "#"), expected);
}

TEST(Replacer, HostileTextsStayLinear) {
  // Against a trie walk from every position this text costs a thousand steps per byte.
  const Replacer r({std::string(1000, 'a') + "b", "aa"});
  const std::string text(2 << 20, 'a');
  const std::string out = r.Replace(text, "#");
  // 2 << 20 bytes of 'a' contain no 'b', so only "aa" matches: 2097152 / 2 = 1048576 markers.
  EXPECT_EQ(out, std::string(1 << 20, '#'));
}

TEST(Replacer, ThousandsOfSecretsInAManyMegabyteText) {
  std::mt19937 random(7);
  const auto token = [&] {
    std::string s;
    // Tokens are 32 characters drawn from 36 letters and digits.
    for (int i = 0; i < 32; ++i) s += "0123456789abcdefghijklmnopqrstuvwxyz"[random() % 36];
    return s;
  };
  std::vector<std::string> secrets;
  for (int i = 0; i < 2000; ++i) secrets.push_back(token());
  const Replacer r(secrets);

  std::string text;
  std::string expected;
  // The filler has no run of 32 letters or digits, and each secret sits between punctuation. So
  // the only matches are the inserted secrets, and the expected text is exact.
  while (text.size() < (10u << 20)) {
    const std::string filler = "{\"id\": 12345, \"note\": \"ordinary text around the values\"}\n";
    text += filler;
    expected += filler;
    const std::string& secret = secrets[random() % secrets.size()];
    text += secret;
    expected += "[REDACTED]";
  }
  std::string out;
  EXPECT_TRUE(r.Replace(text, "[REDACTED]", out));
  EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace corvane::httprunner
