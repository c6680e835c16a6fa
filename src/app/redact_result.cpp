/*
 * Hides a run's private values in a result and collects new private values from a response. A
 * Hider built from the private-value map hides a field equal to a value, and finds values of four
 * bytes or more inside text in four forms: raw, query-escaped, path-escaped and JSON-escaped.
 * redactResult runs one Hider over every shown field. responseSecrets registers private header
 * values, then walks the parsed private body twice: a quick pass that stops at the first private
 * member name, and only if one exists, a second pass that registers values.
 */
#include "app/redact_result.h"

#include <deque>
#include <optional>
#include <set>
#include <vector>

#include "base/encoding.h"
#include "base/redaction.h"
#include "base/urlcode.h"
#include "httprunner/replacer.h"

namespace corvane::app {

namespace {

// A value of three bytes, such as "abc", is still hidden when a whole field equals it, but it is
// never searched for inside longer text.
constexpr size_t kMinSearchedLength = 4;  // shorter values are hidden only as whole fields
// The root counts as depth 1; containers deeper than this are skipped by both walks of the body.
constexpr int kSecretWalkDepth = 64;

class Hider {
 public:
  // Only the values are used; the hash keys are ignored. Empty values are dropped so that they
  // never match.
  explicit Hider(const std::map<std::string, std::string>& privateValues) {
    std::vector<std::string> forms;
    for (const auto& [hash, value] : privateValues) {
      if (value.empty()) continue;
      whole_.insert(value);
      if (value.size() < kMinSearchedLength) continue;
      forms.push_back(value);
      forms.push_back(QueryEscape(value));
      forms.push_back(PathEscape(value));
      // EncodeJson gives the string with its quotes, and substr drops the first and last
      // characters: a"bcd becomes "a\"bcd" and then a\"bcd, the form it takes inside JSON text.
      std::string quoted = EncodeJson(Json(value));
      forms.push_back(quoted.substr(1, quoted.size() - 2));
    }
    replacer_ = httprunner::Replacer(std::move(forms));
  }

  bool empty() const { return whole_.empty(); }

  // Hides in one field; true when it changed.
  bool Field(std::string& text) const {
    if (text.empty()) return false;
    // An exact match replaces the whole field, which is the only way values shorter than four
    // bytes are caught.
    if (whole_.count(text) != 0) {
      text = std::string(kRedacted);
      return true;
    }
    if (replacer_.empty()) return false;
    std::string out;
    // The field is rewritten only when Replace reports a change, so the true/false answer matches
    // whether text was touched.
    if (!replacer_.Replace(text, kRedacted, out)) return false;
    text = std::move(out);
    return true;
  }

  void Value(Json& value) const {
    if (value.is_null()) return;
    // The value is hidden in its JSON text and then decoded again; if the changed text no longer
    // decodes, the value is left as it was.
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
  if (hide.empty()) return;  // no value to hide: nothing can change
  // Only a change in the body or the base64 body sets the redacted flag; changes in the other
  // fields leave it as it is.
  bool bodyChanged = hide.Field(r.body);
  hide.Field(r.url);
  hide.Field(r.error);
  hide.Field(r.statusText);
  for (auto& header : r.headers) hide.Field(header.value);
  for (auto& [name, value] : r.extractedPreview) hide.Field(value);
  for (auto& test : r.tests) hide.Field(test.name);
  if (!r.bodyBase64.empty()) {
    // A base64 body that fails to decode is left untouched; a decoded one is hidden and then
    // encoded again.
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
  // A private body that is not JSON gives null, so only headers are searched.
  const std::optional<httprunner::JsonText> body = httprunner::JsonText::Parse(result.privateBody);
  responseSecrets(result, scopes, body ? &*body : nullptr);
}

void responseSecrets(const httprunner::Result& result, RunScopes& scopes, const httprunner::JsonText* body) {
  using Kind = httprunner::JsonText::Kind;
  using Node = httprunner::JsonText::Node;
  // Header values are registered whether or not the body parses.
  for (const auto& header : result.privateHeaders) {
    if (isPrivateName(header.key)) scopes.addPrivate(header.value);
  }
  if (body == nullptr) return;
  httprunner::NameAnswers privateNames(isPrivateName);
  // A deque keeps the strings that were already added in place when more names are pushed, so the
  // decoded names handed out earlier stay valid.
  std::deque<std::string> names;  // member names that needed decoding
  const auto privateName = [&](Node name) {
    return privateNames(body->plain(name) ? body->plainContent(name) : names.emplace_back(body->string(name)));
  };
  const auto isContainer = [&](Node node) {
    return body->kind(node) == Kind::kObject || body->kind(node) == Kind::kArray;
  };

  // Most bodies have no private member name at all; finding that out needs no ordering.
  bool anyPrivate = false;
  std::vector<std::pair<Node, int>> pending{{0, 1}};
  while (!pending.empty() && !anyPrivate) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    if (depth > kSecretWalkDepth) continue;
    const bool object = body->kind(node) == Kind::kObject;
    // In an object, the children alternate between name and value; ++child steps from the name to
    // its value, so that next() then lands on the following name.
    for (Node child = body->first(node); child != body->end(node); child = body->next(child)) {
      if (object) {
        if (privateName(child)) {
          anyPrivate = true;
          break;
        }
        ++child;  // the value after the name
      }
      // Containers are queued one level deeper; this pass only asks whether any private name
      // exists, so order does not matter.
      if (isContainer(child)) pending.push_back({child, depth + 1});
    }
  }
  if (!anyPrivate) return;

  // An explicit stack of (value, depth), members in the tree's order, as the values are
  // registered in that order: hostile nesting costs heap, and the walk stops at 64.
  pending = {{0, 1}};
  std::vector<httprunner::JsonText::Member> members;
  // The walk stops as soon as addPrivate has hit the count or byte limit, because further values
  // would be refused anyway.
  while (!pending.empty() && !scopes.privacyLimit) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    if (depth > kSecretWalkDepth) continue;
    if (body->kind(node) == Kind::kObject) {
      // members is refilled for each object, and any names that need decoding go into names.
      body->members(node, members, names);
      for (const auto& member : members) {
        // Under a private name, a string is registered decoded and a number by its raw text; other
        // values under a private name are neither registered nor searched.
        if (privateName(member.key)) {
          if (body->kind(member.value) == Kind::kString)
            scopes.addPrivate(body->string(member.value));
          else if (body->kind(member.value) == Kind::kNumber)
            scopes.addPrivate(std::string(body->raw(member.value)));
        } else if (isContainer(member.value)) {
          pending.push_back({member.value, depth + 1});
        }
      }
    } else if (body->kind(node) == Kind::kArray) {
      for (Node child = body->first(node); child != body->end(node); child = body->next(child)) {
        if (isContainer(child)) pending.push_back({child, depth + 1});
      }
    }
  }
}

}  // namespace corvane::app
