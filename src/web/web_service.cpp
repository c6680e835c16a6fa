#include "web/web_service.h"

#include <chrono>

#include "app/actions.h"
#include "base/encoding.h"
#include "base/url.h"
#include "web/confine.h"
#include "web/http_mcp.h"
#include "web/static_files.h"

namespace corvane::web {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kFallbackPage =
    "<!doctype html><meta charset=utf-8><title>Corvane</title><p>Corvane 서비스가 실행 중입니다. 웹 화면 파일을 "
    "포함한 배포본을 사용하세요.</p>";

void refuse(net::Response& res, int status, std::string_view text) {
  res.status = status;
  res.headers.Set("Content-Type", "text/plain; charset=utf-8");
  res.body = std::string(text) + "\n";
}

// The /rpc request: one JSON object with a string method and optional object params,
// followed by nothing but white space. Missing or null params become an empty object.
bool decodeCall(std::string_view body, std::string& method, Json& params) {
  auto decoded = DecodeJson(body);
  if (!decoded.ok() || !(decoded->is_object() || decoded->is_null())) return false;
  params = Json::object();
  if (decoded->is_null()) return true;  // an empty request, which names no action
  if (auto m = decoded->find("method"); m != decoded->end() && !m->is_null()) {
    if (!m->is_string()) return false;
    method = m->get<std::string>();
  }
  if (auto p = decoded->find("params"); p != decoded->end() && !p->is_null()) {
    if (!p->is_object()) return false;
    params = std::move(*p);  // moved: copying a client's tree recurses as deep as it nests
  }
  return true;
}

void serveRPC(const WebConfig& config, const net::Request& req, bool bodyTooLarge, net::Response& res) {
  std::string method;
  Json params;
  if (bodyTooLarge || !decodeCall(req.body, method, params)) return refuse(res, 400, "Invalid request");
  if (!AllowedAction(method)) return refuse(res, 403, "Method not available");
  for (const char* key : {"directory", "path"}) {
    auto value = params.find(key);
    if (value == params.end() || !value->is_string() || value->get_ref<const std::string&>().empty()) continue;
    auto confined = InsideRoot(config.root, value->get<std::string>());
    if (!confined.ok()) {
      res.body = EncodeJson(Json{{"error", confined.error().message()}});
      return;
    }
    // A conflict's path is relative to the repository: it must stay inside the root, but the
    // action reads it as the client wrote it.
    if (!(method == "read_conflict" && std::string_view(key) == "path")) *value = *confined;
  }
  if (config.encodedAction) {
    auto outcome = config.encodedAction(req.context, method, params);
    // {"result": ...} is the whole answer, so the text goes in as it is.
    res.body = outcome.ok() ? "{\"result\":" + *outcome + "}" : EncodeJson(Json{{"error", outcome.error().message()}});
    return;
  }
  auto outcome = config.action(req.context, method, params);
  Json answer = Json::object();
  if (outcome.ok()) {
    answer["result"] = std::move(*outcome);
  } else {
    answer["error"] = outcome.error().message();
  }
  res.body = EncodeJson(answer);
}

// Everything that can be decided from the request's head: the security headers, and the
// refusals by path, token, origin and method. The server asks this before it reads a body,
// so a caller without the token never gets to make the service hold one; the handler asks
// again for the whole request. True when the response is final.
bool answeredByHead(const WebConfig& config, const net::Request& req, net::Response& res) {
  res.headers.Set("X-Content-Type-Options", "nosniff");
  res.headers.Set("X-Frame-Options", "DENY");
  res.headers.Set("Referrer-Policy", "no-referrer");
  auto target = ParseURL(req.target);
  if (!target.ok()) return refuse(res, 400, "Bad Request"), true;
  const std::string& path = target->path;
  if (path == "/rpc" || path == "/mcp") {
    res.headers.Set("Content-Type", "application/json");
    res.headers.Set("Cache-Control", "no-store");
    if (!TokenMatches(req.headers.Get("Authorization"), config.token)) return refuse(res, 401, "Unauthorized"), true;
    if (!OriginAllowed(req.headers.Get("Origin"), config.origin, req.headers.Get("Host"))) {
      return refuse(res, 403, "Origin not allowed"), true;
    }
    if (req.method != "POST") return refuse(res, 405, "Method not allowed"), true;
    return false;
  }
  if (req.method != "GET" && req.method != "HEAD") return refuse(res, 405, "Method not allowed"), true;
  return false;
}

void handle(const WebConfig& config, const net::Request& req, net::Response& res, bool bodyTooLarge) {
  if (answeredByHead(config, req, res)) return;
  const std::string path = ParseURL(req.target)->path;
  if (path == "/mcp") return ServeHTTPMCP(res, req, bodyTooLarge, config.root, config.action);
  if (path == "/rpc") return serveRPC(config, req, bodyTooLarge, res);
  if (config.assets) return ServeAsset(*config.assets, path, req, res);
  res.headers.Set("Content-Type", "text/html; charset=utf-8");
  res.body = kFallbackPage;
}

}  // namespace

bool TokenMatches(std::string_view authorization, std::string_view token) {
  constexpr std::string_view kScheme = "Bearer ";
  if (authorization.substr(0, kScheme.size()) != kScheme) return false;
  return SecretsEqual(authorization.substr(kScheme.size()), token);
}

bool OriginAllowed(std::string_view origin, std::string_view allowed, std::string_view host) {
  if (origin.empty()) return true;
  if (!allowed.empty()) return origin == allowed;
  return origin == "http://" + std::string(host);
}

Status CheckAllowedOrigin(std::string_view origin) {
  if (origin.empty()) return Ok();
  auto url = ParseURL(origin);
  if (!url.ok() || url->Hostname().empty() || (url->scheme != "http" && url->scheme != "https") || url->hasUser ||
      !url->opaque.empty() || !url->path.empty() || !url->rawPath.empty() || !url->rawQuery.empty() ||
      url->forceQuery || !url->fragment.empty() || origin.find('#') != std::string_view::npos) {
    return Error("허용 출처는 https://app.example.com 형식이어야 합니다");
  }
  return Ok();
}

bool AllowedAction(std::string_view method) {
  const app::ActionRow* row = app::FindAction(method);
  return row != nullptr && row->web;
}

void WebServer::Close() {
  if (server) (void)server->Shutdown(Context::WithTimeout(Context::Background(), 1s));
}

Result<std::unique_ptr<WebServer>> StartWeb(WebConfig config) {
  if (config.token.size() < 32) return Error("서비스 토큰이 너무 짧습니다");
  if (Status origin = CheckAllowedOrigin(config.origin); !origin.ok()) return origin.error();

  auto shared = std::make_shared<const WebConfig>(std::move(config));
  net::ServerOptions options;
  options.readTimeout = 20s;
  options.headerTimeout = 5s;
  options.writeTimeout = 120s;
  options.idleTimeout = 30s;
  options.maxHeaderBytes = 65536;
  options.maxBodyBytes = kWebBodyLimit;
  options.onBodyTooLarge = [shared](const net::Request& req, net::Response& res) { handle(*shared, req, res, true); };
  options.screen = [shared](const net::Request& head, net::Response& res) {
    return answeredByHead(*shared, head, res);
  };
  auto started = net::HttpServer::Start(
      shared->host, shared->port, options,
      [shared](const net::Request& req, net::Response& res) { handle(*shared, req, res, false); });
  if (!started.ok()) return started.error();
  auto web = std::make_unique<WebServer>();
  web->server = std::move(*started);
  web->URL = "http://" + web->server->address();
  return web;
}

}  // namespace corvane::web
