// URL: parsing, printing and resolving web addresses the way browsers' and servers' URL
// libraries do. A URL keeps its query as the raw text it was given; its path is kept as
// written when that is a valid escaping, else escaped when printed.
//
// Thread-safety: value type; functions are pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/urlcode.h"

namespace corvane {

struct URL {
  std::string scheme;    // lower case
  std::string opaque;    // "mailto:x" keeps "x" here; empty for hierarchical URLs
  bool hasUser = false;  // the address carried user information ("user@" or "user:pass@")
  std::string user;      // decoded user name and password, for completeness
  std::string password;
  bool hasPassword = false;
  std::string host;         // host with optional ":port", IPv6 in brackets
  std::string path;         // decoded
  std::string rawPath;      // the path as written, when it differs from the default escaping
  std::string rawQuery;     // without "?"
  bool forceQuery = false;  // a "?" with nothing after it
  std::string fragment;     // decoded

  // The host without port and brackets.
  std::string Hostname() const;
  std::string Port() const;
  // The path as it goes on the wire.
  std::string EscapedPath() const;
  std::string String() const;
  // This URL's query parsed into names and values, in order of appearance; malformed parts
  // are skipped.
  QueryValues Query() const;
  // Resolves a reference such as a redirect's Location against this URL.
  URL ResolveReference(const URL& ref) const;
};

// Parses an absolute or relative URL. Control characters, a bad "%" escape, a bad port or a
// scheme-less first segment with ":" are errors.
Result<URL> ParseURL(std::string_view text);

}  // namespace corvane
