// Beast parses requests (its parser alone, without Asio); the callbacks below collect what it
// finds. Answers' heads are written by hand, which keeps them exactly as the handler wrote
// them.
#include "net/http_wire.h"

#include <algorithm>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/status.hpp>
#include <cstdio>
#include <limits>
#include <vector>

#include "base/headers.h"

namespace corvane::net {

namespace http = boost::beast::http;
using ErrorCode = boost::system::error_code;

// Everything before the first '?'; with no '?', find gives npos and substr(0, npos) keeps the
// whole target, e.g. "/echo?a=1" gives "/echo" and "/echo" stays "/echo". The view points into
// target and lasts only while it does.
std::string_view Request::path() const {
  std::string_view t = target;
  return t.substr(0, t.find('?'));
}

std::string_view Request::query() const {
  std::string_view t = target;
  const size_t q = t.find('?');
  // Text after the first '?', so "/echo?a=1" gives "a=1"; both no '?' and a target ending in '?'
  // give an empty query.
  return q == std::string_view::npos ? std::string_view() : t.substr(q + 1);
}

// A Beast request parser (basic_parser<true>) whose callbacks fill request; RequestParser::Put
// drives it, and Put reads refusal and headComplete between calls.
class RequestParser::Impl : public http::basic_parser<true> {
 public:
  explicit Impl(const RequestLimits& limits) : maxBody_(limits.maxBodyBytes) {
    // With eager off, Beast's put stops once the head is read; on, the same call goes on into the
    // body.
    eager(true);
    // header_limit takes 32 bits, so a larger limit is clamped rather than cast, which would wrap
    // a value just past 2^32 to a tiny one.
    header_limit(static_cast<uint32_t>(std::min<size_t>(limits.maxHeaderBytes, std::numeric_limits<uint32_t>::max())));
    // The body limit is kept by the body callbacks rather than Beast's own check, which
    // fires at the Content-Length line, before the rest of the head is known.
    body_limit(std::numeric_limits<std::uint64_t>::max());
  }

  Request request;
  // Stays 11 until the request line is read, so a request refused before that reports 11.
  int version = 11;
  // Set only after CheckFraming accepts the head; on_field_impl stops adding fields from then on,
  // so trailer lines after a chunked body never reach headers.
  bool headComplete = false;
  ParseStatus refusal = ParseStatus::kDone;  // kMalformed or kUnsupportedCoding once the head is refused

 private:
  using string_view = boost::beast::string_view;
  static std::string Str(string_view s) { return std::string(s.data(), s.size()); }

  void on_request_impl(http::verb, string_view methodText, string_view requestTarget, int httpVersion,
                       ErrorCode&) override {
    request.method = Str(methodText);
    request.target = Str(requestTarget);
    version = httpVersion;
  }
  void on_response_impl(int, string_view, int, ErrorCode&) override {}
  // Beast's own field container groups repeated names together; the list keeps them in the
  // order received.
  void on_field_impl(http::field, string_view name, string_view value, ErrorCode&) override {
    // Fields arriving after the head (trailers) are dropped here.
    if (!headComplete) request.headers.Add(Str(name), Str(value));
  }
  void on_header_impl(ErrorCode& ec) override {
    // The head is judged only once every line is in, since Host, Content-Length and
    // Transfer-Encoding lines may come in any order; the error code only stops Beast, and Put
    // reports refusal in its place.
    refusal = CheckFraming();
    if (refusal != ParseStatus::kDone) {
      ec = http::error::bad_transfer_encoding;
      return;
    }
    headComplete = true;
  }
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, ErrorCode& ec) override {
    // Beast goes on to the body of a refused head when more bytes follow; they stay unread.
    if (refusal != ParseStatus::kDone) {
      ec = http::error::bad_transfer_encoding;
      return;
    }
    // A declared length over the limit is refused before any body byte is read: with a limit of
    // 16, "Content-Length: 17" stops here.
    if (length && *length > maxBody_) {
      ec = http::error::body_limit;
      return;
    }
    // Reserve in modest steps: the declared length is the client's word.
    if (length) request.body.reserve(static_cast<size_t>(std::min<std::uint64_t>(*length, 1 << 20)));
  }
  // Plain and chunked bodies both pass through Append, so one limit holds whatever the framing.
  size_t on_body_impl(string_view data, ErrorCode& ec) override { return Append(data, ec); }
  // Chunk sizes and extensions (such as ";ext=1") are not kept; only chunk data reaches the body.
  void on_chunk_header_impl(std::uint64_t, string_view, ErrorCode&) override {}
  size_t on_chunk_body_impl(std::uint64_t, string_view data, ErrorCode& ec) override { return Append(data, ec); }
  void on_finish_impl(ErrorCode&) override {}

