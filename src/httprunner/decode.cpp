/*
 * Turns response bytes into UTF-8 text by the charset parameter of a Content-Type. parseMediaType
 * splits the value into a lower-cased type and a parameter map, and DeclaredCharset maps a few
 * charset spellings to Latin-1 or UTF-16, falling back to UTF-8 for anything else, an unparsable
 * type included. decode dispatches on that, and for UTF-8 returns the bytes unchanged when
 * validUTF8 accepts them and RepairUTF8's result otherwise.
 */
#include "httprunner/decode.h"

#include <cstdint>
#include <cstring>

#include "base/ascii.h"
#include "base/utf8.h"

namespace corvane::httprunner {

namespace {

bool IsSpecial(char c) {
  switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '@':
    case ',':
    case ';':
    case ':':
    case '\\':
    case '"':
    case '/':
    case '[':
    case ']':
    case '?':
    case '=':
      return true;
    default:
      return false;
  }
}

bool IsTokenChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Token characters are visible ASCII (0x21 to 0x7E) minus the separators above; space, control
  // bytes and bytes from 0x80 up end a token.
  return u > 0x20 && u < 0x7F && !IsSpecial(c);
}

void SkipSpace(std::string_view& text) {
  while (!text.empty() && IsAsciiSpace(text.front())) text.remove_prefix(1);
}

// Takes the longest run of token characters and advances the view past it; an empty token leaves
// the view as it was.
std::string_view TakeToken(std::string_view& text) {
  size_t n = 0;
  while (n < text.size() && IsTokenChar(text[n])) ++n;
  std::string_view token = text.substr(0, n);
  text.remove_prefix(n);
  return token;
}

// A token or a quoted string; nullopt when neither stands there.
std::optional<std::string> TakeValue(std::string_view& text) {
  // Anything without a leading quote is read as a bare token, so a value starting with ";" is no
  // value.
  if (text.empty() || text.front() != '"') {
    std::string_view token = TakeToken(text);
    if (token.empty()) return std::nullopt;
    return std::string(token);
  }
  std::string out;
  // The view is advanced only once the closing quote is found, so a failure leaves it untouched.
  for (size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      text.remove_prefix(i + 1);
      return out;
    }
    if (c == '\r' || c == '\n') return std::nullopt;
    // A backslash takes the next character as it is.
    out += c == '\\' && i + 1 < text.size() ? text[++i] : c;
  }
  return std::nullopt;  // no closing quote
}

constexpr uint32_t kReplacementChar = 0xFFFD;

std::string DecodeLatin1(std::string_view body) {
  std::string out;
  out.reserve(body.size() * 2);
  // Each byte is the code point of the same number, which takes one or two UTF-8 bytes, hence the
  // doubled reservation.
  for (char c : body) AppendUTF8(static_cast<unsigned char>(c), out);
  return out;
}

std::string DecodeUTF16(std::string_view body, bool bigEndian) {
  if (body.size() >= 2) {
    const auto b0 = static_cast<unsigned char>(body[0]);
    const auto b1 = static_cast<unsigned char>(body[1]);
    // A byte-order mark wins over the declared order and is dropped from the text.
    if (b0 == 0xFE && b1 == 0xFF) {
      bigEndian = true;
      body.remove_prefix(2);
    } else if (b0 == 0xFF && b1 == 0xFE) {
      bigEndian = false;
      body.remove_prefix(2);
    }
  }
  const size_t units = body.size() / 2;
  const auto unitAt = [&](size_t i) -> uint32_t {
    const auto first = static_cast<unsigned char>(body[2 * i]);
    const auto second = static_cast<unsigned char>(body[2 * i + 1]);
    return bigEndian ? (first << 8 | second) : (second << 8 | first);
  };
  std::string out;
  out.reserve(body.size() + body.size() / 2);
  for (size_t i = 0; i < units; ++i) {
    const uint32_t unit = unitAt(i);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
      const uint32_t next = unitAt(i + 1);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        // For example 0xD83D then 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        AppendUTF8(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00), out);
        ++i;
        continue;
      }
    }
    // A high surrogate without a low one after it, or a lone low surrogate, becomes U+FFFD.
    AppendUTF8(unit >= 0xD800 && unit <= 0xDFFF ? kReplacementChar : unit, out);
  }
  // An odd last byte cannot form a unit and adds one U+FFFD.
  if (body.size() % 2 != 0) AppendUTF8(kReplacementChar, out);
  return out;
}

}  // namespace

