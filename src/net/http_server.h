// HttpServer: the one HTTP/1.1 server of the program, used by the mock server, the web
// service, the app bridge and by tests as a local peer. It enforces the time limits that
// keep slow or idle clients from holding connections (header, whole request, write, idle),
// limits the size of headers (431) and bodies (413, or the caller's own answer), refuses a
// request whose body could be framed in two ways (400, or 501 for a transfer coding it does
// not know) and ends that connection, honours keep-alive, and shuts down gracefully: it stops accepting, lets requests
// in flight finish while the caller's context allows, then closes everything.
//
// Each request is read whole (up to the body limit) before the handler runs. Handlers run on
// a pool that grows with demand, so a handler may block (an action, a streamed answer)
// without delaying other connections; servers whose handlers never block can run them on the
// I/O threads instead. A handler that wants to answer piece by piece over time (server-sent
// events) sets Response::stream.
//
// Thread-safety: Start, Shutdown and the accessors may be called from any thread; the
// handler is called concurrently from several threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/context.h"
#include "base/result.h"
#include "net/http_message.h"

namespace corvane::net {

struct ServerOptions {
  using Duration = std::chrono::milliseconds;
  // Every time limit is off when zero.
  Duration headerTimeout{0};                 // from the request's first byte to the end of its header
  Duration readTimeout{0};                   // from the request's first byte to the end of its body
  Duration writeTimeout{0};                  // from the end of the header to the end of the answer
  Duration idleTimeout{0};                   // between requests on a kept-alive connection (readTimeout if 0)
  size_t maxHeaderBytes = 1 << 20;           // request line and header lines; over it: 431
  uint64_t maxBodyBytes = 10 * 1024 * 1024;  // over it: onBodyTooLarge, else 413
  int ioThreads = 2;
  // Run the handler on the I/O thread that read the request. Only for handlers that never
  // block; a streamed answer still runs on the pool.
  bool inlineHandler = false;
  // Answers a request whose body is over maxBodyBytes (the request's body is empty). When
  // unset the answer is 413 with a short text. The connection is closed afterwards.
  Handler onBodyTooLarge;
  // Answers a request whose head was read but whose body could not be (a malformed chunked
  // body, say), on an I/O thread; it must not block. The request has no body. When unset
  // the answer is 400 with a short text. The connection is closed afterwards.
  Handler onUnreadableBody;
  // Looks at each request once its head is read, before its body is read (or invited with
  // "100 Continue"), on an I/O thread; it must not block. Returning true answers with the
  // response it filled and closes the connection, the body unread. The request it sees has
  // no body and no context.
  std::function<bool(const Request& head, Response& res)> screen;
};

class HttpServer {
 public:
  // Listens on host (an IP literal; "0.0.0.0" or "::" for every interface) and port (0: the
  // system chooses) and serves in the background. The error reads like
  // "listen tcp 127.0.0.1:80: bind: permission denied".
  static Result<std::unique_ptr<HttpServer>> Start(const std::string& host, uint16_t port, ServerOptions options,
                                                   Handler handler);

  // Shuts down at once: like Shutdown with a context that has already ended.
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // The bound address: the IP as text, the port, and both as "ip:port" ("[ip]:port" for
  // IPv6), ready to follow "http://".
  const std::string& host() const;
  uint16_t port() const;
  std::string address() const;

  // Stops accepting, closes idle connections, and lets requests in flight finish and their
  // answers be sent. When the context ends first, every connection is closed and the
  // requests' contexts end; Shutdown then still waits for running handlers to return
  // (callers free what handlers use right after it) and returns the context's error.
  // Later calls return at once.
  Status Shutdown(const Context& ctx);

  struct Impl;

 private:
  explicit HttpServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::net
