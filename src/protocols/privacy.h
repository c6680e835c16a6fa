// The privacy filter of one streaming request: everything a stream records (URL, status
// text, headers, messages, event ids and names, errors) passes through it, so that no secret
// the request used or the run holds is ever shown. It is the HTTP engine's redactor with the
// streaming protocols' own list of private names; the hiding itself is that redactor's.
//
// Thread-safety: read-only once built; may be used from any number of threads.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/url.h"
#include "httprunner/redact.h"
#include "httprunner/result.h"

namespace corvane::protocols {

// Header name in canonical form -> values in order.
using HeaderMap = std::map<std::string, std::vector<std::string>>;

// Whether a name holds a secret whatever the request marked: without "-" and "_" and in
// lower case it is "authorization", "proxyauthorization", "cookie", "setcookie", "password",
// "passwd", "secret" or "apikey", or it ends with "token". X-Api-Key is not on this list: a
// streaming request marks it secret when it is.
bool PrivateField(std::string_view name);

class Privacy {
 public:
  // The sets are filled while the request is prepared; Seal builds the patterns once.
  httprunner::TextSet values;   // secret texts, never empty
  httprunner::TextSet queries;  // private query parameter names
  httprunner::TextSet headers;  // private header names, lower case
  void Seal();

  // A text equal to a secret becomes "[REDACTED]"; in any other text every form of a secret
  // of at least 4 characters (as written, query-escaped, path-escaped, inside a JSON string)
  // is replaced.
  std::string Text(std::string_view text) const;
  // The URL's text with private query values hidden and secrets hidden in its path.
  std::string URL(const corvane::URL& url) const;
  // A message: one JSON value is hidden as a tree and written compactly with sorted keys;
  // anything else is repaired to UTF-8 and hidden as a text.
  std::string Body(std::string_view text) const;
  // A JSON value standing under a member name, at a depth.
  Json JsonValue(const Json& value, std::string_view name, int depth) const;
  // The header lines of a map, names in byte order; private headers show "[REDACTED]".
  std::vector<httprunner::Header> HeaderListing(const HeaderMap& headers) const;

 private:
  httprunner::Redactor redactor_;
};

}  // namespace corvane::protocols
