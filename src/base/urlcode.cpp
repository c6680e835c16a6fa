/*
 * Implements the escaping helpers with one shared Escape loop. The loop walks the bytes, keeps
 * those a predicate accepts, writes a space in a form the caller gives, and turns every other byte
 * into "%" plus two upper-case hex digits. QueryUnescape reverses the query form, and EncodeQuery
 * builds a query string sorted by name on top of QueryEscape.
 */
#include "base/urlcode.h"

#include <algorithm>

#include "base/ascii.h"

namespace corvane {
namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

// The characters a path segment may hold as they are, besides the unreserved ones.
bool IsSegmentCharacter(unsigned char c) {
  switch (c) {
    case '$':
    case '&':
    case '+':
    case '=':
    case ':':
    case '@':
      return true;
    default:
      return false;
  }
}

// Works byte by byte, so a multibyte UTF-8 character is escaped one byte at a time: "한" gives
// "%ED%95%9C". The keep test runs before the space test, so a predicate that accepted ' ' would
// leave it bare.
template <class KeepAsIs>
std::string Escape(std::string_view text, KeepAsIs keep, std::string_view space) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (keep(c)) {
      out += ch;
    } else if (c == ' ') {
      out += space;
    } else {
      out += '%';
      // The high nibble goes first, then the low one: byte 0x7B gives '7' then 'B'.
      out += kUpperHex[c >> 4];
      out += kUpperHex[c & 0x0F];
    }
  }
  return out;
}

}  // namespace

std::string QueryEscape(std::string_view text) { return Escape(text, IsUnreserved, "+"); }

std::string PathEscape(std::string_view text) {
  return Escape(
      text, [](unsigned char c) { return IsUnreserved(c) || IsSegmentCharacter(c); }, "%20");
}

std::optional<std::string> QueryUnescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // With i at the '%', both i+1 and i+2 must be inside the text. For "a%2" the size is 3 and i
      // is 1, so 3 >= 3 refuses it.
      if (i + 2 >= text.size()) return std::nullopt;  // "%" needs two hex digits after it
      const int hi = HexDigitValue(text[i + 1]);
      const int lo = HexDigitValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string EncodeQuery(const QueryValues& values) {
  std::vector<const QueryValues::value_type*> sorted;
  sorted.reserve(values.size());
  for (const auto& entry : values) sorted.push_back(&entry);
  // Sorts pointers rather than entries, so the caller's vector is left untouched. stable_sort
  // keeps equal names in input order. The comparison is std::string's byte order, which puts "B"
  // before "a".
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  std::string out;
  for (const auto* entry : sorted) {
    const std::string name = QueryEscape(entry->first);
    for (const std::string& value : entry->second) {
      // '&' goes before every pair except the first. A name with an empty value list writes
      // nothing at all.
      if (!out.empty()) out += '&';
      out += name;
      out += '=';
      out += QueryEscape(value);
    }
  }
  return out;
}

}  // namespace corvane
