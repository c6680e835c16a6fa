/*
 * Gathers UTF-8 helpers built around ValidSequenceLength, which checks the one well-formed
 * sequence at the start of a view. ValidUTF8 and RepairUTF8 walk a text with it. CutText cuts by
 * bytes and lets RepairUTF8 turn a split character into U+FFFD. Trimming compares both ends
 * against a fixed table of white-space encodings, and the ASCII case mappers leave every other
 * byte alone.
 */
#include "base/utf8.h"

#include <array>

namespace corvane {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The encodings of the Unicode White_Space characters.
constexpr std::array<std::string_view, 25> kUnicodeSpaces = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",                                      // U+0085 U+00A0
    "\xE1\x9A\x80",                                                  // U+1680
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",  // U+2000..
    "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
    "\xE2\x80\x8A",                                  // ..U+200A
    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",  // U+2028 U+2029 U+202F
    "\xE2\x81\x9F", "\xE3\x80\x80",                  // U+205F U+3000
};

// Returns the length of the first table entry that prefixes text. No entry is a prefix of another,
// so the table's order does not change the result.
size_t LeadingSpaceLength(std::string_view text) {
  for (std::string_view space : kUnicodeSpaces) {
    if (text.substr(0, space.size()) == space) return space.size();
  }
  return 0;
}

// Every listed encoding starts with a byte that is not a continuation byte, so a match at
// the end is always a whole character, whatever precedes it.
size_t TrailingSpaceLength(std::string_view text) {
  for (std::string_view space : kUnicodeSpaces) {
    // The size check keeps the substr start from going below zero on a text shorter than the
    // entry.
    if (text.size() >= space.size() && text.substr(text.size() - space.size()) == space) {
      return space.size();
    }
  }
  return 0;
}

}  // namespace

size_t ValidSequenceLength(std::string_view text) {
  // byte(0) is read without a size check, so callers must pass a non-empty view, as the loops
  // below do.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return 1;
  size_t length;
  // lo and hi bound only the second byte; later bytes may be any continuation byte from 0x80 to
  // 0xBF. For example, after E0 the second byte must be A0..BF, so E0 9F BF gives 0.
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  // C0 and C1 are left out since they could only start overlong two-byte forms. Lead bytes 80..BF
  // and F5..FF fall through to the final else.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) lo = 0xA0;  // overlong below U+0800
    if (b0 == 0xED) hi = 0x9F;  // surrogates U+D800..U+DFFF
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) lo = 0x90;  // overlong below U+10000
    if (b0 == 0xF4) hi = 0x8F;  // past U+10FFFF
  } else {
    return 0;
  }
  // Checked once length is known, so a truncated sequence like "\xe2\x82" gives 0 instead of
  // reading past the end.
  if (text.size() < length) return 0;
  if (byte(1) < lo || byte(1) > hi) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

void AppendUTF8(uint32_t codePoint, std::string& out) {
  const uint32_t cp = codePoint;
  // The branches pick 1 to 4 bytes by the size of cp. For example, U+D55C is below 0x10000 and
  // gives ED 95 9C. Callers keep cp at or below U+10FFFF.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool ValidUTF8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    // ASCII bytes skip the call as a fast path; ValidSequenceLength would give 1 for them too.
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t length = ValidSequenceLength(text.substr(i));
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string RepairUTF8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Records whether the previous byte was invalid, so a whole run of bad bytes yields a single
  // U+FFFD. Any valid sequence ends the run.
  bool inInvalidRun = false;
  size_t i = 0;
  while (i < text.size()) {
    const size_t length = ValidSequenceLength(text.substr(i));
    if (length == 0) {
      if (!inInvalidRun) out += kReplacement;
      inInvalidRun = true;
      // Steps one byte only, so a valid sequence right after a bad lead byte is kept: "\xc3\x28"
      // becomes U+FFFD then "(".
      ++i;
      continue;
    }
    inInvalidRun = false;
    out.append(text.data() + i, length);
    i += length;
  }
  return out;
}

std::string CutText(std::string_view text, size_t limit) {
  if (text.size() <= limit) return std::string(text);
  // Only the cut text is repaired. A text within the limit comes back byte for byte, even when it
  // holds invalid bytes.
  std::string out = RepairUTF8(text.substr(0, limit));
  out += kPreviewMarker;
  return out;
}

// Strips whole table entries repeatedly, first from the front and then from the back. The result
// is a view into the caller's text, so that text must outlive it.
std::string_view TrimUnicodeSpace(std::string_view text) {
  while (size_t n = LeadingSpaceLength(text)) text.remove_prefix(n);
  while (size_t n = TrailingSpaceLength(text)) text.remove_suffix(n);
  return text;
}

std::string ToLowerASCII(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ToUpperASCII(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace corvane
