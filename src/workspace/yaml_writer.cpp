// JSON tree -> block-style YAML, written with an explicit stack so that nesting costs heap
// rather than call stack.

#include "workspace/yaml_writer.h"

#include <cmath>
#include <cstdio>
#include <set>
#include <vector>

#include "base/ascii.h"
#include "base/utf8.h"

namespace corvane::workspace {
namespace {

constexpr size_t kIndentStep = 2;
// YAML allows implicit keys of at most 1024 characters; longer ones take the explicit "? "
// form. Counting bytes of the written key errs on the safe side.
constexpr size_t kMaxImplicitKeyBytes = 1024;

constexpr char kTooDeep[] = "yaml: values nested more than 400 levels deep cannot be written";
constexpr char kNotFinite[] = "yaml: a number that is not finite cannot be written";
constexpr char kKeysCollide[] = "yaml: two keys become the same when their invalid UTF-8 is replaced";

static_assert(kMaxYamlDepth == 400, "kTooDeep names the depth");

// The code point at i of valid UTF-8 text, and its length in bytes.
char32_t codePointAt(std::string_view s, size_t i, size_t& length) {
  const auto byte = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[k])); };
  const char32_t lead = byte(i);
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  if (lead < 0xE0) {
    length = 2;
    return ((lead & 0x1F) << 6) | (byte(i + 1) & 0x3F);
  }
  if (lead < 0xF0) {
    length = 3;
    return ((lead & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
  }
  length = 4;
  return ((lead & 0x07) << 18) | ((byte(i + 1) & 0x3F) << 12) | ((byte(i + 2) & 0x3F) << 6) | (byte(i + 3) & 0x3F);
}

// Characters a YAML document may hold as they are, line breaks and tabs aside. C1 controls,
// U+2028 and U+2029 (line breaks to YAML 1.1 readers), the byte-order mark and the
// non-characters U+FFFE and U+FFFF are written as escapes.
bool showsAsIs(char32_t c) {
  return (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xD7FF && c != 0x2028 && c != 0x2029) ||
         (c >= 0xE000 && c <= 0xFFFD && c != 0xFEFF) || (c >= 0x10000 && c <= 0x10FFFF);
}

bool allShowAsIs(std::string_view s, bool allowTabAndLineFeed) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char byte = static_cast<unsigned char>(s[i]);
    if (byte >= 0x20 && byte <= 0x7E) {  // the common case, checked without decoding
      ++i;
      continue;
    }
    size_t length = 0;
    const char32_t c = codePointAt(s, i, length);
    if (!showsAsIs(c) && !(allowTabAndLineFeed && (c == '\t' || c == '\n'))) return false;
    i += length;
  }
  return true;
}

// Words that some reader types as null or boolean (YAML 1.2 core schema and YAML 1.1).
bool isReservedWord(std::string_view s) {
  if (s.size() > 5) return false;
  const std::string lower = ToLowerASCII(s);
  for (std::string_view word : {"y", "n", "yes", "no", "true", "false", "on", "off", "null"}) {
    if (lower == word) return true;
  }
  return false;
}

// True when the text, written without quotes, reads back as exactly this string in any YAML
// reader. Everything that starts like a number (a digit, a sign, a dot), an indicator or a
// special word is quoted, which also covers YAML 1.1 forms such as "1_000", "0b1", "1:20"
// and dates.
bool plainSafe(std::string_view s) {
  if (s.empty()) return false;
  const char first = s.front();
  if (IsDigit(first) || std::string_view("-?:,[]{}#&*!|>'\"%@`<=~.+ ").find(first) != std::string_view::npos) {
    return false;
  }
  if (s.back() == ' ' || s.back() == ':') return false;
  if (s.find(": ") != std::string_view::npos || s.find(" #") != std::string_view::npos) {
    return false;
  }
  return !isReservedWord(s) && allShowAsIs(s, false);
}

