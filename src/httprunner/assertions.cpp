#include "httprunner/assertions.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "base/ascii.h"
#include "base/utf8.h"
#include "httprunner/body_json.h"

namespace corvane::httprunner {

namespace {

Error Message(std::string_view text) { return Error(std::string(text)); }

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsWordChar(char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }

bool IsCheckType(std::string_view type) {
  return type == "status" || type == "contains" || type == "duration" || type == "jsonEquals" || type == "jsonExists";
}

bool UsesPath(std::string_view type) { return type == "jsonEquals" || type == "jsonExists"; }

// [A-Za-z_][\w.-]{0,199}
bool ValidVariableName(std::string_view name) {
  if (name.empty() || name.size() > 200) return false;
  if (!IsLetter(name[0]) && name[0] != '_') return false;
  for (char c : name.substr(1)) {
    if (!IsWordChar(c) && c != '.' && c != '-') return false;
  }
  return true;
}

// A decimal number such as 200, -1.5 or 2e3: no signs in front of "+", no hexadecimal, no
// infinities.
std::optional<double> DecimalNumber(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  const size_t intStart = i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  size_t digits = i - intStart;
  if (i < text.size() && text[i] == '.') {
    const size_t fracStart = ++i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    digits += i - fracStart;
  }
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const size_t expStart = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    if (i == expStart) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  const std::string copy(text);
  const double value = std::strtod(copy.c_str(), nullptr);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// The expected value of a "status" or "duration" check as a number: a JSON number or a
// text spelling a decimal number.
std::optional<double> ExpectedNumber(const Json& expected) {
  if (expected.is_number()) return expected.get<double>();
  if (expected.is_string()) return DecimalNumber(expected.get_ref<const std::string&>());
  return std::nullopt;
}

// A number kept as written, as an ordinary JSON number when that is exact or at least
// finite, else as its text.
Json PlainNumber(const std::string& literal) {
  if (literal.find_first_of(".eE") == std::string::npos) {
    int64_t signedValue = 0;
    const char* end = literal.data() + literal.size();
    if (auto [ptr, ec] = std::from_chars(literal.data(), end, signedValue); ec == std::errc() && ptr == end) {
      return Json(signedValue);
    }
    uint64_t unsignedValue = 0;
    if (auto [ptr, ec] = std::from_chars(literal.data(), end, unsignedValue); ec == std::errc() && ptr == end) {
      return Json(unsignedValue);
    }
  }
  const double value = std::strtod(literal.c_str(), nullptr);
  if (std::isfinite(value)) return Json(value);
  return Json(literal);
}

// A copy in which numbers kept as written become ordinary numbers, made without recursion;
// nullopt when the value holds something JSON cannot express (a non-finite number, raw bytes).
std::optional<Json> PlainCopy(const Json& root) {
  Json out;
  std::vector<std::pair<const Json*, Json*>> work{{&root, &out}};
  while (!work.empty()) {
    const auto [source, target] = work.back();
    work.pop_back();
    switch (source->type()) {
      case Json::value_t::object: {
        *target = Json::object();
        auto& members = target->get_ref<Json::object_t&>();
        for (const auto& [name, child] : source->get_ref<const Json::object_t&>()) {
          work.emplace_back(&child, &members[name]);  // map nodes keep their address
        }
        break;
      }
      case Json::value_t::array: {
        const auto& elements = source->get_ref<const Json::array_t&>();
        *target = Json::array();
        auto& copied = target->get_ref<Json::array_t&>();
        copied.resize(elements.size());
        for (size_t i = 0; i < elements.size(); ++i) work.emplace_back(&elements[i], &copied[i]);
        break;
      }
      case Json::value_t::binary:
        if (!IsWrittenNumber(*source)) return std::nullopt;
        *target = PlainNumber(NumberText(*source));
        break;
      case Json::value_t::number_float:
        if (!std::isfinite(source->get<double>())) return std::nullopt;
        *target = *source;
        break;
      default:
        *target = *source;
        break;
    }
  }
  return out;
}

// Whether the value holds nothing JSON cannot express, looked at without recursion.
bool Encodable(const Json& root) {
  std::vector<const Json*> work{&root};
  while (!work.empty()) {
    const Json* node = work.back();
    work.pop_back();
    if (node->is_structured()) {
      for (const Json& child : *node) work.push_back(&child);
    } else if (node->is_binary() && !IsWrittenNumber(*node)) {
      return false;
    } else if (node->is_number_float() && !std::isfinite(node->get<double>())) {
      return false;
    }
  }
  return true;
}

// The first `limit` bytes of a text, made valid UTF-8, followed by "…"; shorter texts stay.
std::string Cut(std::string text, size_t limit) {
  if (text.size() <= limit) return text;
  std::string out = RepairUTF8(std::string_view(text).substr(0, limit));
  out += kCutMarker;
  return out;
}

// Whether the text occurs in the body. glibc's memmem reads a body of megabytes several times
// faster than a search that stops at every occurrence of the text's first byte.
bool Contains(std::string_view body, std::string_view text) {
  return text.empty() || memmem(body.data(), body.size(), text.data(), text.size()) != nullptr;
}

// What a "contains" check shows as observed: the body with secrets hidden (the hidden JSON
// value in compact form for a JSON body), cut to its first 4096 bytes. Secrets are hidden
// before cutting, so a secret that straddles the cut cannot show its first part; of a JSON
// body only what the cut keeps is written.
std::string ContainsObserved(const Result& result, const JsonText* json, const redactor& hide) {
  std::string shown =
      json != nullptr ? hide.encode(*json, 0, kMaxContainsObservedBytes) : hide.text(result.privateBody);
  return Cut(std::move(shown), kMaxContainsObservedBytes);
}

}  // namespace

corvane::Result<jsonPath> parsePath(std::string_view path) {
  if (path.empty() || path.size() > kMaxPathBytes || path[0] != '$') return Message(kBadPath);
  jsonPath steps;
  std::string_view rest = path.substr(1);
  while (!rest.empty()) {
    pathStep step;
    size_t length = 0;
    if (rest[0] == '.') {
      if (rest.size() < 2 || !(IsLetter(rest[1]) || rest[1] == '_' || rest[1] == '$')) return Message(kBadPathStep);
      length = 2;
      while (length < rest.size() && (IsWordChar(rest[length]) || rest[length] == '$' || rest[length] == '-')) {
        ++length;
      }
      step.name = std::string(rest.substr(1, length - 1));
      if (step.name == "__proto__" || step.name == "constructor" || step.name == "prototype") {
        return Message(kForbiddenPath);
      }
    } else if (rest[0] == '[') {
      size_t end = 1;
      while (end < rest.size() && IsDigit(rest[end])) ++end;
      const std::string_view digits = rest.substr(1, end - 1);
      const bool wellFormed = !digits.empty() && (digits == "0" || digits[0] != '0');
      if (!wellFormed || end >= rest.size() || rest[end] != ']') return Message(kBadPathStep);
      step.index = true;
      step.name = std::string(digits);
      length = end + 1;
    } else {
      return Message(kBadPathStep);
    }
    steps.push_back(std::move(step));
    rest.remove_prefix(length);
  }
  return steps;
}

const Json* lookup(const Json& root, const jsonPath& path) {
  const Json* node = &root;
  for (const pathStep& step : path) {
    if (node->is_object()) {
      const auto& members = node->get_ref<const Json::object_t&>();
      auto it = members.find(step.name);
      if (it == members.end()) return nullptr;
      node = &it->second;
    } else if (node->is_array() && step.index) {
      const auto& elements = node->get_ref<const Json::array_t&>();
      size_t index = 0;
      const char* end = step.name.data() + step.name.size();
      auto [ptr, ec] = std::from_chars(step.name.data(), end, index);
      if (ec != std::errc() || ptr != end || index >= elements.size()) return nullptr;
      node = &elements[index];
    } else {
      return nullptr;
    }
  }
  return node;
}

std::optional<JsonText::Node> lookup(const JsonText& json, const jsonPath& path) {
  JsonText::Node node = 0;
  for (const pathStep& step : path) {
    std::optional<JsonText::Node> found;
    if (json.kind(node) == JsonText::Kind::kObject) {
      found = json.member(node, step.name);
    } else if (json.kind(node) == JsonText::Kind::kArray && step.index) {
      size_t index = 0;
      const char* end = step.name.data() + step.name.size();
      auto [ptr, ec] = std::from_chars(step.name.data(), end, index);
      if (ec == std::errc() && ptr == end) found = json.element(node, index);
    }
    if (!found) return std::nullopt;
    node = *found;
  }
  return node;
}

corvane::Result<checkPlan> planChecks(const Request& request) {
  if (request.tests.size() > kMaxChecks || request.extract.size() > kMaxExtractions) return Message(kTooManyChecks);
  checkPlan plan;
  for (const Assertion& check : request.tests) {
    if (!IsEnabled(check.enabled)) continue;
    if (!IsCheckType(check.type)) return Message(kBadCheckType);
    plannedCheck planned{check, {}};
    if (UsesPath(check.type)) {
      corvane::Result<jsonPath> path = parsePath(check.path.empty() ? "$" : check.path);
      if (!path.ok()) return path.error();
      planned.path = std::move(*path);
    }
    if (check.name.size() > kMaxCheckNameBytes) return Message(kCheckNameTooLarge);
    plan.checks.push_back(std::move(planned));
  }
  for (const Extraction& extraction : request.extract) {
    if (!IsEnabled(extraction.enabled)) continue;
    if (!ValidVariableName(extraction.variable)) return Message(kBadExtractionVariable);
    corvane::Result<jsonPath> path = parsePath(extraction.path);
    if (!path.ok()) return path.error();
    plan.extractions.push_back({extraction, std::move(*path)});
  }
  return plan;
}

Json previewValue(const Json& value) {
  if (!Encodable(value)) return Json(std::string(kUnpreviewable));
  std::string text = EncodeBodyJson(value);
  if (text.size() > kMaxPreviewBytes) return Json(Cut(std::move(text), kMaxPreviewBytes));
  std::optional<Json> plain = PlainCopy(value);
  return plain ? std::move(*plain) : Json(std::string(kUnpreviewable));
}

void evaluate(const checkPlan& plan, Result& result, const Json* parsed, const redactor& hide) {
  std::optional<JsonText> json;
  if (parsed != nullptr) json = JsonText::Parse(result.privateBody);
  evaluate(plan, result, json ? &*json : nullptr, hide);
}

void evaluate(const checkPlan& plan, Result& result, const JsonText* json, const redactor& hide) {
  static const Json kNull;
  const std::string& body = result.privateBody;
  std::optional<std::string> containsObserved;  // made once, on the first "contains" check

  for (const plannedCheck& planned : plan.checks) {
    const Assertion& check = planned.check;
    const Json& expected = check.expected.is_null() ? check.value : check.expected;
    const Json* shownExpected = &expected;
    std::string key;  // the member name the shown values stand under
    Json observed;
    const Json* shownActual = &observed;
    bool passed = false;

    if (check.type == "status") {
      observed = result.status;
      const std::optional<double> number = ExpectedNumber(expected);
      passed = number && *number == static_cast<double>(result.status);
    } else if (check.type == "contains") {
      if (!containsObserved) containsObserved = ContainsObserved(result, json, hide);
      observed = *containsObserved;
      passed = expected.is_string() && Contains(body, expected.get_ref<const std::string&>());
    } else if (check.type == "duration") {
      observed = result.duration;
      const std::optional<double> number = ExpectedNumber(expected);
      passed = number && *number >= result.duration;
    } else if (check.type == "jsonEquals") {
      if (!planned.path.empty()) key = planned.path.back().name;
      const std::optional<JsonText::Node> found = json != nullptr ? lookup(*json, planned.path) : std::nullopt;
      // Only the found value becomes a tree. It is not copied afterwards: a response may nest
      // far deeper than a copy can recurse.
      if (found) observed = json->tree(*found);
      shownActual = found ? &observed : &kNull;
      passed = found && EncodeBodyJson(observed) == EncodeBodyJson(expected);
    } else {  // jsonExists
      static const Json kTrue(true);
      passed = json != nullptr && lookup(*json, planned.path).has_value();
      observed = passed;
      shownExpected = &kTrue;
    }

    TestResult outcome;
    outcome.name = hide.text(check.name.empty() ? check.type : check.name);
    outcome.passed = passed;
    outcome.expected = previewValue(hide.value(*shownExpected, key, 0));
    outcome.actual = previewValue(hide.value(*shownActual, key, 0));
    result.tests.push_back(std::move(outcome));
  }

  if (json == nullptr) return;
  size_t total = 0;
  for (const plannedExtraction& planned : plan.extractions) {
    const std::optional<JsonText::Node> found = lookup(*json, planned.path);
    if (!found) continue;  // the variable keeps the value it had in the run
    const std::string& variable = planned.extraction.variable;
    std::string text =
        json->kind(*found) == JsonText::Kind::kString ? json->string(*found) : EncodeBodyJson(json->tree(*found));
    if (text.size() > kMaxExtractedBytes || total + text.size() > kMaxExtractedTotalBytes) {
      result.extractedPreview[variable] = std::string(kExtractedTooLarge);
      continue;
    }
    total += text.size();
    result.extractedPreview[variable] = hide.extractedPreview(variable, text);
    result.extracted[variable] = std::move(text);
  }
}

}  // namespace corvane::httprunner