// Response bodies are mostly ASCII, and each run of other bytes is valid exactly when it is a
// row of whole sequences.
bool validUTF8(std::string_view text) {
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    // Thirty-two bytes at a time while they are all ASCII.
    while (i + 32 <= n) {
      uint64_t words[4];
      std::memcpy(words, text.data() + i, 32);
      // OR-ing the four words keeps any high bit from any of the 32 bytes, so one mask test covers
      // them all.
      if (((words[0] | words[1] | words[2] | words[3]) & kHighBits) != 0) break;
      i += 32;
    }
    if (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      if ((word & kHighBits) == 0) {
        i += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    // The run of bytes at 0x80 or above ends at the next ASCII byte; continuation bytes are never
    // ASCII, so a whole sequence never straddles the run's end.
    size_t end = i;
    while (end < n && static_cast<unsigned char>(text[end]) >= 0x80) ++end;
    if (!ValidUTF8(text.substr(i, end - i))) return false;
    i = end;
  }
  return true;
}

std::optional<MediaType> parseMediaType(std::string_view text) {
  MediaType out;
  const size_t semicolon = text.find(';');
  std::string_view base = text.substr(0, semicolon);
  // The parameters keep their leading semicolon, which the loop below expects before each one.
  std::string_view rest = semicolon == std::string_view::npos ? std::string_view() : text.substr(semicolon);

  SkipSpace(base);
  while (!base.empty() && IsAsciiSpace(base.back())) base.remove_suffix(1);
  std::string_view type = TakeToken(base);
  if (type.empty()) return std::nullopt;
  out.type = ToLowerASCII(type);
  if (!base.empty()) {
    if (base.front() != '/') return std::nullopt;
    base.remove_prefix(1);
    std::string_view subtype = TakeToken(base);
    // Anything left after the subtype, such as the x in "text/plain x", makes the value malformed.
    if (subtype.empty() || !base.empty()) return std::nullopt;
    out.type += '/';
    out.type += ToLowerASCII(subtype);
  }

  while (true) {
    SkipSpace(rest);
    if (rest.empty()) break;
    if (rest.front() != ';') return std::nullopt;
    rest.remove_prefix(1);
    SkipSpace(rest);
    if (rest.empty()) break;  // a trailing semicolon
    std::string name = ToLowerASCII(TakeToken(rest));
    if (name.empty()) return std::nullopt;
    SkipSpace(rest);
    if (rest.empty() || rest.front() != '=') return std::nullopt;
    rest.remove_prefix(1);
    SkipSpace(rest);
    std::optional<std::string> value = TakeValue(rest);
    if (!value) return std::nullopt;
    if (!out.params.emplace(std::move(name), std::move(*value)).second) return std::nullopt;  // duplicate
  }
  return out;
}

namespace {

enum class Charset { kUTF8, kLatin1, kUTF16LE, kUTF16BE };

// Everything but the character sets read otherwise is read as UTF-8.
Charset DeclaredCharset(std::string_view contentType) {
  std::string charset;
  if (std::optional<MediaType> media = parseMediaType(contentType)) {
    if (auto it = media->params.find("charset"); it != media->params.end()) charset = ToLowerASCII(it->second);
  }
  // Compared after lower-casing, so "ISO-8859-1" and a quoted "Latin-1" both match.
  if (charset == "latin1" || charset == "latin-1" || charset == "iso-8859-1") return Charset::kLatin1;
  // Plain "utf-16" reads little-endian unless a byte-order mark says otherwise.
  if (charset == "utf-16" || charset == "utf-16le") return Charset::kUTF16LE;
  if (charset == "utf-16be") return Charset::kUTF16BE;
  return Charset::kUTF8;
}

}  // namespace

std::string decode(std::string_view body, std::string_view contentType) {
  switch (DeclaredCharset(contentType)) {
    case Charset::kLatin1:
      return DecodeLatin1(body);
    case Charset::kUTF16LE:
      return DecodeUTF16(body, false);
    case Charset::kUTF16BE:
      return DecodeUTF16(body, true);
    case Charset::kUTF8:
      break;
  }
  if (validUTF8(body)) return std::string(body);
  return RepairUTF8(body);
}

bool decodesAsIs(std::string_view body, std::string_view contentType) {
  // True exactly when decode would return the body unchanged, so a caller can keep a single copy
  // of it.
  return DeclaredCharset(contentType) == Charset::kUTF8 && validUTF8(body);
}

}  // namespace corvane::httprunner
