/*
 * Turns a stored request into a Prepared one for the protocol handlers: variables are resolved,
 * then {{name}} references are expanded in the address, query, headers, auth, body and gRPC
 * method. It checks that the protocol and the address scheme match and bounds the timeout and
 * message count. Every secret value and private query or header name is collected into
 * out.privacy, which is sealed last so the sink can scrub by it. Any failure returns a short
 * message and no result.
 */
#include "protocols/prepare.h"

#include <algorithm>

#include "base/encoding.h"
#include "base/headers.h"
#include "base/utf8.h"
#include "httprunner/variables.h"

namespace corvane::protocols {

namespace {

Error Message(std::string_view text) { return Error(std::string(text)); }

// The explicit length 3 keeps the NUL in the set; a view built from the literal alone would stop
// before it.
bool HasLineBreakOrNul(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != text.npos; }

// The length of a reference {{name}} starting at `at` (a name of one or more characters other
// than braces), or 0 when none starts there.
size_t ReferenceLength(std::string_view text, size_t at) {
  // Example: at the start of "{{ id }}x" this gives 8, while "{{}}" and "{{a{b}}" give 0 and are
  // copied as plain text.
  if (text.compare(at, 2, "{{") != 0) return 0;
  size_t end = at + 2;
  while (end < text.size() && text[end] != '{' && text[end] != '}') ++end;
  if (end == at + 2 || text.compare(end, 2, "}}") != 0) return 0;
  return end + 2 - at;
}

struct SchemeRule {
  std::vector<std::string_view> protocols;
  std::vector<std::string_view> schemes;
  std::string_view message;
};

const std::vector<SchemeRule>& SchemeRules() {
  // Each rule maps the protocol names it lists to the schemes their address may use, with the
  // message shown otherwise.
  static const std::vector<SchemeRule> rules = {
      {{"ws", "websocket"}, {"ws", "wss"}, "WebSocket 주소는 ws:// 또는 wss://로 시작해야 합니다"},
      {{"sse"}, {"http", "https"}, "SSE 주소는 http:// 또는 https://로 시작해야 합니다"},
      {{"grpc"}, {"grpc", "grpcs"}, "gRPC 주소는 grpc:// 또는 grpcs://로 시작해야 합니다"},
  };
  return rules;
}

void AddValue(httprunner::TextSet& values, const std::string& value) {
  if (!value.empty()) values.insert(value);
}

// Drops every entry of that name and appends one holding just the value, so an API key in the
// query overrides the address's own.
void SetQuery(QueryValues& query, const std::string& name, std::string value) {
  std::erase_if(query, [&](const auto& entry) { return entry.first == name; });
  query.emplace_back(name, std::vector<std::string>{std::move(value)});
}

// Adds the value to the first entry of that name in its place, or appends a new entry.
void AppendQuery(QueryValues& query, const std::string& name, std::string value) {
  for (auto& [existing, values] : query) {
    if (existing == name) {
      values.push_back(std::move(value));
      return;
    }
  }
  query.emplace_back(name, std::vector<std::string>{std::move(value)});
}

// Credentials are expanded with the same variables; each secret part, together with its encoded or
// prefixed form, is added to the privacy values so it is scrubbed wherever it appears.
Status ApplyAuth(const httprunner::Auth& auth, const std::map<std::string, std::string>& variables, Prepared& out,
                 QueryValues& query) {
  const std::string type = ToLowerASCII(auth.type);
  Privacy& privacy = out.privacy;
  if (type.empty() || type == "none") return Ok();
  if (type == "basic") {
    auto username = Expand(auth.username, variables);
    if (!username.ok()) return username.error();
    auto password = Expand(auth.password, variables);
    if (!password.ok()) return password.error();
    // CR, LF or NUL would end up inside a header line, so such credentials are refused.
    if (HasLineBreakOrNul(*username) || HasLineBreakOrNul(*password)) return Message("Basic 인증 정보를 확인하세요");
    // Example: username "u" and password "p" give "dTpw". The username itself is not registered as
    // secret.
    const std::string encoded = Base64Encode(*username + ":" + *password);
    // Auth runs after the request's headers, so this assignment replaces any value stored under
    // the same key.
    out.headers["Authorization"] = {"Basic " + encoded};
    AddValue(privacy.values, *password);
    AddValue(privacy.values, encoded);
    return Ok();
  }
  if (type == "bearer") {
    auto token = Expand(auth.token, variables);
    if (!token.ok()) return token.error();
    if (token->empty() || HasLineBreakOrNul(*token)) return Message("Bearer 토큰을 확인하세요");
    out.headers["Authorization"] = {"Bearer " + *token};
    AddValue(privacy.values, *token);
    // The bare token and the full header value are both registered.
    AddValue(privacy.values, "Bearer " + *token);
    return Ok();
  }
  if (type == "apikey" || type == "api-key") {
    auto key = Expand(auth.key, variables);
    if (!key.ok()) return key.error();
    auto value = Expand(auth.value, variables);
    if (!value.ok()) return value.error();
    // An empty key is refused; an empty value is allowed.
    if (key->empty() || HasLineBreakOrNul(*value)) return Message("API 키를 확인하세요");
    // Any placement other than "query" (case-insensitive) puts the key in a header.
    if (ToLowerASCII(auth.in) == "query") {
      SetQuery(query, *key, *value);
      privacy.queries.insert(*key);
    } else {
      if (!IsHeaderToken(*key)) return Message("API 키 헤더 이름을 확인하세요");
      out.headers[CanonicalHeaderKey(*key)] = {*value};
      // Header names are registered lowercased.
      privacy.headers.insert(ToLowerASCII(*key));
    }
    AddValue(privacy.values, *value);
    return Ok();
  }
  return Message("지원하지 않는 인증 방식입니다");
}

}  // namespace

// Copies text, replacing each reference with its variable's value; the name is trimmed of Unicode
// spaces first. Every missing name is noted but only the last is reported, once the scan ends.
// Values are inserted as they are, not expanded again.
corvane::Result<std::string> Expand(std::string_view text, const std::map<std::string, std::string>& variables) {
  // Input over the limit is refused before any work.
  if (text.size() > kMaxExpandedBytes) return Message("요청 값은 최대 1MB입니다");
  std::string out;
  std::string missing;
  bool anyMissing = false;
  for (size_t i = 0; i < text.size();) {
    const size_t length = ReferenceLength(text, i);
    if (length == 0) {
      out.push_back(text[i++]);
      continue;
    }
    const std::string name(TrimUnicodeSpace(text.substr(i + 2, length - 4)));
    if (auto it = variables.find(name); it != variables.end()) {
      out += it->second;
    } else {
      anyMissing = true;
      missing = name;
    }
    i += length;
    // An enormous expansion is refused below; stop growing it well before it costs memory.
    if (out.size() > kMaxExpandedBytes) break;
  }
  if (anyMissing) return Error("변수 값을 입력하세요: " + missing);
  // A leftover "{{" means text that was no valid reference, such as "{{}}", or a value that itself
  // contains one.
  if (out.size() > kMaxExpandedBytes || out.find("{{") != std::string::npos) {
    return Message("변수 치환 형식이나 크기를 확인하세요");
  }
  return out;
}

// Order matters: variables resolve first because every later field expands with them, auth runs
// after the query and headers so its values replace theirs, and privacy is sealed only at the end.
corvane::Result<Prepared> Prepare(const Request& request, const Options& options) {
  Prepared out;
  out.protocol = ToLowerASCII(request.protocol);

  // The run's variables are already resolved; the request's own list is resolved over them.
  httprunner::Workspace given;
  for (const auto& [name, value] : options.variables) given.globals.push_back({name, value, true, false});
  httprunner::Request own;
  own.variables = request.variables;
  // The request's own variables are resolved over the run's variables, passed in as workspace
  // globals, together with the options' secrets.
  auto resolved = httprunner::ResolveVariables(given, &own, "", options.secrets, {});
  if (!resolved.ok()) return resolved.error();
  const std::map<std::string, std::string>& variables = *resolved;

  auto urlText = Expand(request.url, variables);
  if (!urlText.ok()) return urlText.error();
  if (urlText->size() > kMaxURLBytes) return Message("요청 주소가 너무 깁니다");
  auto parsed = ParseURL(*urlText);
  // An address without a host or with user info is refused; credentials belong in the auth
  // settings.
  if (!parsed.ok() || parsed->host.empty() || parsed->hasUser) {
    return Message("전체 요청 주소를 입력하고 인증 정보는 인증 항목에 넣으세요");
  }
  out.url = std::move(*parsed);
  out.url.fragment.clear();

  const SchemeRule* rule = nullptr;
  // The protocol was lowercased, so "WS" matches the ws rule; when several rules list a protocol
  // the last one wins.
  for (const SchemeRule& candidate : SchemeRules()) {
    if (std::find(candidate.protocols.begin(), candidate.protocols.end(), out.protocol) != candidate.protocols.end()) {
      rule = &candidate;
    }
  }
  if (rule == nullptr) return Message("지원하지 않는 프로토콜입니다");
  if (std::find(rule->schemes.begin(), rule->schemes.end(), out.url.scheme) == rule->schemes.end()) {
    return Message(rule->message);
  }

  Privacy& privacy = out.privacy;
  // Every secret value is registered, whether or not the request uses it.
  for (const auto& [name, value] : options.secrets) AddValue(privacy.values, value);
  // The address's own query is taken apart first so that private names found in it are registered
  // too.
  QueryValues query = out.url.Query();
  for (const auto& [name, values] : query) {
    if (!PrivateField(name)) continue;
    privacy.queries.insert(name);
    for (const std::string& value : values) AddValue(privacy.values, value);
  }
  // Secret variables are registered by their resolved value.
  for (const httprunner::Pair& variable : request.variables) {
    if (!variable.secret) continue;
    if (auto it = variables.find(variable.key); it != variables.end()) AddValue(privacy.values, it->second);
  }

  // The bound applies to the stored lists, disabled entries included.
  if (request.query.size() > kMaxEntries || request.headers.size() > kMaxEntries) {
    return Message("헤더/매개변수 목록이 너무 큽니다");
  }
  for (const httprunner::Pair& entry : request.query) {
    if (!httprunner::IsEnabled(entry.enabled)) continue;
    auto name = Expand(entry.key, variables);
    if (!name.ok()) return name.error();
    auto value = Expand(entry.value, variables);
    if (!value.ok()) return value.error();
    if (entry.secret || PrivateField(*name)) {
      privacy.queries.insert(*name);
      AddValue(privacy.values, *value);
    }
    // Added values join any address entry of the same name instead of replacing it.
    AppendQuery(query, *name, std::move(*value));
  }
  for (const httprunner::Pair& entry : request.headers) {
    if (!httprunner::IsEnabled(entry.enabled)) continue;
    auto name = Expand(entry.key, variables);
    if (!name.ok()) return name.error();
    auto value = Expand(entry.value, variables);
    if (!value.ok()) return value.error();
    // Header names must be tokens and values free of CR, LF and NUL; query entries get no such
    // check.
    if (!IsHeaderToken(*name) || HasLineBreakOrNul(*value)) return Message("헤더 이름과 값을 확인하세요");
    if (entry.secret || PrivateField(*name)) {
      privacy.headers.insert(ToLowerASCII(*name));
      AddValue(privacy.values, *value);
    }
    // Repeated header names collect under one canonical key, keeping every value.
    out.headers[CanonicalHeaderKey(*name)].push_back(std::move(*value));
  }
  if (Status auth = ApplyAuth(request.auth, variables, out, query); !auth.ok()) return auth.error();
  // The query is re-encoded from the merged list, auth's key included.
  out.url.rawQuery = EncodeQuery(query);
  out.url.forceQuery = false;

  auto body = Expand(request.body.text, variables);
  if (!body.ok()) return body.error();
  out.body = std::move(*body);
  auto method = Expand(request.grpc.method, variables);
  if (!method.ok()) return method.error();
  out.method = std::move(*method);
  // A gRPC request without a method takes it from the path: "/pkg.Svc/Call" gives "pkg.Svc/Call".
  if (out.protocol == "grpc" && out.method.empty()) {
    out.method = out.url.path.starts_with('/') ? out.url.path.substr(1) : out.url.path;
  }

  // Zero means the default timeout; a shorter stream duration takes its place: timeout 30000 and
  // duration 5000 give 5000 ms.
  int64_t timeout = request.settings.timeout == 0 ? kDefaultTimeoutMs : request.settings.timeout;
  if (timeout < 1 || timeout > kMaxTimeoutMs) return Message("제한 시간은 1~300000ms입니다");
  if (const int64_t duration = request.stream.durationMs; duration != 0) {
    if (duration < 1 || duration > kMaxTimeoutMs) return Message("스트림 시간은 최대 300000ms입니다");
    timeout = std::min(timeout, duration);
  }
  out.timeout = std::chrono::milliseconds(timeout);
  // Zero means the default count; any count outside 1 to kMaxMessages is refused.
  out.maxMessages = request.stream.maxMessages == 0 ? kDefaultMaxMessages : request.stream.maxMessages;
  if (out.maxMessages < 1 || out.maxMessages > kMaxMessages) return Message("메시지 수는 1~1000개입니다");

  // Sealed only after every value and name has been added.
  privacy.Seal();
  return out;
}

}  // namespace corvane::protocols