  // Walks the head once, counting Host lines, noting any Content-Length, and splitting every
  // Transfer-Encoding line on commas into one list of codings in received order, so two lines read
  // the same as one joined line.
  ParseStatus CheckFraming() const {
    size_t hostLines = 0;
    bool hasLength = false;
    bool hasCodings = false;
    std::vector<std::string_view> codings;
    for (const HeaderField& f : request.headers) {
      if (HeaderNameEquals(f.name, "Host")) ++hostLines;
      if (HeaderNameEquals(f.name, "Content-Length")) hasLength = true;
      if (HeaderNameEquals(f.name, "Transfer-Encoding")) {
        hasCodings = true;
        // Empty list elements (", chunked") are skipped, as lists in HTTP allow.
        std::string_view rest = f.value;
        while (true) {
          const size_t comma = rest.find(',');
          const std::string_view coding = TrimSpace(rest.substr(0, comma));
          if (!coding.empty()) codings.push_back(coding);
          if (comma == std::string_view::npos) break;
          rest.remove_prefix(comma + 1);
        }
      }
    }
    // HTTP/1.1 needs exactly one Host; older versions may have none but not two.
    if (version >= 11 ? hostLines != 1 : hostLines > 1) return ParseStatus::kMalformed;
    if (!hasCodings) return ParseStatus::kDone;
    // Transfer-Encoding is refused on HTTP/1.0, beside a Content-Length, or when every element was
    // empty, as in "Transfer-Encoding: ," or an empty value.
    if (version < 11 || hasLength || codings.empty()) return ParseStatus::kMalformed;
    const auto isChunked = [](std::string_view coding) { return HeaderNameEquals(coding, "chunked"); };
    // Only a final chunked tells where the body ends: "chunked, gzip", "xchunked" and
    // "chunked;x=1" all fail this case-insensitive comparison.
    if (!isChunked(codings.back())) return ParseStatus::kMalformed;
    // chunked named twice, on one line or two, is refused even when it is last.
    if (std::count_if(codings.begin(), codings.end(), isChunked) > 1) return ParseStatus::kMalformed;
    // A lone chunked is read; anything before it, as in "gzip, chunked", is understood framing but
    // an unknown coding, hence kUnsupportedCoding rather than kMalformed.
    return codings.size() == 1 ? ParseStatus::kDone : ParseStatus::kUnsupportedCoding;
  }

  // Only spaces and tabs are trimmed, from both ends: "  Chunked " becomes "Chunked".
  static std::string_view TrimSpace(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  }

  size_t Append(string_view data, ErrorCode& ec) {
    // Compared against the room left instead of adding sizes, so the sum cannot overflow; body
    // only grows here, so it never exceeds maxBody_ and the subtraction cannot wrap. With 16
    // allowed, a 16-byte chunk fills it and a following 1-byte chunk is refused.
    if (data.size() > maxBody_ - request.body.size()) {
      ec = http::error::body_limit;
      // Returning 0 with ec set stops Beast without taking the bytes.
      return 0;
    }
    request.body.append(data.data(), data.size());
    return data.size();
  }

  uint64_t maxBody_;
};

RequestParser::RequestParser(const RequestLimits& limits) : impl_(std::make_unique<Impl>(limits)) {}
RequestParser::~RequestParser() = default;

ParseStatus RequestParser::Put(std::string_view data, size_t& used) {
  ErrorCode ec;
  used = impl_->put(boost::asio::const_buffer(data.data(), data.size()), ec);
  // Checked first because a refused head leaves bad_transfer_encoding in ec, which the chain below
  // would report as kMalformed for kUnsupportedCoding too; later calls keep returning the same
  // refusal.
  if (impl_->refusal != ParseStatus::kDone) return impl_->refusal;
  if (ec == http::error::need_more) return ParseStatus::kNeedMore;
  if (ec == http::error::header_limit) return ParseStatus::kHeaderTooLarge;
  if (ec == http::error::body_limit) return ParseStatus::kBodyTooLarge;
  if (ec) return ParseStatus::kMalformed;
  // No error but an unfinished message, e.g. the head read and part of the body, still asks for
  // more.
  return impl_->is_done() ? ParseStatus::kDone : ParseStatus::kNeedMore;
}

