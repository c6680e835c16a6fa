// YAML text -> JSON object. yaml-cpp parses the text into its node graph; the walk below
// types the scalars the way a YAML 1.2 core-schema reader does and builds the JSON tree
// with an explicit stack, so neither deep nesting nor aliases can exhaust the call stack.

#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "workspace/files_internal.h"

namespace corvane::workspace {
namespace {

// Aliases let a small file describe a huge tree ("billion laughs"). Every node and every
// scalar byte the walk produces is charged against a budget proportional to the input: a
// file without aliases costs at most about 9 units per input byte, so only alias expansions
// far beyond the file's own size are refused.
constexpr size_t kNodeCost = 16;
constexpr size_t kBudgetPerInputByte = 16;
constexpr size_t kBudgetFloor = 1024 * 1024;

constexpr char kTagNull[] = "tag:yaml.org,2002:null";
constexpr char kTagBool[] = "tag:yaml.org,2002:bool";
constexpr char kTagInt[] = "tag:yaml.org,2002:int";
constexpr char kTagFloat[] = "tag:yaml.org,2002:float";
constexpr char kTagPlain[] = "?";  // yaml-cpp's tag of an untagged plain scalar

std::string errorAt(const YAML::Mark& mark, const std::string& what) {
  if (mark.is_null()) return "yaml-cpp: " + what;
  return "yaml-cpp: error at line " + std::to_string(mark.line + 1) + ", column " +
         std::to_string(mark.column + 1) + ": " + what;
}

// A scalar's text for a message: at most 64 bytes, not split inside a UTF-8 sequence.
std::string shown(std::string_view text) {
  constexpr size_t kMax = 64;
  if (text.size() <= kMax) return RepairUTF8(text);
  size_t cut = kMax;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return RepairUTF8(text.substr(0, cut)) + "...";
}

// Strings reach the document as valid UTF-8, the way the JSON encoding would write them.
std::string repaired(const std::string& raw) { return ValidUTF8(raw) ? raw : RepairUTF8(raw); }

// The core-schema types of a plain scalar.
enum class CoreType { kNull, kBool, kDecimal, kOctal, kHex, kFloat, kNonFinite, kString };

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isOctalDigit(char c) { return c >= '0' && c <= '7'; }
bool isHexDigit(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool allOf(std::string_view s, bool (*pred)(char)) {
  return !s.empty() && std::all_of(s.begin(), s.end(), pred);
}

std::string_view withoutSign(std::string_view s) {
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) s.remove_prefix(1);
  return s;
}

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
bool isFloatText(std::string_view s) {
  s = withoutSign(s);
  size_t i = 0;
  size_t intDigits = 0;
  while (i < s.size() && isDigit(s[i])) ++i, ++intDigits;
  size_t fracDigits = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i, ++fracDigits;
    if (intDigits == 0 && fracDigits == 0) return false;
  } else if (intDigits == 0) {
    return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    if (!allOf(s.substr(std::min(i, s.size())), isDigit)) return false;
    return true;
  }
  return i == s.size();
}

CoreType coreType(std::string_view s) {
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return CoreType::kNull;
  if (s == "true" || s == "True" || s == "TRUE" || s == "false" || s == "False" ||
      s == "FALSE") {
    return CoreType::kBool;
  }
  if (allOf(withoutSign(s), isDigit)) return CoreType::kDecimal;
  if (s.size() > 2 && s.substr(0, 2) == "0o" && allOf(s.substr(2), isOctalDigit)) {
    return CoreType::kOctal;
  }
  if (s.size() > 2 && s.substr(0, 2) == "0x" && allOf(s.substr(2), isHexDigit)) {
    return CoreType::kHex;
  }
  if (isFloatText(s)) return CoreType::kFloat;
  const std::string_view unsigned_ = withoutSign(s);
  if (unsigned_ == ".inf" || unsigned_ == ".Inf" || unsigned_ == ".INF" || s == ".nan" ||
      s == ".NaN" || s == ".NAN") {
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
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (ec == std::errc() && end == body.data() + body.size()) return negative ? -value : value;
  if (ec != std::errc::result_out_of_range) return std::nullopt;
  // Out of range: tell an overflow from an underflow by the decimal magnitude.
  size_t i = 0;
  size_t leadingZeros = 0;
  while (i < body.size() && body[i] == '0') ++i;
  size_t intDigits = 0;
  while (i < body.size() && isDigit(body[i])) ++i, ++intDigits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    if (intDigits == 0) {
      while (i < body.size() && body[i] == '0') ++i, ++leadingZeros;
    }
    while (i < body.size() && isDigit(body[i])) ++i;
  }
  int64_t magnitude =
      intDigits > 0 ? static_cast<int64_t>(intDigits) : -static_cast<int64_t>(leadingZeros);
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    const bool negativeExponent = i < body.size() && body[i] == '-';
    if (i < body.size() && (body[i] == '-' || body[i] == '+')) ++i;
    int64_t exponent = 0;
    for (; i < body.size(); ++i) {
      exponent = std::min<int64_t>(exponent * 10 + (body[i] - '0'), 1'000'000'000);
    }
    magnitude += negativeExponent ? -exponent : exponent;
  }
  if (magnitude > 0) return std::nullopt;
  return negative ? -0.0 : 0.0;
}

std::optional<double> parseRadix(std::string_view digits, int radix) {
  double value = 0;
  for (char c : digits) {
    const int d = isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
    value = value * radix + d;
  }
  if (value > std::numeric_limits<double>::max()) return std::nullopt;
  return value;
}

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

// The JSON value of a scalar node, typed by its tag: plain scalars by the core schema,
// quoted and block scalars and unknown tags as strings, the core tags as they demand.
Result<Json> scalarValue(const YAML::Node& node) {
  if (node.Type() != YAML::NodeType::Scalar) return Json(nullptr);
  const std::string& raw = node.Scalar();
  const std::string& tag = node.Tag();
  const bool plain = tag == kTagPlain;
  if (!plain && tag != kTagNull && tag != kTagBool && tag != kTagInt && tag != kTagFloat) {
    // Quoted and block scalars (tag "!"), "!!str", "!!binary" and unknown tags.
    return Json(repaired(raw));
  }
  const CoreType type = coreType(raw);
  const auto mismatch = [&]() {
    return Error(errorAt(node.Mark(), "cannot read \"" + shown(raw) + "\" as !!" +
                                          tag.substr(tag.rfind(':') + 1)));
  };
  if (tag == kTagNull && type != CoreType::kNull) return mismatch();
  if (tag == kTagBool && type != CoreType::kBool) return mismatch();
  if (tag == kTagInt && type != CoreType::kDecimal && type != CoreType::kOctal &&
      type != CoreType::kHex) {
    return mismatch();
  }
  if (tag == kTagFloat && type != CoreType::kDecimal && type != CoreType::kOctal &&
      type != CoreType::kHex && type != CoreType::kFloat && type != CoreType::kNonFinite) {
    return mismatch();
  }
  switch (type) {
    case CoreType::kNull:
      return Json(nullptr);
    case CoreType::kBool:
      return Json(raw[0] == 't' || raw[0] == 'T');
    case CoreType::kNonFinite:
      return Error(errorAt(node.Mark(), "the number " + raw + " is not finite and cannot be kept"));
    case CoreType::kString:
      return Json(repaired(raw));
    default:
      break;
  }
  if (std::optional<double> number = numberOf(raw, type)) return Json(*number);
  if (!plain) return mismatch();
  return Json(repaired(raw));  // a numeral too large for a double is kept as written
}

// A mapping key as a string; keys of any other type cannot become JSON object keys.
Result<std::string> mapKey(const YAML::Node& key) {
  std::string found;
  switch (key.Type()) {
    case YAML::NodeType::Sequence:
      found = "a sequence";
      break;
    case YAML::NodeType::Map:
      found = "a mapping";
      break;
    case YAML::NodeType::Scalar: {
      Result<Json> value = scalarValue(key);
      if (!value.ok()) return value.error();
      if (value->is_string()) return value->get<std::string>();
      if (value->is_boolean()) found = "the boolean " + key.Scalar();
      else if (value->is_number()) found = "the number " + shown(key.Scalar());
      else found = "null";
      break;
    }
    default:
      found = "null";
  }
  return Error(errorAt(key.Mark(), "mapping keys must be strings; found " + found));
}

struct Pending {
  YAML::Node node;
  Json* target;
};

Result<Json> convert(const YAML::Node& root, size_t inputBytes) {
  const size_t budget = std::max(kBudgetFloor, inputBytes * kBudgetPerInputByte);
  size_t spent = 0;
  const auto charge = [&](size_t cost) {
    spent += cost;
    return spent <= budget;
  };
  const auto tooMuchAliasing = [](const YAML::Node& at) {
    return Error(errorAt(at.Mark(), "document contains excessive aliasing"));
  };

  Json result = Json::object();
  std::vector<Pending> stack;
  std::vector<Pending> children;
  stack.push_back({root, &result});
  while (!stack.empty()) {
    Pending current = std::move(stack.back());
    stack.pop_back();
    const YAML::Node& node = current.node;
    switch (node.Type()) {
      case YAML::NodeType::Scalar: {
        if (!charge(node.Scalar().size())) return tooMuchAliasing(node);
        Result<Json> value = scalarValue(node);
        if (!value.ok()) return value.error();
        *current.target = std::move(*value);
        break;
      }
      case YAML::NodeType::Sequence: {
        // Sized before any element is filled, so the element pointers on the stack stay valid.
        if (!charge(kNodeCost * node.size())) return tooMuchAliasing(node);
        *current.target = Json::array();
        auto& elements = current.target->get_ref<Json::array_t&>();
        elements.resize(node.size());
        children.clear();
        size_t index = 0;
        for (YAML::const_iterator it = node.begin(); it != node.end(); ++it, ++index) {
          children.push_back({*it, &elements[index]});
        }
        stack.insert(stack.end(), children.rbegin(), children.rend());
        break;
      }
      case YAML::NodeType::Map: {
        *current.target = Json::object();
        auto& members = current.target->get_ref<Json::object_t&>();
        children.clear();
        for (YAML::const_iterator it = node.begin(); it != node.end(); ++it) {
          Result<std::string> key = mapKey(it->first);
          if (!key.ok()) return key.error();
          if (!charge(kNodeCost + key->size())) return tooMuchAliasing(node);
          // Map entries never move, so the pointer to the value stays valid.
          auto [slot, inserted] = members.emplace(*key, nullptr);
          if (!inserted) {
            return Error(errorAt(it->first.Mark(), "duplicate mapping key \"" + shown(*key) + "\""));
          }
          children.push_back({it->second, &slot->second});
        }
        stack.insert(stack.end(), children.rbegin(), children.rend());
        break;
      }
      default:
        *current.target = nullptr;
    }
  }
  return result;
}

}  // namespace

Result<Json> normalize(std::string_view yaml) {
  try {
    const YAML::Node root = YAML::Load(std::string(yaml));
    switch (root.Type()) {
      case YAML::NodeType::Map:
        return convert(root, yaml.size());
      case YAML::NodeType::Scalar: {
        // A document holding only null ("~", "null", "!!null") counts as an empty mapping.
        Result<Json> value = scalarValue(root);
        if (!value.ok()) return value.error();
        if (value->is_null()) return Json::object();
        break;
      }
      case YAML::NodeType::Sequence:
        break;
      default:
        return Json::object();  // an empty document
    }
    return Error(errorAt(root.Mark(), "the top level of the document must be a mapping"));
  } catch (const YAML::DeepRecursion& e) {
    return Error(errorAt(e.mark, "the document is nested too deeply"));
  } catch (const YAML::Exception& e) {
    return Error(e.what());
  } catch (const std::exception& e) {
    return Error(std::string("yaml-cpp: ") + e.what());
  }
}

}  // namespace corvane::workspace
