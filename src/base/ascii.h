// Character classes of ASCII text, for the parsers of protocol and file texts whose grammar
// names them byte by byte (digits of a number, hexadecimal digits of an escape, the white
// space of JSON). Locale-independent, unlike <cctype>, and header-only, so that the small
// executable may use them too.
//
// Thread-safety: pure functions.
#pragma once

namespace corvane {

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The value of a hexadecimal digit of either case, or -1.
constexpr int HexDigitValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four characters JSON allows between tokens: space, tab, line feed, carriage return.
constexpr bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// What isspace answers in the C locale: JSON's four, vertical tab and form feed.
constexpr bool IsAsciiSpace(char c) { return IsJsonSpace(c) || c == '\v' || c == '\f'; }

}  // namespace corvane
