#include "apidocs/builder.h"

#include <re2/re2.h>

#include <algorithm>
#include <numeric>

#include "base/ascii.h"
#include "base/json_members.h"
#include "base/regex.h"
#include "base/url.h"
#include "base/urlcode.h"
#include "base/utf8.h"

namespace corvane::apidocs {

namespace {

// The documentation's own rule for secret-bearing names, kept apart on purpose from the
// private-name rule that results and scripts share: the two lists differ.
const Regex& DocumentationSecretNamePattern() {
  static const Regex pattern(
      "(?i)(authorization|cookie|password|passwd|secret|(^|[_ .-])(token|api[_ .-]?key)($|[_ .-])|"
      "^(accessToken|refreshToken|clientSecret|apiKey)$)");
  return pattern;
}

// A label such as password= or "api_key": followed by its value, up to white space, "&", ","
// or ";".
const Regex& InlineSecretPattern() {
  static const Regex pattern(
      "(?i)((?:password|passwd|secret|access_token|api_key|authorization)[\"']?\\s*[:=]\\s*)[^\\s&,;]+");
  return pattern;
}

// The text split at runs of white space, as "Bearer abc" -> {"Bearer", "abc"}.
std::vector<std::string_view> Fields(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsAsciiSpace(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !IsAsciiSpace(text[i])) ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  size_t pos = text.find(from);
  if (pos == std::string::npos) return;
  std::string out;
  size_t last = 0;
  for (; pos != std::string::npos; pos = text.find(from, last)) {
    out.append(text, last, pos - last).append(to);
    last = pos + from.size();
  }
  out.append(text, last, std::string::npos);
  text = std::move(out);
}

}  // namespace

bool enabled(const Json& entry) {
  const Json* flag = FindMember(entry, "enabled");
  return flag == nullptr || !flag->is_boolean() || flag->get<bool>();
}

Json ToJson(const Issue& issue) {
  Json out{{"path", issue.path}, {"reason", issue.reason}};
  if (!issue.requestId.empty()) out["requestId"] = issue.requestId;
  return out;
}

bool secretBearing(std::string_view name) { return DocumentationSecretNamePattern().Matches(name); }

bool importedSecret(std::string_view name) { return name.size() >= 9 && name.substr(0, 9) == "IMPORTED_"; }

std::string replaceReferences(std::string_view text,
                              const std::function<std::optional<std::string>(std::string_view)>& replace) {
  std::string out;
  size_t last = 0;
  size_t i = text.find("{{");
  while (i != std::string_view::npos) {
    size_t j = i + 2;
    while (j < text.size() && text[j] != '{' && text[j] != '}') ++j;
    if (j > i + 2 && text.substr(j, 2) == "}}") {
      auto replacement = replace(text.substr(i + 2, j - i - 2));
      if (replacement) {
        out.append(text.substr(last, i - last)).append(*replacement);
        last = j + 2;
      }
      i = text.find("{{", j + 2);
    } else {
      i = text.find("{{", i + 1);
    }
  }
  if (last == 0) return std::string(text);
  out.append(text.substr(last));
  return out;
}

void builder::collect(std::string_view text) {
  if (text.empty() || text.find("{{") != std::string_view::npos) return;
  auto add = [this](std::string_view value) {
    if (!known_.emplace(value).second) return;
    secrets_.emplace_back(value);
    escapedSecrets_.push_back(QueryEscape(value));
  };
  add(text);
  auto parts = Fields(text);
  if (parts.size() == 2) {
    const std::string scheme = ToLowerASCII(parts[0]);
    if (scheme == "bearer" || scheme == "basic") add(parts[1]);
  }
}

void builder::collectURL(std::string_view text) {
  auto url = ParseURL(text);
  if (!url.ok()) return;
  if (url->hasUser) {
    collect(url->user);
    if (url->hasPassword) collect(url->password);
  }
  for (const auto& [name, values] : url->Query()) {
    if (!secretBearing(name)) continue;
    for (const auto& value : values) collect(value);
  }
}

void builder::collectJSON(std::string_view text) {
  auto parsed = DecodeJson(text);
  if (!parsed.ok()) return;
  // Walked with an explicit stack: the text may nest far deeper than the 50 levels looked at.
  std::vector<std::pair<const Json*, int>> pending{{&*parsed, 0}};
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    if (depth > kMaxSanitizeDepth) continue;
    if (node->is_object()) {
      for (const auto& [name, value] : node->items()) {
        if (value.is_string() && secretBearing(name)) collect(value.get_ref<const std::string&>());
        pending.push_back({&value, depth + 1});
      }
    } else if (node->is_array()) {
      for (const Json& element : *node) pending.push_back({&element, depth + 1});
    }
  }
}

void builder::merge(const Json& entries) {
  if (!entries.is_array()) return;
  for (const Json& entry : entries) {
    if (!entry.is_object() || !enabled(entry)) continue;
    const std::string key = StringMember(entry, "key");
    const std::string value = StringMember(entry, "value");
    collectURL(value);
    if (BoolMember(entry, "secret") || secretBearing(key) || importedSecret(key)) {
      secretNames_.insert(key);
      collect(value);
      variables[key] = std::string(kRedacted);
    } else {
      variables[key] = value;
    }
  }
}

