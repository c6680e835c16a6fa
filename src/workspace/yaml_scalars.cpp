// The typing of YAML scalars: the core schema's forms of null, booleans and numbers, and
// what the core tags allow.

#include "workspace/yaml_scalars.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "base/ascii.h"
#include "base/utf8.h"

namespace corvane::workspace {
namespace {

// The core-schema types of a plain scalar.
enum class CoreType { kNull, kBool, kDecimal, kOctal, kHex, kFloat, kNonFinite, kString };

bool isOctalDigit(char c) { return c >= '0' && c <= '7'; }

// False on empty text, so an empty or sign-only text never counts as digits.
bool allOf(std::string_view s, bool (*pred)(char)) { return !s.empty() && std::all_of(s.begin(), s.end(), pred); }

// Removes at most one leading sign; "+-1" keeps its '-'.
std::string_view withoutSign(std::string_view s) {
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) s.remove_prefix(1);
  return s;
}

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
bool isFloatText(std::string_view s) {
  s = withoutSign(s);
  size_t i = 0;
  size_t intDigits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++intDigits;
  size_t fracDigits = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++fracDigits;
    // A lone "." (or "+.") is no number, while "1." and ".5" are.
    if (intDigits == 0 && fracDigits == 0) return false;
  } else if (intDigits == 0) {
    return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    // The exponent needs at least one digit: "1e" and "1e+" are strings; "1E-2" passes.
    if (!allOf(s.substr(std::min(i, s.size())), IsDigit)) return false;
    return true;
  }
  // Anything left after the mantissa, as in "1_000", makes the text a string.
  return i == s.size();
}

// The order of checks decides overlaps: null first, so "" is null; decimal before float, so "+12"
// is an integer form; hex and octal take only a lowercase, unsigned prefix. Infinities may carry a
// sign, NaN forms may not.
CoreType coreType(std::string_view s) {
  if (IsNullText(s)) return CoreType::kNull;
  if (s == "true" || s == "True" || s == "TRUE" || s == "false" || s == "False" || s == "FALSE") {
    return CoreType::kBool;
  }
  if (allOf(withoutSign(s), IsDigit)) return CoreType::kDecimal;
  if (s.size() > 2 && s.substr(0, 2) == "0o" && allOf(s.substr(2), isOctalDigit)) {
    return CoreType::kOctal;
  }
  if (s.size() > 2 && s.substr(0, 2) == "0x" && allOf(s.substr(2), IsHexDigit)) {
    return CoreType::kHex;
  }
  if (isFloatText(s)) return CoreType::kFloat;
  const std::string_view unsigned_ = withoutSign(s);
  if (unsigned_ == ".inf" || unsigned_ == ".Inf" || unsigned_ == ".INF" || s == ".nan" || s == ".NaN" || s == ".NAN") {
    return CoreType::kNonFinite;
  }
  return CoreType::kString;
}

// A decimal integer or float text as a double; nullopt when its magnitude is beyond what a
// double holds (the text then stays a string, nothing is silently turned into infinity).
std::optional<double> parseDecimal(std::string_view s) {
  const bool negative = !s.empty() && s.front() == '-';
  const std::string_view body = withoutSign(s);
  double value = 0;
  // std::from_chars does not take a leading '+', hence parsing the unsigned body and restoring the
  // sign; text left unread yields nullopt.
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (ec == std::errc() && end == body.data() + body.size()) return negative ? -value : value;
  if (ec != std::errc::result_out_of_range) return std::nullopt;
  // Out of range: tell an overflow from an underflow by the decimal magnitude.
  size_t i = 0;
  size_t leadingZeros = 0;
  while (i < body.size() && body[i] == '0') ++i;
  size_t intDigits = 0;
  while (i < body.size() && IsDigit(body[i])) ++i, ++intDigits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    if (intDigits == 0) {
      while (i < body.size() && body[i] == '0') ++i, ++leadingZeros;
    }
    while (i < body.size() && IsDigit(body[i])) ++i;
  }
  int64_t magnitude = intDigits > 0 ? static_cast<int64_t>(intDigits) : -static_cast<int64_t>(leadingZeros);
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    const bool negativeExponent = i < body.size() && body[i] == '-';
    if (i < body.size() && (body[i] == '-' || body[i] == '+')) ++i;
    int64_t exponent = 0;
    for (; i < body.size(); ++i) {
      // Capping the exponent keeps exponent * 10 from overflowing int64 on very long exponent
      // digits.
      exponent = std::min<int64_t>(exponent * 10 + (body[i] - '0'), 1'000'000'000);
    }
    magnitude += negativeExponent ? -exponent : exponent;
  }
  // A positive magnitude overflowed and stays text; otherwise the value underflowed to a zero that
  // keeps its sign.
  if (magnitude > 0) return std::nullopt;
  return negative ? -0.0 : 0.0;
}

