// Preparing an HTTP or GraphQL request for sending: the method, the time limit, the URL with
// its query, the headers, the authentication and the body, every text field with its
// {{variables}} substituted. Anything malformed or oversized is refused with a message before
// a byte goes out. Preparing also collects what must never appear in a result: the secret
// values (tokens, passwords, credentials inside sensitive headers, private values) and the
// names of private headers and query parameters, for the redactor.
//
// Thread-safety: pure functions; a prepared request is a value.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/url.h"
#include "httprunner/redact.h"
#include "httprunner/types.h"
#include "httprunner/variables.h"

namespace corvane::httprunner {

inline constexpr int64_t kDefaultTimeoutMs = 30000;
inline constexpr int64_t kMinTimeoutMs = 100;
inline constexpr int64_t kMaxTimeoutMs = 300000;
inline constexpr size_t kMaxURLBytes = 20000;
inline constexpr size_t kMaxBodyBytes = 1048576;

inline constexpr std::string_view kBadMethod = "HTTP 메서드를 확인하세요";
inline constexpr std::string_view kBadTimeout = "제한 시간은 100~300000ms로 설정하세요";
inline constexpr std::string_view kURLTooLarge = "요청 주소가 너무 큽니다";
inline constexpr std::string_view kBadURL = "요청 주소 형식을 확인하세요";
inline constexpr std::string_view kNotHTTP = "HTTP 또는 HTTPS 주소만 사용할 수 있습니다";
inline constexpr std::string_view kNoHost = "요청 주소에 호스트를 입력하세요";
inline constexpr std::string_view kUserInfoInURL = "주소에 인증 정보를 넣지 말고 인증 설정을 사용하세요";
inline constexpr std::string_view kBadHeader = "요청 헤더 이름과 값을 확인하세요";
inline constexpr std::string_view kNoBearerToken = "Bearer 토큰을 입력하세요";
inline constexpr std::string_view kColonInUsername = "Basic 인증 사용자 이름에는 콜론을 넣을 수 없습니다";
inline constexpr std::string_view kNoAPIKey = "API 키 이름과 값을 입력하세요";
inline constexpr std::string_view kBadAPIKeyPlace = "API 키 위치를 확인하세요";
inline constexpr std::string_view kBadAuthType = "인증 형식을 확인하세요";
inline constexpr std::string_view kBadJSONBody = "JSON 본문 형식을 확인하세요";
inline constexpr std::string_view kBadGraphQLVariables = "GraphQL 변수는 JSON 객체로 입력하세요";
inline constexpr std::string_view kBadGraphQLBody = "GraphQL 본문을 확인하세요";
inline constexpr std::string_view kBadBodyMode = "요청 본문 형식을 확인하세요";
inline constexpr std::string_view kBodyTooLarge = "요청 본문이 너무 큽니다";
inline constexpr std::string_view kBodyWithGetOrHead = "GET과 HEAD 요청에는 본문을 넣을 수 없습니다";

// Header name in canonical form -> values in order.
using HeaderMap = std::map<std::string, std::vector<std::string>>;

// A request ready to send.
struct Prepared {
  std::string method;
  URL url;            // final URL, sorted query included
  HeaderMap headers;  // headers to send, canonical names
  std::string body;
  bool hasBody = false;                                  // the body mode produces a body, even an empty one
  std::chrono::milliseconds timeout{kDefaultTimeoutMs};  // the whole exchange
  TextSet secrets;                                       // values that must never appear in results
  TextSet privateHeaders;                                // lower-case names, hidden in results and dropped across sites
  TextSet privateQueries;                                // exact names, hidden in results
};

// Validates and prepares the request with the given variable sources; the first problem
// ends preparation with its message.
corvane::Result<Prepared> Prepare(const Workspace& values, std::string_view environmentId,
                                  const VariableMap& privateValues, const VariableMap& runExtracted,
                                  const Request& request);

// Parses an address and, with a base, resolves it against the base (as a redirect target
// is). Only http and https addresses with a host and without user information pass.
corvane::Result<URL> CheckedURL(std::string_view text, const URL* base = nullptr);

// A header name of token characters only, and a value of tabs and characters from space
// upwards except DEL (characters beyond ASCII are allowed).
bool ValidHeader(std::string_view name, std::string_view value);

}  // namespace corvane::httprunner
