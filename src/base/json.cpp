#include "base/json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <vector>

#include "base/ascii.h"
#include "base/utf8.h"

namespace corvane {
namespace {

// ---- Encoding -------------------------------------------------------------------------

const Json::array_t& ArrayOf(const Json& value) { return value.get_ref<const Json::array_t&>(); }
const Json::object_t& ObjectOf(const Json& value) { return value.get_ref<const Json::object_t&>(); }

// Collects the encoded text.
struct StringSink {
  std::string out;
  void Put(char c) { out.push_back(c); }
  void Put(std::string_view s) { out.append(s); }
};

// Appends the encoded text to a string the caller owns.
struct AppendingSink {
  std::string& out;
  void Put(char c) { out.push_back(c); }
  void Put(std::string_view s) { out.append(s); }
};

// Counts the encoded bytes without keeping them.
struct CountingSink {
  size_t size = 0;
  void Put(char) { ++size; }
  void Put(std::string_view s) { size += s.size(); }
};

template <class Sink>
void PutEscapedValidString(std::string_view text, Sink& sink) {
  static constexpr char kHex[] = "0123456789abcdef";
  sink.Put('"');
  size_t plainStart = 0;
  const auto flushPlain = [&](size_t end) {
    if (end > plainStart) sink.Put(text.substr(plainStart, end - plainStart));
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::string_view escape;
    char unicodeEscape[6];
    if (c == '"') {
      escape = "\\\"";
    } else if (c == '\\') {
      escape = "\\\\";
    } else if (c == '\n') {
      escape = "\\n";
    } else if (c == '\r') {
      escape = "\\r";
    } else if (c == '\t') {
      escape = "\\t";
    } else if (c == '\b') {
      escape = "\\b";
    } else if (c == '\f') {
      escape = "\\f";
    } else if (c < 0x20) {
      unicodeEscape[0] = '\\';
      unicodeEscape[1] = 'u';
      unicodeEscape[2] = '0';
      unicodeEscape[3] = '0';
      unicodeEscape[4] = kHex[c >> 4];
      unicodeEscape[5] = kHex[c & 0xF];
      escape = std::string_view(unicodeEscape, 6);
    } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      // U+2028 and U+2029 end lines in JavaScript, so they are escaped for script consumers.
      escape = static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      flushPlain(i);
      sink.Put(escape);
      i += 2;
      plainStart = i + 1;
      continue;
    } else {
      continue;
    }
    flushPlain(i);
    sink.Put(escape);
    plainStart = i + 1;
  }
  flushPlain(text.size());
  sink.Put('"');
}

template <class Sink>
void PutString(std::string_view text, Sink& sink) {
  if (ValidUTF8(text)) {
    PutEscapedValidString(text, sink);
  } else {
    PutEscapedValidString(RepairUTF8(text), sink);
  }
}

template <class Sink>
void PutNumber(const Json& value, Sink& sink) {
  char buffer[32];
  std::to_chars_result r;
  if (value.is_number_unsigned()) {
    r = std::to_chars(buffer, buffer + sizeof buffer, value.get<Json::number_unsigned_t>());
  } else {
    r = std::to_chars(buffer, buffer + sizeof buffer, value.get<Json::number_integer_t>());
  }
  sink.Put(std::string_view(buffer, static_cast<size_t>(r.ptr - buffer)));
}

// Writes a scalar, or the opening bracket of a container and reports that its members follow.
template <class Sink>
bool PutValueStart(const Json& value, Sink& sink, const JsonStyle& style) {
  switch (value.type()) {
    case Json::value_t::object:
      sink.Put('{');
      if (value.get_ref<const Json::object_t&>().empty()) {
        sink.Put('}');
        return false;
      }
      return true;
    case Json::value_t::array:
      sink.Put('[');
      if (value.get_ref<const Json::array_t&>().empty()) {
        sink.Put(']');
        return false;
      }
      return true;
    case Json::value_t::string:
      PutString(value.get_ref<const Json::string_t&>(), sink);
      return false;
    case Json::value_t::boolean:
      sink.Put(value.get<bool>() ? std::string_view("true") : std::string_view("false"));
      return false;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      PutNumber(value, sink);
      return false;
    case Json::value_t::number_float:
      sink.Put(FormatJsonNumber(value.get<double>()));
      return false;
    case Json::value_t::binary:
      if (style.binaryText != nullptr) {
        if (std::string text = style.binaryText(value); !text.empty()) {
          sink.Put(text);
          return false;
        }
      }
      sink.Put("null");
      return false;
    case Json::value_t::null:
    case Json::value_t::discarded:
    default:
      sink.Put("null");
      return false;
  }
}

// Walks the tree with an explicit stack so that nesting depth costs heap, not stack.
template <class Sink>
void EncodeTo(const Json& root, Sink& sink, const JsonStyle& style = {}) {
  struct Frame {
    const Json* node;
    size_t index = 0;                       // arrays
    Json::object_t::const_iterator member;  // objects
  };
  std::vector<Frame> stack;
  const auto newline = [&](size_t depth) {
    if (style.indent == 0) return;
    sink.Put('\n');
    for (size_t i = 0; i < depth * style.indent; ++i) sink.Put(' ');
  };
  const auto open = [&](const Json& value) {
    if (!PutValueStart(value, sink, style)) return;
    Frame frame{&value, 0, {}};
    if (value.is_object()) frame.member = ObjectOf(value).begin();
    stack.push_back(frame);
  };
  open(root);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.node->is_array()) {
      const auto& array = ArrayOf(*frame.node);
      if (frame.index == array.size()) {
        stack.pop_back();
        newline(stack.size());
        sink.Put(']');
        continue;
      }
      if (frame.index > 0) sink.Put(',');
      newline(stack.size());
      const Json& child = array[frame.index++];
      open(child);  // may reallocate the stack; frame is not used afterwards
    } else {
      const auto& object = ObjectOf(*frame.node);
      if (frame.member == object.end()) {
        stack.pop_back();
        newline(stack.size());
        sink.Put('}');
        continue;
      }
      if (frame.member != object.begin()) sink.Put(',');
      newline(stack.size());
      const auto& [key, child] = *frame.member;
      ++frame.member;
      PutString(key, sink);
      sink.Put(style.indent == 0 ? std::string_view(":") : std::string_view(": "));
      open(child);
    }
  }
}