// Accumulates in a double, so huge values lose precision rather than fail; HexDigitValue also
// serves octal digits, which coreType has already checked. "0o17" gives 1 * 8 + 7 = 15, and a
// value past the double range becomes infinity and is refused here.
std::optional<double> parseRadix(std::string_view digits, int radix) {
  double value = 0;
  for (char c : digits) {
    value = value * radix + HexDigitValue(c);
  }
  if (value > std::numeric_limits<double>::max()) return std::nullopt;
  return value;
}

// Only the numeric core types have a value; any other type yields nullopt.
std::optional<double> numberOf(std::string_view s, CoreType type) {
  switch (type) {
    case CoreType::kDecimal:
    case CoreType::kFloat:
      return parseDecimal(s);
    case CoreType::kOctal:
      return parseRadix(s.substr(2), 8);
    case CoreType::kHex:
      return parseRadix(s.substr(2), 16);
    default:
      return std::nullopt;
  }
}

// The tag as shown in a mismatch message; kFloat falls under the default.
const char* tagName(ScalarTyping typing) {
  switch (typing) {
    case ScalarTyping::kNull:
      return "null";
    case ScalarTyping::kBool:
      return "bool";
    case ScalarTyping::kInt:
      return "int";
    default:
      return "float";
  }
}

}  // namespace

// The empty text counts as null, so "v:" with nothing after it reads as null.
bool IsNullText(std::string_view s) { return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL"; }

// Longer texts are cut at 64 bytes, moved back over continuation bytes (10xxxxxx) so the cut lands
// before a lead byte, then "..." is added; text[cut] is in range because the text is longer than
// 64.
std::string ShownScalar(std::string_view text) {
  constexpr size_t kMax = 64;
  if (text.size() <= kMax) return RepairUTF8(text);
  size_t cut = kMax;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return RepairUTF8(text.substr(0, cut)) + "...";
}

// Two phases: first the tag must allow the text's core type, then the text is converted by that
// type.
Result<Json> TypedScalar(std::string_view raw, ScalarTyping typing) {
  // String typing skips classification, so a quoted "200" stays the string "200".
  if (typing == ScalarTyping::kString) return Json(raw);
  const CoreType type = coreType(raw);
  const auto mismatch = [&]() { return Error("cannot read \"" + ShownScalar(raw) + "\" as !!" + tagName(typing)); };
  switch (typing) {
    case ScalarTyping::kNull:
      if (type != CoreType::kNull) return mismatch();
      break;
    case ScalarTyping::kBool:
      if (type != CoreType::kBool) return mismatch();
      break;
    case ScalarTyping::kInt:
      if (type != CoreType::kDecimal && type != CoreType::kOctal && type != CoreType::kHex) {
        return mismatch();
      }
      break;
    // !!float also accepts the integer forms and the non-finite ones, so "!!float 1" gives 1.0 and
    // "!!float .inf" fails with the non-finite message rather than a mismatch.
    case ScalarTyping::kFloat:
      if (type != CoreType::kDecimal && type != CoreType::kOctal && type != CoreType::kHex &&
          type != CoreType::kFloat && type != CoreType::kNonFinite) {
        return mismatch();
      }
      break;
    // Core-schema typing accepts whatever type the text has.
    default:
      break;
  }
  switch (type) {
    case CoreType::kNull:
      return Json(nullptr);
    case CoreType::kBool:
      // Of the six boolean forms, only the true ones start with t or T.
      return Json(raw[0] == 't' || raw[0] == 'T');
    case CoreType::kNonFinite:
      return Error("the number " + std::string(raw) + " is not finite and cannot be kept");
    case CoreType::kString:
      return Json(raw);
    default:
      break;
  }
  if (std::optional<double> number = numberOf(raw, type)) return Json(*number);
  // A tagged numeral beyond a double fails as a mismatch; only an untagged one, such as 1e400, is
  // kept as its text.
  if (typing != ScalarTyping::kCoreSchema) return mismatch();
  return Json(raw);  // a numeral too large for a double is kept as written
}

}  // namespace corvane::workspace
