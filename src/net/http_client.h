// HTTP client: one function that sends a request and reports the answer, shared by the
// request engine, the streaming protocols and the app bridge. It speaks HTTP/1.1 and HTTP/2
// (over TLS when the server offers it), takes proxies from the environment the way curl does
// (http_proxy, https_proxy, all_proxy, no_proxy; loopback addresses never go through a
// proxy), always verifies TLS certificates, keeps no cookies, and never follows redirects
// (a 3xx answer is returned with its Location for the caller's own redirect policy). An
// answer that declares two different Content-Length values is refused (kOther), not read.
//
// When the request carries no Accept-Encoding (and no Range, and is not HEAD), gzip is asked
// for and a gzip answer is decoded on the fly: the head then no longer lists
// Content-Encoding and Content-Length, and the body is the decoded bytes. A request that sets
// Accept-Encoding itself gets the body exactly as sent.
//
// Connections are pooled per thread and reused by later requests from the same thread; DNS
// answers and TLS sessions are shared by the whole process.
//
// Thread-safety: Send may be called from any number of threads at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "net/header_list.h"

namespace corvane::net {

struct HttpRequest {
  std::string method = "GET";
  std::string url;     // http or https
  HeaderList headers;  // sent in order, duplicates kept; an empty value is sent as empty
  // Sent when present; POST, PUT and PATCH without a body send an empty one.
  std::optional<std::string> body;
  std::string host;  // when not empty, the Host header (the connection still goes to the URL)
  // Bounds the whole exchange (connecting, sending, the head and the body) on top of the
  // context; none when unset.
  std::optional<std::chrono::milliseconds> timeout;
  // Use a new connection and close it afterwards instead of the pool.
  bool freshConnection = false;
};

enum class FetchErrorKind {
  kNone,
  kCancelled,          // the context was cancelled
  kDeadlineExceeded,   // the request's timeout or the context's deadline passed
  kAbortedByCallback,  // onHead or onBody asked to stop (or failed)
  kTls,                // TLS handshake or certificate verification failed
  kOther,              // anything else: refused, unreachable, malformed answer, ...
};

struct HttpResponse {
  int status = 0;              // 0 when no answer head arrived
  HeaderList headers;          // the final answer's header lines in received order
  int64_t contentLength = -1;  // declared body length; -1 when undeclared or decoded
  bool gzipDecoded = false;
  std::string body;       // filled only when no onBody callback was given
  int64_t bodyBytes = 0;  // body bytes delivered (after decoding)

  FetchErrorKind errorKind = FetchErrorKind::kNone;
  // "context canceled", "context deadline exceeded", "transfer stopped by the receiver",
  // or "http request failed: " with curl's text, which is also the cause (carrying the
  // operating-system error number when there is one, e.g. ECONNREFUSED).
  Error error;

  bool ok() const { return errorKind == FetchErrorKind::kNone; }
};

struct FetchCallbacks {
  // Called once with the final answer's status and headers, before any body byte (or at
  // the end when there is no body); false stops the transfer.
  std::function<bool(const HttpResponse&)> onHead;
  // Called with each piece of the body as it arrives; false stops the transfer.
  std::function<bool(std::string_view)> onBody;
};

// Sends the request on the calling thread. Ending the context aborts the transfer within
// moments: the wait for the network is woken as soon as the context ends. Status and headers
// stay filled when the transfer fails after the head arrived.
HttpResponse Send(const Context& ctx, const HttpRequest& request, const FetchCallbacks& callbacks = {});

}  // namespace corvane::net
