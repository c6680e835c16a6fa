/*
 * Serves a fixed set of routes over HTTP on 127.0.0.1. Start copies and validates the document,
 * turns it into routes with Snapshot, and gives the HTTP server three callbacks that all lead back
 * into this Server. handle matches the request's decoded path against each route's pattern in
 * turn. It answers with the first route whose method is equal; otherwise it gives a 204 for
 * OPTIONS, a 405 listing the methods the path does take, or a 404. The routes never change after
 * construction, and the four counters are relaxed atomics that Stats reads together.
 */
#include "mockserver/server.h"

#include <re2/re2.h>

#include <set>

#include "base/url.h"
#include "model/model.h"
#include "model/validation.h"
#include "net/http_server.h"

namespace corvane::mockserver {

namespace {

// Added to every answer, including errors and preflights, so a page on another origin can read any
// of them; the methods list is fixed and does not depend on the routes.
void SetCommonHeaders(net::Response& res) {
  res.headers.Add("Access-Control-Allow-Origin", "*");
  res.headers.Add("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, HEAD, OPTIONS");
  res.headers.Add("Access-Control-Allow-Headers", "*");
  res.headers.Add("Access-Control-Max-Age", "600");
  res.headers.Add("X-Content-Type-Options", "nosniff");
}

void TextAnswer(net::Response& res, int status, std::string_view message) {
  res.status = status;
  res.headers.Add("Content-Type", "text/plain; charset=utf-8");
  // The body is the message plus one newline, e.g. "404 page not found\n".
  res.body.assign(message).append("\n");
}

// The decoded path of a request target ("/a%20b?x" -> "/a b"); false when it does not decode.
bool DecodedPath(std::string_view target, std::string& path) {
  // Origin-form targets with no percent escape skip URL parsing, e.g. "/users/me?x=1" gives
  // "/users/me" directly.
  if (!target.empty() && target[0] == '/') {
    const std::string_view raw = target.substr(0, target.find('?'));
    if (raw.find('%') == std::string_view::npos) {
      path.assign(raw);
      return true;
    }
    // With an escape, only the part before '?' is parsed, so the query never reaches ParseURL.
    target = raw;
  }
  auto parsed = ParseURL(target);  // also the absolute form "http://host/path"
  if (!parsed.ok()) return false;
  path = std::move(parsed->path);
  return true;
}

// std::set keeps methods sorted and unique, so two GET routes on one path give a single entry and
// the Allow header reads e.g. "GET, HEAD".
std::string Join(const std::set<std::string>& methods) {
  std::string out;
  for (const std::string& method : methods) {
    if (!out.empty()) out += ", ";
    out += method;
  }
  return out;
}

}  // namespace

Json ToJson(const Stats& stats) {
  return Json{{"requests", stats.requests}, {"matched", stats.matched}, {"notFound", stats.notFound},
              {"rejected", stats.rejected}, {"routes", stats.routes},   {"startedAt", stats.startedAt}};
}

Server::Server(std::vector<Route> routes) : routes_(std::move(routes)), started_(std::chrono::system_clock::now()) {}

// A Server whose Start failed before http_ was set has nothing to shut down. The context is
// already cancelled, so Close's wait for answers in flight ends at once.
Server::~Server() {
  if (!http_) return;
  Context ended = Context::WithCancel(Context::Background());
  ended.Cancel();
  (void)Close(&ended);
}

Result<std::unique_ptr<Server>> Server::Start(const Json& document, int64_t port) {
  // Checked before the cast to uint16_t below, where 65536 would otherwise wrap to 0.
  if (port < 0 || port > 65535) return Error("포트는 0~65535 사이여야 합니다");
  // Validation and Snapshot work on a private copy of the caller's document.
  const Json doc = model::Copy(document);
  if (Status valid = model::Validate(doc); !valid.ok()) return valid.error();
  auto routes = Snapshot(doc);
  if (!routes.ok()) return routes.error();
  // A document whose requests give no routes, e.g. only websocket requests, is refused rather than
  // served as all 404s.
  if (routes->empty()) return Error("모의 응답을 제공할 HTTP 요청이 없습니다");

  std::unique_ptr<Server> server(new Server(std::move(*routes)));
  // The callbacks capture this raw pointer; the HttpServer that calls them is owned by this Server
  // and shut down in its destructor.
  Server* self = server.get();
  net::ServerOptions options;
  options.headerTimeout = kHeaderReadTimeout;
  options.readTimeout = kReadTimeout;
  options.writeTimeout = kWriteTimeout;
  options.idleTimeout = kIdleTimeout;
  options.maxHeaderBytes = kMaxHeaderBytes;
  options.maxBodyBytes = kMaxRequestBody;
  // Answers come from memory and never wait, so they are written by the threads that read.
  options.inlineHandler = true;
  options.onBodyTooLarge = [self](const net::Request& req, net::Response& res) { self->handleTooLarge(req, res); };
  options.onUnreadableBody = [self](const net::Request& req, net::Response& res) { self->handleUnreadable(req, res); };
  auto http = net::HttpServer::Start("127.0.0.1", static_cast<uint16_t>(port), std::move(options),
                                     [self](const net::Request& req, net::Response& res) { self->handle(req, res); });
  if (!http.ok()) return Error::Wrapf("모의 서버 포트를 열지 못했습니다: %w", http.error());
  server->http_ = std::move(*http);
  // With port 0 the URL carries the port the system chose, taken from the listening address.
  server->url_ = "http://" + server->http_->address();
  return server;
}

// Each counter is loaded separately, so a snapshot taken while requests run may mix moments, e.g.
// requests already counted but not yet matched.
mockserver::Stats Server::Stats() const {
  mockserver::Stats stats;
  stats.requests = requests_.load(std::memory_order_relaxed);
  stats.matched = matched_.load(std::memory_order_relaxed);
  stats.notFound = notFound_.load(std::memory_order_relaxed);
  stats.rejected = rejected_.load(std::memory_order_relaxed);
  stats.routes = static_cast<int>(routes_.size());
  stats.startedAt = FormatRFC3339Nano(started_);
  return stats;
}

Status Server::Close(const Context* ctx) {
  if (ctx == nullptr) return Error("종료 대기 컨텍스트를 지정하세요");
  return http_->Shutdown(*ctx);
}

void Server::handle(const net::Request& req, net::Response& res) {
  // Counted before any early return, so requests = matched + notFound + rejected + the OPTIONS
  // answers, which have no counter of their own.
  requests_.fetch_add(1, std::memory_order_relaxed);
  SetCommonHeaders(res);
  // The body was read whole, within the limit, before this runs; nothing in it matters.
  if (req.method == "OPTIONS" && req.headers.Has("Access-Control-Request-Method")) {
    res.status = 204;
    return;
  }
  std::string path;
  if (!DecodedPath(req.target, path)) {
    rejected_.fetch_add(1, std::memory_order_relaxed);
    TextAnswer(res, 400, "400 Bad Request");
    return;
  }
  std::set<std::string> allowed;
  // Routes are tried in stored order and the first with a full pattern match and an equal method
  // wins, so that order decides between overlapping patterns.
  const re2::StringPiece subject(path.data(), path.size());
  for (const Route& r : routes_) {
    if (!RE2::FullMatch(subject, *r.pattern)) continue;
    if (r.method == req.method) {
      matched_.fetch_add(1, std::memory_order_relaxed);
      res.status = r.status;
      res.headers.Add("Content-Type", r.contentType);
      // HEAD gets its route's status and Content-Type but no body.
      if (req.method != "HEAD") res.body = r.body;
      return;
    }
    // The path matched but the method differs; remembered for a possible 405.
    allowed.insert(r.method);
  }
  // A plain OPTIONS reaching here had no OPTIONS route, and gets 204 with no Allow header whether
  // or not the path exists.
  if (req.method == "OPTIONS") {
    res.status = 204;
    return;
  }
  // No route's pattern matched the path at all.
  if (allowed.empty()) {
    notFound_.fetch_add(1, std::memory_order_relaxed);
    TextAnswer(res, 404, "404 page not found");
    return;
  }
  // E.g. POST to /users/42 where only GET is saved gives "Allow: GET" and a 405.
  res.headers.Add("Allow", Join(allowed));
  rejected_.fetch_add(1, std::memory_order_relaxed);
  TextAnswer(res, 405, "이 경로에 저장된 HTTP 메서드가 없습니다");
}

// Called by the HTTP server instead of handle, so it counts the request itself and sets the same
// shared headers.
void Server::handleUnreadable(const net::Request&, net::Response& res) {
  requests_.fetch_add(1, std::memory_order_relaxed);
  rejected_.fetch_add(1, std::memory_order_relaxed);
  SetCommonHeaders(res);
  TextAnswer(res, 400, "요청 본문을 읽지 못했습니다");
}

void Server::handleTooLarge(const net::Request&, net::Response& res) {
  requests_.fetch_add(1, std::memory_order_relaxed);
  rejected_.fetch_add(1, std::memory_order_relaxed);
  SetCommonHeaders(res);
  // The 1MB in the message is kMaxRequestBody, 1048576 bytes.
  TextAnswer(res, 413, "요청 본문은 최대 1MB입니다");
}

}  // namespace corvane::mockserver
