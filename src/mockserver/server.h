// The mock server: a local HTTP server on 127.0.0.1 that answers each saved HTTP request's
// method and path with the request's first usable saved example, so a front end can be
// built before the real API exists. It prefers more specific paths, answers browser
// preflights, allows any origin, and counts what it served. It serves the workspace as it
// was when it started; the caller stops it and starts a new one to pick up edits.
//
// Thread-safety: requests are served concurrently on the server's own threads; the routes
// are read-only and the counters atomic, so Stats may be read from any thread at any time.
// Close may be called from any thread, once or more.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "base/timefmt.h"
#include "mockserver/routes.h"

namespace corvane::net {
class HttpServer;
struct Request;
struct Response;
}  // namespace corvane::net

namespace corvane::mockserver {

// Limits of the HTTP server.
inline constexpr auto kReadTimeout = std::chrono::seconds(10);
inline constexpr auto kHeaderReadTimeout = std::chrono::seconds(5);
inline constexpr auto kWriteTimeout = std::chrono::seconds(10);
inline constexpr auto kIdleTimeout = std::chrono::seconds(30);
inline constexpr size_t kMaxHeaderBytes = 65536;
inline constexpr uint64_t kMaxRequestBody = 1048576;

struct Stats {
  uint64_t requests = 0;  // every request received
  uint64_t matched = 0;   // answered from a route
  uint64_t notFound = 0;  // no route has the path
  uint64_t rejected = 0;  // body too large or unreadable, or method not allowed for the path
  int routes = 0;
  std::string startedAt;  // RFC 3339, UTC
};
Json ToJson(const Stats& stats);

class Server {
 public:
  // Serves the document's routes on 127.0.0.1 at the port (0: the system chooses).
  static Result<std::unique_ptr<Server>> Start(const Json& document, int64_t port);

  // Closes at once when Close was not called.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // "http://127.0.0.1:<port>".
  const std::string& URL() const { return url_; }
  mockserver::Stats Stats() const;
  // Stops listening and waits for answers in flight until the context ends (then cuts them
  // off and returns the context's error). Without a context it fails with
  // "종료 대기 컨텍스트를 지정하세요".
  Status Close(const Context* ctx);

  // One incoming request (the HTTP server calls it; tests may too).
  void handle(const net::Request& request, net::Response& response);
  // A request whose body is over the limit.
  void handleTooLarge(const net::Request& request, net::Response& response);
  // A body that could not be read (a malformed chunked body): counted as rejected.
  void handleUnreadable(const net::Request& request, net::Response& response);

 private:
  explicit Server(std::vector<Route> routes);

  std::string url_;
  std::unique_ptr<net::HttpServer> http_;
  const std::vector<Route> routes_;
  const SystemTime started_;
  std::atomic<uint64_t> requests_{0};
  std::atomic<uint64_t> matched_{0};
  std::atomic<uint64_t> notFound_{0};
  std::atomic<uint64_t> rejected_{0};
};

}  // namespace corvane::mockserver