void appendHexEscape(std::string& out, char32_t c) {
  char buffer[16];
  if (c < 0x80)
    std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(c));
  else if (c <= 0xFFFF)
    std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
  else
    std::snprintf(buffer, sizeof buffer, "\\U%08X", static_cast<unsigned>(c));
  out += buffer;
}

void appendQuoted(std::string& out, std::string_view s) {
  out += '"';
  for (size_t i = 0; i < s.size();) {
    size_t length = 0;
    const char32_t c = codePointAt(s, i, length);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\0':
        out += "\\0";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\v':
        out += "\\v";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      case 0x1B:
        out += "\\e";
        break;
      default:
        if (showsAsIs(c))
          out.append(s.substr(i, length));
        else
          appendHexEscape(out, c);
    }
    i += length;
  }
  out += '"';
}

// A multi-line text that a literal block carries exactly: only characters a document holds
// as they are (tabs and line feeds included, so no carriage return), and some text before
// the final line feeds (a block of nothing but line feeds reads back as empty).
bool literalSafe(std::string_view s) {
  return s.find('\n') != std::string_view::npos && s.find_last_not_of('\n') != std::string_view::npos &&
         allShowAsIs(s, true);
}

// Writes the text as a literal block whose header follows a mapping key at keyIndent. The
// chomping indicator keeps the exact number of final line feeds; an explicit indentation
// indicator is given when the first line starts with a space, which the reader would
// otherwise take for indentation, or with a tab, which a reader that has yet to learn the
// indentation refuses.
void appendLiteral(std::string& out, std::string_view s, size_t keyIndent) {
  const size_t bodyEnd = s.find_last_not_of('\n') + 1;
  const size_t finalLineFeeds = s.size() - bodyEnd;
  const std::string_view body = s.substr(0, bodyEnd);
  const size_t contentIndent = keyIndent + kIndentStep;
  out += '|';
  const char first = body[body.find_first_not_of('\n')];
  if (first == ' ' || first == '\t') out += std::to_string(kIndentStep);
  if (finalLineFeeds == 0)
    out += '-';
  else if (finalLineFeeds > 1)
    out += '+';
  out += '\n';
  size_t start = 0;
  while (true) {
    const size_t end = body.find('\n', start);
    const std::string_view line = body.substr(start, end == std::string_view::npos ? end : end - start);
    if (!line.empty()) {
      out.append(contentIndent, ' ');
      out += line;
    }
    out += '\n';
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  for (size_t i = 1; i < finalLineFeeds; ++i) out += '\n';
}

// Strings are written as valid UTF-8, invalid runs replaced the way the JSON encoding does.
std::string_view validText(const std::string& raw, std::string& repaired) {
  if (ValidUTF8(raw)) return raw;
  repaired = RepairUTF8(raw);
  return repaired;
}

// A scalar or an empty collection on one line.
Status appendInline(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::string: {
      std::string repaired;
      const std::string_view text = validText(value.get_ref<const std::string&>(), repaired);
      if (plainSafe(text))
        out += text;
      else
        appendQuoted(out, text);
      return Ok();
    }
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return Ok();
    case Json::value_t::number_integer:
      out += std::to_string(value.get<int64_t>());
      return Ok();
    case Json::value_t::number_unsigned:
      out += std::to_string(value.get<uint64_t>());
      return Ok();
    case Json::value_t::number_float: {
      const double number = value.get<double>();
      if (!std::isfinite(number)) return Error(kNotFinite);
      out += FormatJsonNumber(number);
      return Ok();
    }
    case Json::value_t::array:
      out += "[]";
      return Ok();
    case Json::value_t::object:
      out += "{}";
      return Ok();
    default:
      out += "null";
      return Ok();
  }
}

bool isBlockCollection(const Json& value) { return (value.is_object() || value.is_array()) && !value.empty(); }

// A multi-line string that reads better as a literal block.
bool wantsLiteral(const Json& value) {
  if (!value.is_string()) return false;
  const std::string& text = value.get_ref<const std::string&>();
  return ValidUTF8(text) && literalSafe(text);
}

