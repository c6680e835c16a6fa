#include "httprunner/execute.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <vector>

#include "base/headers.h"
#include "base/parallel.h"
#include "base/timefmt.h"
#include "base/url.h"
#include "base/utf8.h"
#include "httprunner/assertions.h"
#include "httprunner/decode.h"
#include "httprunner/prepare.h"
#include "httprunner/redact.h"
#include "net/http_client.h"

namespace corvane::httprunner {

namespace {

using Clock = std::chrono::steady_clock;

// Bodies from this size on are checked on a thread of their own.
constexpr size_t kBesideHidingBytes = size_t{1} << 20;

bool IsFollowedRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The address as it goes on the wire: fragments are never sent.
std::string WireURL(URL url) {
  url.fragment.clear();
  return url.String();
}

bool SameSite(const URL& a, const URL& b) {
  return a.scheme == b.scheme && ToLowerASCII(a.host) == ToLowerASCII(b.host);
}

// Headers that describe the framing of the message; the client sets them from the body
// itself, and a stale value from the user would corrupt the exchange.
bool IsFramingHeader(std::string_view name) {
  return name == "Content-Length" || name == "Transfer-Encoding" || name == "Trailer";
}

// Receives the body of the final answer: counts it, refuses it past the size limit, reports
// progress per chunk and stops once the exchange has ended.
class BodyReader {
 public:
  BodyReader(const Context& exchange, const ProgressCallback& progress) : exchange_(exchange), progress_(progress) {}

  void Start(int64_t declared) {
    declared_ = declared;
    if (declared > 0) raw_.reserve(static_cast<size_t>(std::min<int64_t>(declared, kMaxResponseBytes)));
  }

  bool Receive(std::string_view piece) {
    bytes_ += static_cast<int64_t>(piece.size());
    if (bytes_ > kMaxResponseBytes) {
      tooLarge_ = true;
      std::string().swap(raw_);  // the body stays empty
      return false;
    }
    raw_.append(piece);
    unreported_ += piece.size();
    if (unreported_ >= kReadChunkBytes) Report();
    return !exchange_.done();
  }

  // The end of the body: the last partial chunk is reported too.
  void Finish() {
    if (unreported_ > 0) Report();
  }

  // Gives up the bytes read.
  std::string takeRaw() { return std::move(raw_); }
  int64_t bytes() const { return bytes_; }
  bool tooLarge() const { return tooLarge_; }

 private:
  void Report() {
    unreported_ = 0;
    if (!progress_) return;
    try {
      progress_(bytes_, declared_);
    } catch (...) {
      // A faulty progress callback must not end the request.
    }
  }

  const Context& exchange_;
  const ProgressCallback& progress_;
  std::string raw_;
  int64_t bytes_ = 0;
  int64_t declared_ = -1;
  size_t unreported_ = 0;
  bool tooLarge_ = false;
};

// The request that follows a redirect answer to the (already checked) target.
net::HttpRequest RedirectRequest(const net::HttpRequest& previous, const URL& previousURL, int status,
                                 std::string_view location, const URL& target, const TextSet& privateHeaders) {
  net::HttpRequest next = previous;
  next.url = WireURL(target);
  if (status == 301 || status == 302 || status == 303) {
    // These answers ask for the target to be fetched without the body.
    if (next.method != "GET" && next.method != "HEAD") next.method = "GET";
    next.body.reset();
    next.headers.Remove("Content-Type");
  }
  // A Host of the user's choosing stays only while the target is given relative to it.
  corvane::Result<URL> reference = ParseURL(location);
  if (!reference.ok() || !reference->scheme.empty() || !reference->host.empty()) next.host.clear();
  if (!SameSite(previousURL, target)) {
    std::vector<std::string> dropped;
    for (const auto& field : next.headers) {
      if (sensitiveHeader(field.name) || privateHeaders.count(ToLowerASCII(field.name)) > 0) {
        dropped.push_back(field.name);
      }
    }
    for (const std::string& name : dropped) next.headers.Remove(name);
  }
  return next;
}

// Milliseconds since `started`, to the microsecond.
double ElapsedMs(Clock::time_point started) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count()) /
         1000.0;
}

// The prepared request as it goes on the wire, or nullopt when its address cannot be sent.
std::optional<net::HttpRequest> WireRequest(const prepared& prep) {
  net::HttpRequest req;
  req.method = prep.method;
  req.url = WireURL(prep.url);
  if (!ParseURL(req.url).ok()) return std::nullopt;
  for (const auto& [name, values] : prep.headers) {
    if (name == "Host") {
      req.host = values.empty() ? std::string() : values.front();
      continue;
    }
    if (IsFramingHeader(name)) continue;
    for (const std::string& value : values) req.headers.Add(name, value);
  }
  if (prep.hasBody) req.body = prep.body;
  return req;
}

// The final answer of an exchange, or the failure of a redirect that must not be followed.
struct Exchanged {
  net::HttpResponse response;
  std::optional<transportFailure> refused;
};

