/*
 * Turns a workspace document into mock routes. Each request URL has its leading variable
 * references expanded, using the globals overlaid by the request's own variables minus disabled
 * and secret pairs, and its scheme and host stripped to give a decoded path. That path is split on
 * '/' into an anchored byte pattern, a canonical form with each parameter written "{}", and a
 * weight. Routes whose method and canonical form repeat are refused, and the rest are stably
 * sorted heaviest first.
 */
#include "mockserver/routes.h"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <set>

#include "base/json_members.h"
#include "base/url.h"
#include "base/utf8.h"

namespace corvane::mockserver {

namespace {

// Caps leading-reference expansion, so a value that starts with its own reference stops after
// twelve rounds.
constexpr int kMaxLeadingReferences = 12;

bool NameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool NameChar(char c) { return NameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; }

// The length of the "{name}" that starts at i, 0 when none does.
size_t BracedParameterAt(std::string_view segment, size_t i) {
  // At least three bytes must remain and the name must start with a letter or underscore, so "{}"
  // and "{1x}" never count as parameters.
  if (i + 2 >= segment.size() || segment[i] != '{' || !NameStart(segment[i + 1])) return 0;
  size_t end = i + 2;
  while (end < segment.size() && NameChar(segment[end])) ++end;
  return end < segment.size() && segment[end] == '}' ? end + 1 - i : 0;
}

// "{name}" or ":name" filling the whole segment.
bool WholeParameter(std::string_view segment) {
  if (!segment.empty() && BracedParameterAt(segment, 0) == segment.size()) return true;
  if (segment.size() < 2 || segment[0] != ':' || !NameStart(segment[1])) return false;
  return std::all_of(segment.begin() + 2, segment.end(), NameChar);
}

std::string Quote(std::string_view literal) { return RE2::QuoteMeta(re2::StringPiece(literal.data(), literal.size())); }

bool Enabled(const Json& pair) {
  const Json* enabled = FindMember(pair, "enabled");
  return enabled == nullptr || !enabled->is_boolean() || enabled->get<bool>();
}

// Pairs that are on and not secret: secrets never shape what a mock server shows.
void Overlay(Variables& variables, const Json& pairs) {
  for (const Json& pair : pairs) {
    // Skipped pairs write nothing, so a secret request variable leaves the global of the same name
    // in place.
    if (!pair.is_object() || !Enabled(pair) || BoolMember(pair, "secret")) continue;
    variables[StringMember(pair, "key")] = StringMember(pair, "value");
  }
}

// The status an example answers with: "default" is 200; anything else must be a decimal
// integer from 200 to 599, read as the workspace validation reads it (a leading "+" allowed).
std::optional<int> UsableStatus(std::string_view status) {
  if (status == "default") return kDefaultStatus;
  // std::from_chars rejects a leading '+', so one is stripped first: "+201" reads as 201, while
  // "++201", "101" and "" give no status.
  if (!status.empty() && status[0] == '+') status.remove_prefix(1);
  int value = 0;
  const auto [end, error] = std::from_chars(status.data(), status.data() + status.size(), value);
  if (error != std::errc() || end != status.data() + status.size() || value < 200 || value > 599) {
    return std::nullopt;
  }
  return value;
}

// Patterns work on bytes (Latin-1), so any path, valid UTF-8 or not, is matched exactly.
std::shared_ptr<const re2::RE2> Compile(const std::string& pattern) {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_log_errors(false);
  return std::make_shared<const re2::RE2>(pattern, options);
}

}  // namespace

// Weight is summed per segment, including the empty one before a leading slash. An all-literal
// segment adds its bytes plus 100, a mixed segment adds only its literal bytes, and a whole
// parameter adds nothing. "/users/me" weighs 100+105+102 = 307 and "/users/{id}" weighs 100+105+0
// = 205.
pathPattern patternOf(std::string_view path) {
  pathPattern out;
  std::string pattern, canonical;
  size_t start = 0;
  while (true) {
    const size_t slash = path.find('/', start);
    const std::string_view segment =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (start > 0) {
      pattern += '/';
      canonical += '/';
    }
    if (WholeParameter(segment)) {
      pattern += "[^/]+";
      canonical += "{}";
    } else {
      bool parameters = false;
      size_t literalStart = 0;
      std::string segmentPattern, segmentCanonical;
      int literalBytes = 0;
      for (size_t i = 0; i < segment.size();) {
        const size_t length = BracedParameterAt(segment, i);
        if (length == 0) {
          ++i;
          continue;
        }
        const std::string_view literal = segment.substr(literalStart, i - literalStart);
        segmentPattern += Quote(literal) + "[^/]+";
        segmentCanonical.append(literal).append("{}");
        literalBytes += static_cast<int>(literal.size());
        parameters = true;
        i += length;
        literalStart = i;
      }
      const std::string_view tail = segment.substr(literalStart);
      if (parameters) {
        pattern += segmentPattern + Quote(tail);
        canonical += segmentCanonical;
        canonical.append(tail);
        out.weight += literalBytes + static_cast<int>(tail.size());
      } else {
        pattern += Quote(segment);
        canonical.append(segment);
        // The extra 100 ranks a literal segment above any segment with a parameter: "v" adds 101,
        // while "v{n}" adds 1.
        out.weight += static_cast<int>(segment.size()) + 100;
      }
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  out.pattern = "^" + pattern + "$";
  out.canonical = std::move(canonical);
  return out;
}

Result<std::string> pathOf(std::string_view url, const Variables& variables) {
  std::string text(TrimUnicodeSpace(url));
  // Each pass replaces one leading "{{name}}" (name trimmed) by its value. So "{{chained}}/x"
  // becomes "{{baseUrl}}/nested/x" and then the full URL.
  for (int i = 0; i < kMaxLeadingReferences && text.rfind("{{", 0) == 0; ++i) {
    const size_t close = text.find("}}", 2);
    if (close == std::string::npos) return Error("잘못된 주소 변수");
    auto it = variables.find(TrimUnicodeSpace(std::string_view(text).substr(2, close - 2)));
    std::string rest = text.substr(close + 2);
    // An unknown or empty variable drops the reference and ends expansion: "{{missing}}/users"
    // gives "/users".
    if (it == variables.end() || it->second.empty()) {
      text = std::move(rest);
      break;
    }
    text = it->second + rest;
  }
  if (const size_t sep = text.find("://"); sep != std::string::npos) {
    const std::string scheme = ToLowerASCII(std::string_view(text).substr(0, sep));
    if (scheme != "http" && scheme != "https") return Error("HTTP 주소가 아닙니다");
    // The path starts at the first '/', '?' or '#' after the host. A query or fragment gets a '/'
    // in front, and a bare host gives "/".
    const size_t pathStart = text.find_first_of("/?#", sep + 3);
    if (pathStart == std::string::npos) {
      text = "/";
    } else {
      text = (text[pathStart] == '/' ? "" : "/") + text.substr(pathStart);
    }
  }
  // Later references are path parameters: "{{id}}" -> "{id}".
  for (size_t open = text.find("{{"); open != std::string::npos;) {
    // A name needs at least one non-brace byte and a closing "}}", so "{{}}" and "{{a{b}}" stay as
    // written.
    size_t end = open + 2;
    while (end < text.size() && text[end] != '{' && text[end] != '}') ++end;
    if (end > open + 2 && text.compare(end, 2, "}}") == 0) {
      // The close is erased first so end still points at it; afterwards the remaining '}' sits at
      // end-1, where the search resumes.
      text.erase(end, 1);
      text.erase(open, 1);
      open = text.find("{{", end - 1);
    } else {
      open = text.find("{{", open + 1);
    }
  }
  // Parsing decodes escapes ("%20" becomes a space) and drops the query and fragment; a bad escape
  // such as "%zz" comes back as the error.
  auto parsed = ParseURL(text);
  if (!parsed.ok()) return parsed.error();
  std::string path = parsed->path.empty() ? "/" : parsed->path;
  if (path[0] != '/') return Error("경로는 /로 시작해야 합니다");
  return path;
}

Result<std::vector<route>> snapshot(const Json& document) {
  Variables base;
  Overlay(base, ArrayMemberRef(document, "globals"));
  std::vector<route> routes;
  std::set<std::string> seen;
  for (const Json& request : ArrayMemberRef(document, "requests")) {
    const std::string protocol = StringMember(request, "protocol");
    // Only requests with no protocol, http or graphql become routes; others, such as websocket,
    // are skipped without error.
    if (!protocol.empty() && protocol != "http" && protocol != "graphql") continue;
    Variables variables = base;
    Overlay(variables, ArrayMemberRef(request, "variables"));
    auto path = pathOf(StringMember(request, "url"), variables);
    if (!path.ok()) {
      const std::string name = EncodeJson(Json(StringMember(request, "name")));
      return Error::Wrap("요청 " + name + "의 모의 경로를 확인하세요: " + path.error().message(), path.error());
    }
    pathPattern shape = patternOf(*path);
    route r;
    r.method = StringMember(request, "method");
    // GET "/users/{id}" and GET "/users/:id" share the canonical form "/users/{}" and are refused;
    // methods are compared exactly.
    if (!seen.insert(r.method + " " + shape.canonical).second) {
      return Error("같은 메서드와 모의 경로 패턴이 겹칩니다. 중복 요청을 정리하세요");
    }
    r.pattern = Compile(shape.pattern);
    if (!r.pattern->ok()) return Error(r.pattern->error());
    r.canonical = std::move(shape.canonical);
    r.weight = shape.weight;
    // Examples with an unusable status are skipped unchecked. The first usable one is checked,
    // copied and ends the loop.
    for (const Json& example : ArrayMemberRef(request, "examples")) {
      auto status = UsableStatus(StringMember(example, "status"));
      if (!status) continue;
      const std::string contentType = StringMember(example, "contentType");
      if (contentType.find_first_of("\r\n") != std::string::npos) {
        return Error("응답 Content-Type에 줄바꿈을 넣을 수 없습니다");
      }
      std::string body = StringMember(example, "body");
      if (body.size() > kMaxExampleBody) return Error("모의 응답 본문은 최대 8MB입니다");
      r.status = *status;
      if (!contentType.empty()) r.contentType = contentType;
      r.body = std::move(body);
      break;
    }
    routes.push_back(std::move(r));
  }
  // The sort is stable, so equal weights keep document order, as with "/api/users/{id}" and
  // "/api/users" at 308 each.
  std::stable_sort(routes.begin(), routes.end(), [](const route& a, const route& b) { return a.weight > b.weight; });
  return routes;
}

}  // namespace corvane::mockserver
