#include "app/redact_result.h"

#include <optional>
#include <set>
#include <vector>

#include "base/encoding.h"
#include "base/urlcode.h"
#include "httprunner/body_json.h"
#include "httprunner/replacer.h"

namespace corvane::app {

namespace {

constexpr std::string_view kMarker = "[REDACTED]";
constexpr size_t kMinSearchedLength = 4;  // shorter values are hidden only as whole fields
constexpr int kSecretWalkDepth = 64;

class Hider {
 public:
  explicit Hider(const std::map<std::string, std::string>& privateValues) {
    std::vector<std::string> forms;
    for (const auto& [hash, value] : privateValues) {
      if (value.empty()) continue;
      whole_.insert(value);
      if (value.size() < kMinSearchedLength) continue;
      forms.push_back(value);
      forms.push_back(QueryEscape(value));
      forms.push_back(PathEscape(value));
      std::string quoted = EncodeJson(Json(value));
      forms.push_back(quoted.substr(1, quoted.size() - 2));
    }
    replacer_ = httprunner::Replacer(std::move(forms));
  }

  // Hides in one field; true when it changed.
  bool Field(std::string& text) const {
    if (text.empty()) return false;
    if (whole_.count(text) != 0) {
      text = std::string(kMarker);
      return true;
    }
    if (replacer_.empty()) return false;
    std::string out;
    if (!replacer_.Replace(text, kMarker, out)) return false;
    text = std::move(out);
    return true;
  }

  void Value(Json& value) const {
    if (value.is_null()) return;
    std::string text = EncodeJson(value);
    if (!Field(text)) return;
    if (auto decoded = DecodeJson(text); decoded.ok()) value = std::move(*decoded);
  }

 private:
  std::set<std::string> whole_;
  httprunner::Replacer replacer_;
};

}  // namespace

void redactResult(httprunner::Result& r, const std::map<std::string, std::string>& privateValues) {
  Hider hide(privateValues);
  bool bodyChanged = hide.Field(r.body);
  hide.Field(r.url);
  hide.Field(r.error);
  hide.Field(r.statusText);
  for (auto& header : r.headers) hide.Field(header.value);
  for (auto& [name, value] : r.extractedPreview) hide.Field(value);
  for (auto& test : r.tests) hide.Field(test.name);
  if (!r.bodyBase64.empty()) {
    if (auto decoded = Base64Decode(r.bodyBase64)) {
      if (hide.Field(*decoded)) {
        r.bodyBase64 = Base64Encode(*decoded);
        r.redacted = true;
      }
    }
  }
  for (auto& test : r.tests) {
    hide.Value(test.expected);
    hide.Value(test.actual);
  }
  if (bodyChanged) r.redacted = true;
}

void responseSecrets(const httprunner::Result& result, RunScopes& scopes) {
  for (const auto& header : result.privateHeaders) {
    if (isPrivateName(header.key)) scopes.addPrivate(header.value);
  }
  std::optional<Json> body = httprunner::parseJSON(result.privateBody);
  if (!body) return;
  // An explicit stack of (value, depth): hostile nesting costs heap, and the walk stops at 64.
  std::vector<std::pair<const Json*, int>> pending{{&*body, 1}};
  while (!pending.empty() && !scopes.privacyLimit) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    if (depth > kSecretWalkDepth) continue;
    if (node->is_object()) {
      for (const auto& [key, child] : node->items()) {
        if (isPrivateName(key)) {
          if (child.is_string()) scopes.addPrivate(child.get<std::string>());
          else if (httprunner::IsWrittenNumber(child)) scopes.addPrivate(httprunner::NumberText(child));
        } else if (child.is_object() || child.is_array()) {
          pending.push_back({&child, depth + 1});
        }
      }
    } else if (node->is_array()) {
      for (const Json& child : *node) {
        if (child.is_object() || child.is_array()) pending.push_back({&child, depth + 1});
      }
    }
  }
}

}  // namespace corvane::app