// ---- Decoding -------------------------------------------------------------------------

// Hands out the literal text of the numbers of a JSON text in document order. The parser
// reports numbers in that same order, so the k-th report belongs to the k-th number token;
// strings are skipped, since digits inside them are no numbers. The cursor only moves
// forward, so all literals together cost one pass over the text.
class NumberLiterals {
 public:
  explicit NumberLiterals(std::string_view text) : text_(text) {}

  std::optional<std::string_view> Next() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '"') {
        for (++pos_; pos_ < text_.size() && text_[pos_] != '"'; ++pos_) {
          if (text_[pos_] == '\\') ++pos_;
        }
        ++pos_;
      } else if (c == '-' || IsDigit(c)) {
        const size_t begin = pos_;
        while (pos_ < text_.size() && (IsDigit(text_[pos_]) || text_[pos_] == '.' || text_[pos_] == 'e' ||
                                       text_[pos_] == 'E' || text_[pos_] == '+' || text_[pos_] == '-')) {
          ++pos_;
        }
        return text_.substr(begin, pos_ - begin);
      } else {
        ++pos_;
      }
    }
    return std::nullopt;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// Builds the tree from nlohmann's parser events with an explicit stack of open containers.
// Numbers become doubles, or, with a number maker, whatever it makes of their literal text.
class TreeBuilder {
 public:
  TreeBuilder() = default;
  TreeBuilder(std::string_view text, Json (*makeNumber)(std::string_view)) : literals_(text), makeNumber_(makeNumber) {}

  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  bool null() { return Add(Json(nullptr)); }
  bool boolean(bool value) { return Add(Json(value)); }
  bool number_integer(number_integer_t value) { return AddNumber(static_cast<double>(value)); }
  bool number_unsigned(number_unsigned_t value) { return AddNumber(static_cast<double>(value)); }
  bool number_float(number_float_t value, const string_t&) { return AddNumber(value); }
  bool string(string_t& value) { return Add(Json(std::move(value))); }
  bool binary(binary_t&) { return Add(Json(nullptr)); }
  bool start_object(std::size_t) { return Open(Json::object()); }
  bool start_array(std::size_t) { return Open(Json::array()); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  bool key(string_t& value) {
    pendingKey_ = std::move(value);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    std::string_view text = ex.what();
    // "[json.exception.parse_error.101] parse error at ...": keep the readable part.
    if (!text.empty() && text.front() == '[') {
      const size_t end = text.find("] ");
      if (end != std::string_view::npos) text.remove_prefix(end + 2);
    }
    error_ = std::string(text);
    return false;
  }

  Json& root() { return root_; }
  const std::string& error() const { return error_; }

 private:
  bool AddNumber(double value) {
    if (makeNumber_ == nullptr) return Add(Json(value));
    const std::optional<std::string_view> literal = literals_.Next();
    if (!literal) return false;  // cannot happen for text the parser accepted
    return Add(makeNumber_(*literal));
  }

  // Places a value in the innermost open container (or as the root) and returns where it is.
  Json* Place(Json&& value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json* container = open_.back();
    if (container->is_array()) {
      auto& array = container->get_ref<Json::array_t&>();
      array.push_back(std::move(value));
      return &array.back();
    }
    // Assigning replaces an earlier value under the same key: the last duplicate wins.
    Json& slot = container->get_ref<Json::object_t&>()[pendingKey_];
    slot = std::move(value);
    return &slot;
  }
  bool Add(Json&& value) {
    Place(std::move(value));
    return true;
  }
  bool Open(Json&& container) {
    open_.push_back(Place(std::move(container)));
    return true;
  }
  bool Close() {
    open_.pop_back();
    return true;
  }

  NumberLiterals literals_{std::string_view()};
  Json (*makeNumber_)(std::string_view) = nullptr;
  Json root_;
  std::vector<Json*> open_;
  std::string pendingKey_;
  std::string error_;
};

// ---- Equality -------------------------------------------------------------------------

bool IntegerEqualsDouble(const Json& integer, double d) {
  if (!std::isfinite(d) || std::trunc(d) != d) return false;
  if (integer.is_number_unsigned()) {
    if (d < 0 || d >= 18446744073709551616.0) return false;
    return static_cast<Json::number_unsigned_t>(d) == integer.get<Json::number_unsigned_t>();
  }
  if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return false;
  return static_cast<Json::number_integer_t>(d) == integer.get<Json::number_integer_t>();
}

bool NumbersEqual(const Json& a, const Json& b) {
  if (a.is_number_float() && b.is_number_float()) return a.get<double>() == b.get<double>();
  if (a.is_number_float()) return IntegerEqualsDouble(b, a.get<double>());
  if (b.is_number_float()) return IntegerEqualsDouble(a, b.get<double>());
  // Both integers, possibly of different signedness.
  if (a.is_number_unsigned() == b.is_number_unsigned()) return a == b;
  const Json& s = a.is_number_unsigned() ? b : a;
  const Json& u = a.is_number_unsigned() ? a : b;
  const auto signedValue = s.get<Json::number_integer_t>();
  return signedValue >= 0 && static_cast<Json::number_unsigned_t>(signedValue) == u.get<Json::number_unsigned_t>();
}

}  // namespace

