/*
 * Checks a prepared GrpcCall and fills the method, target, tls and metadata of a CallRequest. The
 * method loses one leading slash and must match dotted package identifiers, then a service and a
 * method name. The URL may carry no query, and any path other than "/" must name that same method.
 * Header names are lower-cased and must be usable as metadata names. The first rule that fails
 * returns its fixed user-facing message.
 */
#include "grpc/call_checks.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/regex.h"
#include "base/url.h"
#include "base/utf8.h"

namespace corvane::grpcclient {
namespace {

constexpr std::string_view kMethodMessage = "gRPC 메서드는 package.Service/Method 형식으로 입력하세요";
constexpr std::string_view kQueryMessage = "gRPC 인증과 매개변수는 메타데이터 헤더로 전달하세요";
constexpr std::string_view kPathMessage = "주소와 gRPC 메서드가 서로 다릅니다";
constexpr std::string_view kMetadataMessage = "gRPC 메타데이터 이름을 확인하세요";

// Names the transport sets itself; a request may not send them as metadata.
constexpr std::array<std::string_view, 4> kTransportNames = {"host", "connection", "content-type", "te"};

// Allows only lower-case letters, digits, underscore, dot and hyphen, and rejects the "grpc-"
// prefix and the four transport names. Callers pass names that are already lower-cased, so
// "Content-Type" is caught as "content-type".
bool IsMetadataName(std::string_view name) {
  static const Regex pattern("^[a-z0-9_.-]+$");
  return pattern.Matches(name) && !name.starts_with("grpc-") &&
         std::find(kTransportNames.begin(), kTransportNames.end(), name) == kTransportNames.end();
}

}  // namespace

Result<CallRequest> CheckCall(const GrpcCall& call) {
  static const Regex methodPattern(R"(^([A-Za-z_][A-Za-z0-9_]*\.)*[A-Za-z_][A-Za-z0-9_]*/[A-Za-z_][A-Za-z0-9_]*$)");
  CallRequest request;
  std::string_view method = call.method;
  // Only one slash is removed, so "//pkg.Svc/Get" still fails the pattern.
  if (method.starts_with('/')) method.remove_prefix(1);
  if (!methodPattern.Matches(method)) return Error(std::string(kMethodMessage));
  request.method = std::string(method);

  Result<URL> url = ParseURL(call.url);
  if (!url.ok()) return url.error();
  // forceQuery catches a bare "?" whose query is empty.
  if (!url->rawQuery.empty() || url->forceQuery) return Error(std::string(kQueryMessage));
  // For the path "/pkg.Svc/Get", substr(1) gives "pkg.Svc/Get", which must equal the method with
  // its leading slash already removed.
  if (!url->path.empty() && url->path != "/" && url->path.substr(1) != request.method) {
    return Error(std::string(kPathMessage));
  }
  request.target = url->host;
  request.tls = url->scheme == "grpcs";

  for (const auto& [name, value] : call.headers) {
    std::string lower = ToLowerASCII(name);
    if (!IsMetadataName(lower)) return Error(std::string(kMetadataMessage));
    request.metadata.emplace_back(std::move(lower), value);
  }
  return request;
}

}  // namespace corvane::grpcclient