// Sends the request and follows its redirects as the policy allows; the body of the final
// answer goes to a reader made for it in `reader`.
Exchanged SendFollowingRedirects(const Context& exchange, net::HttpRequest req, const prepared& prep,
                                 bool followRedirects, const ProgressCallback& progress,
                                 std::optional<BodyReader>& reader) {
  URL current = prep.url;
  for (int redirects = 0;; ++redirects) {
    reader.emplace(exchange, progress);
    bool redirected = false;
    net::FetchCallbacks callbacks;
    callbacks.onHead = [&](const net::HttpResponse& head) {
      if (followRedirects && IsFollowedRedirect(head.status) && !head.headers.Get("Location").empty()) {
        redirected = true;
        return false;  // the answer's body is of no interest
      }
      reader->Start(head.contentLength);
      return true;
    };
    callbacks.onBody = [&](std::string_view piece) { return reader->Receive(piece); };
    Exchanged answer{net::Send(exchange, req, callbacks), std::nullopt};
    if (!redirected) return answer;

    if (redirects == kMaxRedirects) return {std::move(answer.response), transportFailure{.tooManyRedirects = true}};
    const std::string location = answer.response.headers.Get("Location");
    corvane::Result<URL> target = checkedURL(location, &current);
    if (!target.ok()) return {std::move(answer.response), transportFailure{}};
    req = RedirectRequest(req, current, answer.response.status, location, *target, prep.privateHeaders);
    current = std::move(*target);
  }
}

// The status, content type and headers of an answer, hidden, with the raw headers kept apart.
void RecordHead(const net::HttpResponse& res, const redactor& hide, Result& r) {
  r.status = res.status;
  r.statusText = hide.text(statusText(res.status));
  r.contentType = hide.text(res.headers.Get("Content-Type"));
  std::map<std::string, std::vector<std::string>> canonical;
  for (const auto& field : res.headers) canonical[CanonicalHeaderKey(field.name)].push_back(field.value);
  for (auto& [name, values] : canonical) {
    for (std::string& value : values) {
      Header raw{name, std::move(value)};
      r.headers.push_back(hide.header(raw));
      r.privateHeaders.push_back(std::move(raw));
    }
  }
}

// The whole body received: decodes it, evaluates the checks and extractions on it and shows
// it with secrets hidden.
void FinishWithBody(std::string raw, const std::string& contentType, const checkPlan& plan, const redactor& hide,
                    Clock::time_point started, Executed& out) {
  Result& r = out.result;
  // A body that is its own text is kept once, as the private body, and read as the raw bytes
  // from there.
  const bool asIs = decodesAsIs(raw, contentType);
  r.privateBody = asIs ? std::move(raw) : decode(raw, contentType);
  r.duration = ElapsedMs(started);  // what duration checks see: the time to the last body byte
  out.json = JsonText::Parse(r.privateBody);
  const JsonText* json = out.json ? &*out.json : nullptr;
  // The checks of a large body run beside the hiding of it: the checks write the tests and
  // extractions, the hiding only reads the body.
  std::optional<std::future<void>> checked;
  if (r.privateBody.size() >= kBesideHidingBytes) checked = RunOnOwnThread([&] { evaluate(plan, r, json, hide); });
  if (!checked) evaluate(plan, r, json, hide);
  HiddenBody shown = hide.hideBody(asIs ? r.privateBody : raw, r.privateBody, json);
  if (checked) checked->get();
  r.body = std::move(shown.body);
  r.bodyBase64 = std::move(shown.bodyBase64);
  r.redacted = shown.redacted;
  r.duration = ElapsedMs(started);
}

}  // namespace

std::string_view statusText(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 414:
      return "Request URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Requested Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "";
  }
}

std::string transportError(const transportFailure& failure) {
  if (failure.cancelled) return std::string(kCancelled);
  if (failure.timedOut) return std::string(kTimedOut);
  if (failure.bodyTooLarge) return std::string(kResponseTooLarge);
  if (failure.tooManyRedirects) return std::string(kTooManyRedirects);
  return std::string(kRequestFailed);
}

Executed Execute(const Context& ctx, const RunInputs& inputs, const Request& request) {
  Executed out;
  corvane::Result<prepared> prep =
      prepare(inputs.values, inputs.environmentId, inputs.privateValues, inputs.runExtracted, request);
  if (!prep.ok()) {
    out.status = prep.error();
    return out;
  }
  corvane::Result<checkPlan> plan = planChecks(request);
  if (!plan.ok()) {
    out.status = plan.error();
    return out;
  }
  const redactor hide = newRedactor(prep->secrets, prep->privateHeaders, prep->privateQueries);

  const Clock::time_point started = Clock::now();
  Result& r = out.result;
  r.id = newID();
  r.requestId = request.id;
  r.method = prep->method;
  r.url = hide.url(prep->url);
  r.startedAt = FormatRFC3339Nano(std::chrono::system_clock::now());

  std::optional<net::HttpRequest> wire = WireRequest(*prep);
  if (!wire) {
    out.status = Error(std::string(kBadRequestBuild));
    r.duration = ElapsedMs(started);
    return out;
  }

  const Context exchange = Context::WithTimeout(ctx, prep->timeout);
  const auto fail = [&](transportFailure failure) {
    failure.cancelled = failure.cancelled || ctx.cause() == DoneCause::kCancelled;
    failure.timedOut = failure.timedOut || exchange.cause() == DoneCause::kDeadlineExceeded;
    r.error = transportError(failure);
    r.duration = ElapsedMs(started);
    return out;
  };
  std::optional<BodyReader> reader;
  Exchanged answer = SendFollowingRedirects(exchange, std::move(*wire), *prep,
                                            request.settings.followRedirects.value_or(true), inputs.progress, reader);
  if (answer.refused) return fail(*answer.refused);
  const net::HttpResponse& res = answer.response;
  if (res.status != 0) RecordHead(res, hide, r);
  r.bytes = reader->bytes();
  if (!res.ok())
    return fail(
        {.timedOut = res.errorKind == net::FetchErrorKind::kDeadlineExceeded, .bodyTooLarge = reader->tooLarge()});
  reader->Finish();
  FinishWithBody(reader->takeRaw(), res.headers.Get("Content-Type"), *plan, hide, started, out);
  return out;
}

}  // namespace corvane::httprunner