std::string FormatJsonNumber(double value) {
  if (!std::isfinite(value)) return "null";
  const double magnitude = std::fabs(value);
  // Plain decimals in the everyday range, exponent form outside it.
  const bool exponent = magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21);
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value,
                               exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string text(buffer, r.ptr);
  if (exponent) {
    // "1e-07" -> "1e-7": no leading zero in a negative exponent.
    const size_t n = text.size();
    if (n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') {
      text.erase(n - 2, 1);
    }
  }
  return text;
}

std::string EncodeJson(const Json& value) { return EncodeJson(value, JsonStyle{}); }

std::string EncodeJson(const Json& value, const JsonStyle& style) {
  try {
    StringSink sink;
    EncodeTo(value, sink, style);
    return std::move(sink.out);
  } catch (const std::exception&) {
    return "null";  // only allocation can fail here
  }
}

size_t EncodedJsonSize(const Json& value) {
  try {
    CountingSink sink;
    EncodeTo(value, sink);
    return sink.size;
  } catch (const std::exception&) {
    return 4;
  }
}

void AppendJsonString(std::string& out, std::string_view text) {
  AppendingSink sink{out};
  PutString(text, sink);
}

size_t EncodedJsonStringSize(std::string_view text) {
  // What escaping adds to each byte of valid UTF-8, as PutEscapedValidString writes it.
  struct Growth {
    uint8_t bytes[256];
    constexpr Growth() : bytes() {
      for (int c = 0; c < 0x20; ++c) bytes[c] = 5;  // \u00XX
      for (int c : {'\n', '\r', '\t', '\b', '\f', '"', '\\'}) bytes[c] = 1;
    }
  };
  static constexpr Growth kGrowth;
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHigh = 0x8080808080808080u;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t size = 2 + n;
  bool multiByte = false;
  for (size_t i = 0; i < n;) {
    if (i + 8 <= n) {
      // Eight bytes at a time while none is a control character or part of a multi-byte
      // sequence: then each quote and backslash adds one byte.
      uint64_t word;
      std::memcpy(&word, s + i, 8);
      // The high bit of each byte that is zero, exactly.
      const auto zeroBytes = [](uint64_t v) {
        constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
        return ~(((v & kLow7) + kLow7) | v | kLow7);
      };
      const uint64_t control = zeroBytes(word & (kOnes * 0xE0));
      if (((control | word) & kHigh) == 0) {
        const uint64_t escaped = zeroBytes(word ^ (kOnes * '"')) | zeroBytes(word ^ (kOnes * '\\'));
        size += static_cast<size_t>(__builtin_popcountll(escaped));
        i += 8;
        continue;
      }
    }
    const unsigned char c = s[i];
    if (c >= 0x80) {
      multiByte = true;
      // U+2028 and U+2029 are written escaped.
      if (c == 0xE2 && i + 2 < n && s[i + 1] == 0x80 && (s[i + 2] == 0xA8 || s[i + 2] == 0xA9)) {
        size += 3;
        i += 3;
        continue;
      }
    }
    size += kGrowth.bytes[c];
    ++i;
  }
  if (multiByte && !ValidUTF8(text)) {
    // Invalid bytes are written as U+FFFD: count what is written.
    CountingSink sink;
    PutString(text, sink);
    return sink.size;
  }
  return size;
}

