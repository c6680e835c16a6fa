// The request and answer that pass between the HTTP server and its handlers: the request as
// read from the wire, the answer a handler fills, and the writer of an answer sent piece by
// piece.
//
// Thread-safety: value types; a handler's BodyWriter belongs to the thread the server runs the
// stream function on.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "net/header_list.h"

namespace corvane::net {

struct Request {
  std::string method;         // as sent, e.g. "GET"
  std::string target;         // path and query as sent, e.g. "/users?id=1"
  HeaderList headers;         // in received order; look names up with Get/Has (any case)
  std::string body;           // empty when the body was over the limit
  std::string remoteAddress;  // "ip:port" of the client ("[ip]:port" for IPv6)
  bool keepAlive = true;      // false when the client asked to close after this exchange
  // Ends when the client goes away, when the server is stopped for good, or once the
  // answer has been sent.
  Context context = Context::Background();

  // The target before "?", and after it (empty when there is no "?").
  std::string_view path() const;
  std::string_view query() const;
};

// Writes a streamed answer. Each Write sends one piece and returns once it has been handed
// to the network; false when the client is gone, the write time limit passed or the server
// stopped, after which nothing more is sent.
class BodyWriter {
 public:
  virtual ~BodyWriter() = default;
  virtual bool Write(std::string_view data) = 0;
  // The request's context: ends when the client goes away or the server stops.
  virtual const Context& context() const = 0;
};

struct Response {
  int status = 200;
  // Sent in order. Content-Length, Transfer-Encoding and Connection are the server's own
  // and replaced (except Content-Length in an answer to HEAD); line breaks inside values are
  // sent as spaces and lines whose name is not a header token are dropped.
  HeaderList headers;
  std::string body;  // not sent for HEAD requests and for 1xx, 204 and 304 answers
  // When set, the head is sent once the handler returns (chunked for HTTP/1.1 clients) and
  // this function, called on a pool thread, writes the body; `body` is then ignored.
  std::function<void(BodyWriter&)> stream;
};

using Handler = std::function<void(const Request&, Response&)>;

}  // namespace corvane::net