// One open array or object of the walk.
struct Frame {
  const Json* node = nullptr;
  size_t indent = 0;         // column of the entries
  bool firstInline = false;  // the first entry continues the line of its parent's "- "
  size_t index = 0;
  Json::object_t::const_iterator member{};
  std::set<std::string> repairedKeys;  // keys that needed repair, to catch collisions
};

class Writer {
 public:
  explicit Writer(size_t maxBytes) : maxBytes_(maxBytes) {}

  Result<std::string> write(const Json& root) {
    if (!isBlockCollection(root)) {
      if (Status s = appendInline(out_, root); !s.ok()) return s.error();
      out_ += '\n';
      return finish();
    }
    if (Status s = open(root, 0, false); !s.ok()) return s.error();
    while (!stack_.empty()) {
      if (out_.size() > maxBytes_) return Error(std::string(kYamlTooLarge));
      Frame& top = stack_.back();
      Status step = top.node->is_object() ? nextMember(top) : nextElement(top);
      if (!step.ok()) return step.error();
    }
    return finish();
  }

 private:
  Result<std::string> finish() {
    if (out_.size() > maxBytes_) return Error(std::string(kYamlTooLarge));
    return std::move(out_);
  }

  Status open(const Json& node, size_t indent, bool firstInline) {
    if (stack_.size() >= kMaxYamlDepth) return Error(kTooDeep);
    Frame frame;
    frame.node = &node;
    frame.indent = indent;
    frame.firstInline = firstInline;
    if (node.is_object()) frame.member = node.get_ref<const Json::object_t&>().begin();
    stack_.push_back(std::move(frame));
    return Ok();
  }

  void startEntry(Frame& frame) {
    if (frame.firstInline)
      frame.firstInline = false;
    else
      out_.append(frame.indent, ' ');
  }

  Status nextElement(Frame& frame) {
    const auto& elements = frame.node->get_ref<const Json::array_t&>();
    if (frame.index == elements.size()) {
      stack_.pop_back();
      return Ok();
    }
    const Json& element = elements[frame.index++];
    startEntry(frame);
    out_ += "- ";
    if (isBlockCollection(element)) return open(element, frame.indent + kIndentStep, true);
    // A literal block right after "- " is read differently by different readers; a
    // multi-line element is double-quoted instead.
    if (Status s = appendInline(out_, element); !s.ok()) return s;
    out_ += '\n';
    return Ok();
  }

  Status nextMember(Frame& frame) {
    const auto& members = frame.node->get_ref<const Json::object_t&>();
    if (frame.member == members.end()) {
      stack_.pop_back();
      return Ok();
    }
    const auto& [rawKey, value] = *frame.member++;
    std::string repaired;
    const std::string_view key = validText(rawKey, repaired);
    if (!repaired.empty() && (frame.node->contains(repaired) || !frame.repairedKeys.insert(repaired).second)) {
      return Error(kKeysCollide);
    }
    std::string keyText;
    if (plainSafe(key))
      keyText = key;
    else
      appendQuoted(keyText, key);

    const size_t indent = frame.indent;
    startEntry(frame);
    if (keyText.size() > kMaxImplicitKeyBytes) {
      out_ += "? ";
      out_ += keyText;
      out_ += '\n';
      out_.append(indent, ' ');
      out_ += ':';
    } else {
      out_ += keyText;
      out_ += ':';
    }
    if (isBlockCollection(value)) {
      out_ += '\n';
      return open(value, indent + kIndentStep, false);  // may move frame: used no more
    }
    out_ += ' ';
    if (wantsLiteral(value)) {
      appendLiteral(out_, value.get_ref<const std::string&>(), indent);
      return Ok();
    }
    if (Status s = appendInline(out_, value); !s.ok()) return s;
    out_ += '\n';
    return Ok();
  }

  size_t maxBytes_;
  std::string out_;
  std::vector<Frame> stack_;
};

}  // namespace

Result<std::string> toYAML(const Json& value, size_t maxBytes) { return Writer(maxBytes).write(value); }

}  // namespace corvane::workspace
