// The routes of a mock server: one per saved HTTP request of a workspace, taken once when the
// server starts. A route answers the request's method on the request's path, where "{id}",
// ":id" and "{{id}}" stand for any one non-empty segment, with the request's first usable
// saved example. More specific paths (more literal text) are tried first, so /users/me wins
// over /users/{id} whatever their order in the workspace.
//
// Thread-safety: routes are immutable once built and shared by the serving threads.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace re2 {
class RE2;
}

namespace corvane::mockserver {

inline constexpr int kDefaultStatus = 200;
inline constexpr std::string_view kDefaultContentType = "text/plain; charset=utf-8";
inline constexpr std::string_view kDefaultBody = "Corvane mock response\n";
inline constexpr size_t kMaxExampleBody = 8 * 1024 * 1024;

struct Route {
  std::string method;                       // exact, e.g. "GET"
  std::shared_ptr<const re2::RE2> pattern;  // matches a whole decoded request path
  std::string canonical;                    // the path with each parameter written "{}"
  int weight = 0;                           // specificity; higher is tried first
  int status = kDefaultStatus;
  std::string contentType{kDefaultContentType};
  std::string body{kDefaultBody};
};

// The pattern, canonical form and weight of a path template.
struct PathPattern {
  std::string pattern;
  std::string canonical;
  int weight = 0;
};

using Variables = std::map<std::string, std::string, std::less<>>;

// The routes of a validated document, most specific first (document order among equals).
Result<std::vector<Route>> Snapshot(const Json& document);
// The decoded path that a request URL serves ("{{baseUrl}}/users/{{id}}" -> "/users/{id}").
Result<std::string> PathOf(std::string_view url, const Variables& variables);
PathPattern PatternOf(std::string_view path);

}  // namespace corvane::mockserver