bool RequestParser::HeadComplete() const { return impl_->headComplete; }
bool RequestParser::KeepAlive() const { return impl_->keep_alive(); }
int RequestParser::Version() const { return impl_->version; }
const Request& RequestParser::Current() const { return impl_->request; }
// Moves the request out; Current afterwards sees a moved-from Request.
Request RequestParser::TakeRequest() { return std::move(impl_->request); }

ParsedRequest ParseRequest(std::string_view bytes, const RequestLimits& limits) {
  RequestParser parser(limits);
  ParsedRequest out;
  // One put may stop short of the end, so the rest is fed again until a status other than
  // kNeedMore, or until a call uses nothing, meaning the bytes end inside the request.
  while (true) {
    size_t used = 0;
    out.status = parser.Put(bytes.substr(out.consumed), used);
    out.consumed += used;
    if (out.status != ParseStatus::kNeedMore || used == 0) break;
  }
  out.version = parser.Version();
  // Before the head is complete, the Connection header may not have been seen, so keepAlive stays
  // false.
  out.keepAlive = parser.HeadComplete() && parser.KeepAlive();
  out.request = parser.TakeRequest();
  return out;
}

// Every status below 200 counts, including values under 100; BuildResponseHead turns those into
// 500 first.
bool StatusHasNoBody(int status) { return status < 200 || status == 204 || status == 304; }

std::string HttpDate(std::time_t when) {
  // Written without the locale: a desktop process may set one.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  // gmtime_r gives UTC fields; the English names come from the tables, so no locale is involved.
  // The % 7 and % 12 keep the indexes inside them. 784111777 gives "Sun, 06 Nov 1994 08:49:37
  // GMT", 29 characters.
  gmtime_r(&when, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday % 7], tm.tm_mday,
                kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

namespace {

// CR, LF and NUL become spaces so a value cannot end its line and start another: "a\r\nInjected:
// yes" is sent as "a  Injected: yes".
std::string HeaderValueForWire(std::string_view value) {
  std::string out(value);
  for (char& c : out) {
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  return out;
}

}  // namespace

ResponseHead BuildResponseHead(const Response& res, const HeadOptions& options) {
  int status = res.status;
  // Only three-digit codes are sent; 42 becomes 500 with "Internal Server Error".
  if (status < 100 || status > 999) status = 500;
  const bool noBody = StatusHasNoBody(status);
  // Codes Beast does not know, such as 799, get unknown and no reason, leaving "799 " with its
  // trailing space.
  const auto known = http::int_to_status(static_cast<unsigned>(status));
  ResponseHead out;
  std::string& head = out.text;
  head = "HTTP/1.1 " + std::to_string(status) + " ";
  if (known != http::status::unknown) {
    const auto reason = http::obsolete_reason(known);
    head.append(reason.data(), reason.size());
  }
  head += "\r\n";

  // Only the first Content-Length of a handler can be kept; later ones are skipped.
  bool handlerLength = false;
  bool hasDate = false;
  for (const auto& f : res.headers) {
    // A name that is not a token, such as "Bad Name", is dropped with its value.
    if (!IsHeaderToken(f.name)) continue;
    // Always written by the server below, never copied from the handler.
    if (HeaderNameEquals(f.name, "Connection") || HeaderNameEquals(f.name, "Transfer-Encoding")) continue;
    if (HeaderNameEquals(f.name, "Content-Length")) {
      // Only an answer to HEAD may declare a length of a body it does not carry.
      if (!options.answersHead || options.streaming || noBody || handlerLength) continue;
      handlerLength = true;
    }
    if (HeaderNameEquals(f.name, "Date")) hasDate = true;
    head.append(f.name).append(": ").append(HeaderValueForWire(f.value)).append("\r\n");
  }
  // The default argument reads the clock here.
  if (!hasDate) head.append("Date: ").append(HttpDate()).append("\r\n");

  out.close = options.close;
  // A streamed body in answer to HEAD, or under a no-body status, gets neither chunking nor a
  // length.
  if (options.streaming) {
    if (!noBody && !options.answersHead) {
      if (options.http10) {
        out.close = true;  // an HTTP/1.0 client learns the end of the body from the close
      } else {
        out.chunked = true;
        head += "Transfer-Encoding: chunked\r\n";
      }
    }
  } else if (!noBody && !handlerLength) {
    head.append("Content-Length: ").append(std::to_string(res.body.size())).append("\r\n");
  }
  if (out.close) {
    head += "Connection: close\r\n";
  } else if (options.http10) {
    head += "Connection: keep-alive\r\n";
  }
  head += "\r\n";
  return out;
}

}  // namespace corvane::net
