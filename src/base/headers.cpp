/*
 * Canonicalizes and checks HTTP header names. Both functions test each byte against the same
 * token-character set, and CanonicalHeaderKey changes case only after every byte has passed that
 * test.
 */
#include "base/headers.h"

namespace corvane {
namespace {

// The token characters of HTTP field names (tchar).
bool IsTokenChar(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string CanonicalHeaderKey(std::string_view name) {
  std::string out(name);
  for (char c : name) {
    if (!IsTokenChar(static_cast<unsigned char>(c))) return out;  // not a header name: leave it
  }
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // The flag is taken from the character just written, so only a hyphen arms the next letter;
    // "1abc-2def" keeps "abc" lower after the digit and stays "1abc-2def".
    upper = c == '-';
  }
  return out;
}

bool IsHeaderToken(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!IsTokenChar(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace corvane