std::string builder::expand(std::string_view text) const {
  std::string current(text);
  for (int pass = 0; pass < kMaxReferencePasses; ++pass) {
    bool changed = false;
    // The size the text will have after this pass. Replacing stops as soon as it passes the
    // limit: thousands of references to a large value must not build gigabytes first.
    size_t size = current.size();
    bool tooLarge = false;
    std::string next = replaceReferences(current, [&](std::string_view raw) -> std::optional<std::string> {
      if (tooLarge) return std::nullopt;
      auto it = variables.find(TrimUnicodeSpace(raw));
      if (it == variables.end()) return std::nullopt;
      size = size + it->second.size() - (raw.size() + 4);
      if (size > kMaxExpandedBytes) {
        tooLarge = true;
        return std::nullopt;
      }
      if (it->second != "{{" + std::string(raw) + "}}") changed = true;
      return it->second;
    });
    if (tooLarge || next.size() > kMaxExpandedBytes) return std::string(kRedacted);
    current = std::move(next);
    if (!changed) break;
  }
  return safe(current);
}

std::string builder::safe(std::string_view text) const {
  std::string out(text);
  for (size_t i = 0; i < secrets_.size(); ++i) {
    const std::string& secret = secrets_[i];
    if (out == secret) return std::string(kRedacted);
    // Short values (an id, a flag) would blot out ordinary words; they go only whole.
    if (secret.size() <= 3) continue;
    ReplaceAll(out, secret, kRedacted);
    ReplaceAll(out, escapedSecrets_[i], kRedacted);
  }
  out = replaceReferences(out, [this](std::string_view raw) -> std::optional<std::string> {
    const std::string_view name = TrimUnicodeSpace(raw);
    if (secretNames_.count(name) > 0 || secretBearing(name) || importedSecret(name)) return std::string(kRedacted);
    return std::nullopt;
  });
  RE2::GlobalReplace(&out, InlineSecretPattern().re2(), "\\1[REDACTED]");
  return out;
}

Json builder::sanitize(const Json& value, std::string_view name, int depth) const {
  if (secretBearing(name)) return std::string(kRedacted);
  if (depth > kMaxSanitizeDepth) return std::string(kOmitted);
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& element : value) out.push_back(sanitize(element, "", depth + 1));
    return out;
  }
  if (value.is_string()) return safe(value.get_ref<const std::string&>());
  if (value.is_object()) {
    Json out = Json::object();
    for (const auto& [key, member] : value.items()) out[safe(key)] = sanitize(member, key, depth + 1);
    return out;
  }
  if (value.is_number() || value.is_boolean() || value.is_null()) return value;
  return nullptr;
}

Status builder::collectWorkspace(const Json& workspace, const std::string& environmentID) {
  const Json& globals = ArrayMemberRef(workspace, "globals");
  merge(globals);
  for (const Json& entry : globals) {
    if (enabled(entry) && !StringMember(entry, "key").empty()) collectURL(StringMember(entry, "value"));
  }
  const Json& environments = ArrayMemberRef(workspace, "environments");
  if (!environmentID.empty()) {
    auto chosen = std::find_if(environments.begin(), environments.end(),
                               [&](const Json& env) { return StringMember(env, "id") == environmentID; });
    if (chosen == environments.end()) return Error("문서를 만들 환경을 찾지 못했습니다");
    merge(ArrayMemberRef(*chosen, "values"));
  }
  for (const Json& env : environments) {
    for (const Json& entry : ArrayMemberRef(env, "values")) {
      const std::string key = StringMember(entry, "key");
      if (!enabled(entry) || key.empty()) continue;
      collectURL(StringMember(entry, "value"));
      if (BoolMember(entry, "secret") || secretBearing(key)) collect(StringMember(entry, "value"));
    }
  }
  for (const Json& request : ArrayMemberRef(workspace, "requests")) {
    collectURL(StringMember(request, "url"));
    const Json& auth = ObjectMemberRef(request, "auth");
    for (const char* field : {"token", "username", "password", "value"}) collect(StringMember(auth, field));
    for (const char* list : {"headers", "query", "variables"}) {
      for (const Json& entry : ArrayMemberRef(request, list)) {
        const std::string key = StringMember(entry, "key");
        if (!enabled(entry) || key.empty()) continue;
        if (BoolMember(entry, "secret") || secretBearing(key)) collect(StringMember(entry, "value"));
      }
    }
    const Json& body = ObjectMemberRef(request, "body");
    collectJSON(StringMember(body, "text"));
    collectJSON(StringMember(body, "variables"));
    for (const Json& example : ArrayMemberRef(request, "examples")) collectJSON(StringMember(example, "body"));
    // A form field marked secret is as secret as a marked header: its value would otherwise
    // show in the form example.
    for (const Json& field : ArrayMemberRef(body, "fields")) {
      const std::string key = StringMember(field, "key");
      if (enabled(field) && !key.empty() && (BoolMember(field, "secret") || secretBearing(key))) {
        collect(StringMember(field, "value"));
      }
    }
  }
  // Longest first, so a secret that contains another is hidden whole. Values collected later
  // (request variables) go after these.
  std::vector<size_t> order(secrets_.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [this](size_t a, size_t b) { return secrets_[a].size() > secrets_[b].size(); });
  std::vector<std::string> secrets, escaped;
  for (size_t i : order) {
    secrets.push_back(std::move(secrets_[i]));
    escaped.push_back(std::move(escapedSecrets_[i]));
  }
  secrets_ = std::move(secrets);
  escapedSecrets_ = std::move(escaped);
  return Ok();
}

void builder::issue(std::string path, std::string reason) {
  if (issues_.size() >= kMaxIssues) return;
  issues_.push_back({requestID, std::move(path), std::move(reason)});
}

}  // namespace corvane::apidocs
