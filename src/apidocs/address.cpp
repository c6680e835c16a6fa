#include "apidocs/address.h"

#include "base/regex.h"
#include "base/url.h"
#include "base/utf8.h"

namespace corvane::apidocs {

namespace {

constexpr int kMaxLeadingReferences = 12;
const char* const kUserPartIssue = "주소의 사용자 이름과 비밀번호를 문서에서 제거했습니다";

const Regex& ColonParameter() {
  static const Regex pattern("^:[A-Za-z_][A-Za-z0-9_.-]*$");
  return pattern;
}

const Regex& ParameterName() {
  static const Regex pattern("^[A-Za-z_][A-Za-z0-9_.-]*$");
  return pattern;
}

// Every "{...}" of the path (no braces inside) must hold a parameter name.
bool ValidBracedNames(std::string_view path) {
  for (size_t open = path.find('{'); open != std::string_view::npos; open = path.find('{', open + 1)) {
    size_t end = open + 1;
    while (end < path.size() && path[end] != '{' && path[end] != '}') ++end;
    if (end < path.size() && path[end] == '}' && !ParameterName().Matches(path.substr(open + 1, end - open - 1))) {
      return false;
    }
  }
  return true;
}

// ":id" segments become "{id}".
std::string BraceColonSegments(std::string_view path) {
  std::string out;
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    std::string_view segment =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (ColonParameter().Matches(segment)) {
      out.append("{").append(segment.substr(1)).append("}");
    } else {
      out.append(segment);
    }
    if (slash == std::string_view::npos) break;
    out += '/';
    start = slash + 1;
  }
  return out;
}

}  // namespace

std::optional<Address> AddressOf(Builder& b, std::string_view url) {
  std::string text(TrimUnicodeSpace(url));

  // A base address usually comes from a variable; only a public value may show.
  for (int i = 0; i < kMaxLeadingReferences && text.rfind("{{", 0) == 0; ++i) {
    const size_t close = text.find("}}", 2);
    if (close == std::string::npos) break;
    const std::string_view name = TrimUnicodeSpace(std::string_view(text).substr(2, close - 2));
    std::string rest = text.substr(close + 2);
    auto it = b.variables.find(name);
    if (it != b.variables.end() && !it->second.empty() && it->second != kRedacted) {
      text = it->second + rest;
      continue;
    }
    text = std::move(rest);
    b.RecordIssue("url", "주소 변수의 공개 기본값이 없어 상대 경로로 내보냈습니다");
    break;
  }

  bool hostHasBraces = false;
  if (const size_t sep = text.find("://"); sep != std::string::npos) {
    const size_t start = sep + 3;
    size_t end = text.find_first_of("/?#", start);
    if (end == std::string::npos) end = text.size();
    std::string authority = text.substr(start, end - start);
    if (const size_t at = authority.rfind('@'); at != std::string::npos) {
      authority = authority.substr(at + 1);
      b.RecordIssue("url", kUserPartIssue);
    }
    authority = b.Expand(authority);
    hostHasBraces = authority.find_first_of("{}") != std::string::npos;
    text = text.substr(0, start) + authority + text.substr(end);
  }

  text = ReplaceReferences(text, [](std::string_view raw) { return "{" + std::string(raw) + "}"; });

  // The URL parser refuses braces in a host; the user learns which variable to fix.
  if (hostHasBraces) {
    b.RecordIssue("url", "호스트 변수의 기본값을 확인하세요");
    return std::nullopt;
  }
  auto parsed = ParseURL(text);
  if (!parsed.ok()) return std::nullopt;
  const URL& u = *parsed;
  if (!u.scheme.empty() && u.scheme != "http" && u.scheme != "https") return std::nullopt;
  if (!u.opaque.empty()) return std::nullopt;

  Address out;
  // A scheme-relative address ("//host/x") keeps the reader's scheme; "://host" would lead nowhere.
  if (u.host.empty()) {
    out.server = "/";
  } else {
    out.server = (u.scheme.empty() ? "//" : u.scheme + "://") + u.host;
  }
  if (u.hasUser) {
    b.Collect(u.user);
    if (u.hasPassword) b.Collect(u.password);
    b.RecordIssue("url", kUserPartIssue);
  }
  std::string path = u.path.empty() ? "/" : u.path;
  if (path[0] != '/') return std::nullopt;
  path = BraceColonSegments(path);
  if (!ValidBracedNames(path)) return std::nullopt;

  out.server = b.Safe(out.server);
  out.path = b.Safe(path);
  out.query = u.Query();
  return out;
}

}  // namespace corvane::apidocs