Result<Json> DecodeJson(std::string_view text) { return DecodeJson(text, nullptr); }

Result<Json> DecodeJson(std::string_view text, Json (*makeNumber)(std::string_view literal)) {
  // Invalid UTF-8 inside strings reads as U+FFFD instead of refusing the whole text.
  std::string repaired;
  if (!ValidUTF8(text)) {
    repaired = RepairUTF8(text);
    text = repaired;
  }
  TreeBuilder builder(text, makeNumber);
  try {
    if (!Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, true)) {
      return Error(builder.error().empty() ? std::string("parse error") : builder.error());
    }
  } catch (const std::exception& e) {
    return Error(e.what());
  }
  return std::move(builder.root());
}

Json CopyJson(const Json& value) {
  // nlohmann's copy constructor recurses; going through the text keeps deep trees safe.
  Result<Json> copy = DecodeJson(EncodeJson(value));
  if (!copy.ok()) return Json();
  return std::move(copy).value();
}

bool JsonEqual(const Json& a, const Json& b) {
  std::vector<std::pair<const Json*, const Json*>> pending{{&a, &b}};
  while (!pending.empty()) {
    const auto [x, y] = pending.back();
    pending.pop_back();
    if (x->is_number() && y->is_number()) {
      if (!NumbersEqual(*x, *y)) return false;
      continue;
    }
    if (x->type() != y->type()) return false;
    switch (x->type()) {
      case Json::value_t::array: {
        const auto& xa = x->get_ref<const Json::array_t&>();
        const auto& ya = y->get_ref<const Json::array_t&>();
        if (xa.size() != ya.size()) return false;
        for (size_t i = 0; i < xa.size(); ++i) pending.emplace_back(&xa[i], &ya[i]);
        break;
      }
      case Json::value_t::object: {
        const auto& xo = x->get_ref<const Json::object_t&>();
        const auto& yo = y->get_ref<const Json::object_t&>();
        if (xo.size() != yo.size()) return false;
        for (auto xi = xo.begin(), yi = yo.begin(); xi != xo.end(); ++xi, ++yi) {
          if (xi->first != yi->first) return false;
          pending.emplace_back(&xi->second, &yi->second);
        }
        break;
      }
      default:
        if (*x != *y) return false;  // scalars of the same kind
        break;
    }
  }
  return true;
}

std::optional<size_t> EndOfFirstJsonValue(std::string_view text, size_t begin) {
  size_t i = begin;
  if (i >= text.size()) return std::nullopt;
  if (text[i] == '"' || text[i] == '{' || text[i] == '[') {
    size_t depth = 0;
    bool inString = false;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (inString) {
        if (c == '\\') {
          ++i;
        } else if (c == '"') {
          inString = false;
          if (depth == 0) return i + 1;
        }
      } else if (c == '"') {
        inString = true;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        return i + 1;
      }
    }
    return std::nullopt;
  }
  while (i < text.size() && std::string_view(" \t\n\r{}[]\",:").find(text[i]) == std::string_view::npos) ++i;
  return i;
}

}  // namespace corvane
