// The HTTP/1.1 wire format as the server speaks it, apart from any socket: reading a request
// from bytes (incrementally, as they arrive, or all at once), and writing the head of an
// answer with its date. The server feeds a RequestParser with what a connection receives;
// tests and fuzzers call ParseRequest with bytes of their own.
//
// Thread-safety: a RequestParser belongs to one thread at a time; the free functions are pure
// (HttpDate reads the clock only when given no time).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "net/http_message.h"

namespace corvane::net {

struct RequestLimits {
  size_t maxHeaderBytes = 1 << 20;           // request line and header lines
  uint64_t maxBodyBytes = 10 * 1024 * 1024;  // the body, whatever its framing
};

enum class ParseStatus {
  kDone,               // a whole request has been read
  kNeedMore,           // the bytes so far are a valid beginning
  kHeaderTooLarge,     // the head passed maxHeaderBytes (431)
  kBodyTooLarge,       // the body passed maxBodyBytes (413); the head is complete
  kMalformed,          // not a request that can be read, or framed ambiguously (400)
  kUnsupportedCoding,  // a transfer coding other than chunked was applied to the body (501)
};

// Reads one request. Header lines are kept exactly in received order, and lines after a
// chunked body (trailers) are not part of the head.
//
// Where a request's length could be read in two ways, a server and a proxy in front of it
// might each see a different request boundary and the body would pass as a request of its
// own. So the body's framing must be plain: a Transfer-Encoding must be chunked alone (or
// end in chunked, answered 501, as no other coding is understood), never beside a
// Content-Length and never on HTTP/1.0; Content-Length lines must agree; an HTTP/1.1 request
// must have exactly one Host line. Anything else is malformed and ends the connection.
class RequestParser {
 public:
  explicit RequestParser(const RequestLimits& limits);
  ~RequestParser();
  RequestParser(const RequestParser&) = delete;
  RequestParser& operator=(const RequestParser&) = delete;

  // Parses what it can of data, which continues the bytes given before minus those used;
  // `used` tells how many bytes of data were taken. kNeedMore with nothing used asks for
  // more bytes after the same ones. After any status but kNeedMore the parser is finished.
  ParseStatus Put(std::string_view data, size_t& used);

  // The request line and every header line have been read.
  bool HeadComplete() const;
  // The client did not ask to close after this exchange (HTTP/1.0 needs "keep-alive").
  bool KeepAlive() const;
  // 11 for HTTP/1.1, 10 for HTTP/1.0.
  int Version() const;
  // The request as read so far: the head once it is complete, the body once it is done.
  // Remote address and context are left for the caller.
  const Request& Current() const;
  // Hands the request over; the parser is finished with it.
  Request TakeRequest();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

struct ParsedRequest {
  ParseStatus status = ParseStatus::kNeedMore;
  size_t consumed = 0;  // bytes of input used; a next request on the connection starts here
  Request request;      // as far as it was read
  int version = 11;
  bool keepAlive = false;
};

// Parses the first request of bytes, as the server does with what a connection received.
ParsedRequest ParseRequest(std::string_view bytes, const RequestLimits& limits);

// What decides the framing of an answer's head.
struct HeadOptions {
  bool answersHead = false;  // the request's method was HEAD
  bool streaming = false;    // the body follows in pieces of unknown total length
  bool http10 = false;       // the client speaks HTTP/1.0
  bool close = false;        // the connection ends after this answer
};

struct ResponseHead {
  std::string text;      // status line, header lines and the empty line
  bool chunked = false;  // the body must be sent in chunks
  bool close = false;    // the connection must end after this answer
};

// The head of an answer. Content-Length, Transfer-Encoding and Connection are the server's
// own (a handler's Content-Length stays only in an answer to HEAD); line breaks inside values
// are sent as spaces and lines whose name is not a header token are dropped; a Date is added
// when the handler set none.
ResponseHead BuildResponseHead(const Response& res, const HeadOptions& options);

// 1xx, 204 and 304 answers carry no body.
bool StatusHasNoBody(int status);

// The IMF-fixdate of RFC 9110 ("Sun, 06 Nov 1994 08:49:37 GMT") of the time, or of now.
std::string HttpDate(std::time_t when = std::time(nullptr));

}  // namespace corvane::net
