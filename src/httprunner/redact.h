// Hiding secrets in the results of the HTTP engine. A result is shown in the window, kept in
// the history, written into job records and handed to AI agents, so it must never contain a
// secret: a vault value, a token, a password, a cookie. A redactor is built for one request
// from what preparing it collected (the secret values and the names of private headers and
// query parameters) and hides them in every part of the result: URL, status text, content
// type, headers, body, check outcomes and extracted previews. A hidden value is replaced by
// "[REDACTED]"; a JSON value nested too deeply to be looked at is shown as "[내용 생략]".
//
// Thread-safety: a redactor is read-only once built and may be shared between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/redaction.h"
#include "base/url.h"
#include "httprunner/json_text.h"
#include "httprunner/replacer.h"
#include "httprunner/result.h"

namespace corvane::httprunner {

// JSON values nested deeper than this are shown as kOmitted.
inline constexpr int kMaxRedactDepth = 64;

using TextSet = std::set<std::string, std::less<>>;

// "authorization", "proxy-authorization", "cookie", "set-cookie" and "x-api-key", in any case:
// headers whose values are always private.
bool SensitiveHeader(std::string_view name);

// A name whose value is private wherever it appears in a result: a sensitive header name as
// written (in any case), or a credential name (api_key, Access-Token and refresh_token are
// private; client_secret is not). Narrower than IsPrivateName, which also takes the header
// names written with "_" or without "-" (x_api_key).
bool PrivateField(std::string_view name);

// The hidden form of a response body.
struct HiddenBody {
  std::string body;
  std::string bodyBase64;
  bool redacted = false;
};

class Redactor {
 public:
  // A text equal to a secret becomes "[REDACTED]"; in any other text every form of a secret
  // (of at least 4 characters) is replaced. Shorter secrets are hidden only as whole texts.
  std::string text(std::string_view input) const;

  // The value with secrets hidden: everything under a private field name becomes
  // "[REDACTED]", numbers written as a secret too, strings are hidden as texts, and values
  // deeper than 64 levels become "[내용 생략]". key is the member name the value stands
  // under (empty for array elements and the root). Understands written numbers.
  Json value(const Json& input, std::string_view key, int depth) const;

  // The URL in its standard escaped form with secrets hidden in the path segments, the query
  // and the fragment; the query comes out sorted by name and form-encoded.
  std::string url(const URL& input) const;

  // The body to show: raw are the bytes received, decoded their text, parsed the body's
  // JSON value with numbers as written, that is ParseJSON(decoded) (null when the body is not
  // JSON).
  HiddenBody response(std::string_view raw, std::string_view decoded, const Json* parsed) const;
  // The same with the body read as JSON text (null when the body is not JSON).
  HiddenBody hideBody(std::string_view raw, std::string_view decoded, const JsonText* json) const;

  // Whether value() would change the body's JSON value.
  bool changes(const JsonText& json) const;
  // The body's JSON value hidden as value() hides it, written as EncodeBodyJson (indent 0) or
  // EncodeBodyJsonIndented (indent 2) write it; writing stops once more than `limit` bytes
  // are written, so a preview of a large body costs no more than the preview. `base64`,
  // when given, receives the Base64 of the text, written along with it.
  std::string encode(const JsonText& json, size_t indent, size_t limit = SIZE_MAX, std::string* base64 = nullptr) const;

  // Whether a name is a private field of this request: a private field name, a private
  // header name (any case) or a private query name (exact).
  bool field(std::string_view name) const;

  // A response header as shown: "[REDACTED]" for a sensitive or private header and for a
  // value that is a secret, the value hidden as a text otherwise.
  Header header(const Header& raw) const;

  // What an extracted value shows: "[REDACTED]" under a private field name, else the value
  // hidden as a text.
  std::string extractedPreview(std::string_view variable, std::string_view extracted) const;

  TextSet values;     // the secret values, for exact matches
  TextSet headers;    // private header names, lower case
  TextSet queries;    // private query parameter names, exact case
  Replacer replacer;  // every form of every secret of at least 4 characters
  // The rule for names that are private whatever the request marked: PrivateField for HTTP
  // results; the streaming protocols use a narrower list.
  bool (*privateName)(std::string_view) = &PrivateField;

 private:
  struct BodyWalk;
  class BodyEncoder;

  // The hidden value, or nullopt when hiding changes nothing.
  std::optional<Json> hide(const Json& input, std::string_view key, int depth) const;
  // A string value hidden as a text, or nullopt when that changes nothing.
  std::optional<std::string> hiddenString(std::string_view original) const;
  bool isSecret(std::string_view input) const { return !input.empty() && values.count(input) > 0; }
};

// Builds the redactor of one request from the secret values it marked and its private
// header and query names.
Redactor NewRedactor(const TextSet& secrets, const TextSet& privateHeaders, const TextSet& privateQueries);

}  // namespace corvane::httprunner
