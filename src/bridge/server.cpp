// The bridge's server side: the checks every call passes before it reaches the handler, and
// the life of native-bridge.json.
#include <unistd.h>

#include <chrono>

#include "base/encoding.h"
#include "base/fs.h"
#include "base/ids.h"
#include "bridge/bridge.h"
#include "bridge/info_file.h"
#include "net/http_server.h"

namespace corvane::bridge {

using namespace std::chrono_literals;

namespace {

constexpr uint64_t kBodyLimit = 41943040;  // 40 MiB

// These headers are set on every answer, refusals included.
void setAnswerHeaders(net::Response& res) {
  res.headers.Set("Content-Type", "application/json");
  res.headers.Set("Cache-Control", "no-store");
  res.headers.Set("X-Content-Type-Options", "nosniff");
}

void refuse(net::Response& res, int status, std::string_view text) {
  setAnswerHeaders(res);
  res.status = status;
  res.body = std::string(text);
}

// A call from a browser page carries Origin: no page may drive the desktop program. Judged on
// the head alone, so a refused caller never gets its body read.
bool authorized(const net::Request& req, const std::string& token) {
  // Any request that carries an Origin header is refused, whatever token it holds.
  if (req.method != "POST" || req.path() != "/rpc" || req.headers.Has("Origin")) return false;
  std::string given = req.headers.Get("Authorization");
  // The prefix is removed only when present; a header without "Bearer " is compared exactly as
  // given.
  if (given.starts_with("Bearer ")) given.erase(0, 7);
  return SecretsEqual(given, token);
}

// The body must be a JSON object whose method is a string or null and whose params are an object
// or null. A null method reaches the handler as "", and null params as an empty object. A handler
// failure is sent back as {"error": message}.
void serveCall(const Handler& handler, const net::Request& req, net::Response& res) {
  setAnswerHeaders(res);
  Result<Json> body = DecodeJson(req.body);
  const Json* method = body.ok() && body->is_object() ? &(*body)["method"] : nullptr;
  const Json* params = method != nullptr ? &(*body)["params"] : nullptr;
  // When method is null the check stops early, so params is never dereferenced while null.
  if (method == nullptr || !(method->is_string() || method->is_null()) || !(params->is_object() || params->is_null())) {
    refuse(res, 400, "Invalid request");
    return;
  }
  Result<Json> outcome = handler(req.context, method->is_string() ? method->get<std::string>() : "",
                                 params->is_object() ? *params : Json::object());
  res.body =
      outcome.ok() ? EncodeJson(Json{{"result", *outcome}}) : EncodeJson(Json{{"error", outcome.error().message()}});
}

}  // namespace

Server::~Server() { Close(); }

// A second call returns at once because http_ is already empty. The info file is removed only when
// its token is still this server's, so a file written by a later server is kept.
void Server::Close() {
  if (!http_) return;
  (void)http_->Shutdown(Context::WithTimeout(Context::Background(), 1s));
  http_.reset();
  Result<Info> current = ReadInfoFile(root_);
  if (current.ok() && current->token == info_.token) (void)fs::Remove(fs::Join(root_, kInfoFile));
}

Result<std::unique_ptr<Server>> Start(const std::string& root, Handler handler) {
  Result<std::string> absolute = fs::Absolute(root);
  if (!absolute.ok()) return absolute.error();
  // If a status call succeeds against the existing info file, another instance is answering. A
  // failed call, from a missing file or a refused connection, lets the start go on.
  if (Request(Context::Background(), *absolute, "__zint_status", Json::object()).ok()) {
    return Error("Corvane가 이미 실행 중입니다");
  }
  if (Status made = fs::MakeDirs(*absolute, 0700); !made.ok()) return made.error();
  // The resolved path becomes root_, so Close later reads and removes the file at the same place.
  Result<std::string> resolved = fs::EvalSymlinks(*absolute);
  if (!resolved.ok()) return resolved.error();

  auto random = RandomHex(32);
  if (!random.ok()) return random.error();
  const std::string token = std::move(*random);

  net::ServerOptions options;
  options.readTimeout = 20s;
  options.headerTimeout = 5s;
  // The write timeout of 960 s is longer than the 900 s the client allows for the maintenance
  // preparation call.
  options.writeTimeout = 960s;
  options.idleTimeout = 10s;
  options.maxHeaderBytes = 65536;
  options.maxBodyBytes = kBodyLimit;
  // An oversized or unreadable body gets the same 400 answer as malformed JSON.
  options.onBodyTooLarge = [](const net::Request&, net::Response& res) { refuse(res, 400, "Invalid request"); };
  options.onUnreadableBody = options.onBodyTooLarge;
  // The screen sees only the request head. It returns true when it has already answered with a
  // refusal, and false to let the call reach serveCall.
  options.screen = [token](const net::Request& head, net::Response& res) {
    if (authorized(head, token)) return false;
    refuse(res, 401, "Unauthorized");
    return true;
  };
  // The handler is moved into a shared_ptr so the server's callback holds its own reference to it.
  auto shared = std::make_shared<const Handler>(std::move(handler));
  // Port 0 lets the system pick a free port; address() then gives the real host:port that goes
  // into the info file.
  auto http = net::HttpServer::Start(
      "127.0.0.1", 0, options, [shared](const net::Request& req, net::Response& res) { serveCall(*shared, req, res); });
  if (!http.ok()) return http.error();

  std::unique_ptr<Server> server(new Server());
  server->http_ = std::move(*http);
  server->root_ = *resolved;
  server->info_ =
      Info{"http://" + server->http_->address(), token, static_cast<long long>(getpid()), std::string(kVersion)};
  // Without the info file no client could find this server, so it is shut down at once with a zero
  // timeout.
  if (Status written = WriteInfoFile(server->root_, server->info_); !written.ok()) {
    (void)server->http_->Shutdown(Context::WithTimeout(Context::Background(), 0s));
    server->http_.reset();
    return written.error();
  }
  return server;
}

}  // namespace corvane::bridge
