// Sending through libcurl.
//
// The pool: each thread keeps one curl multi handle, whose connection cache holds that
// thread's open connections; every request is a fresh easy handle added to it, so nothing of
// one request (options, cookies, credentials) leaks into the next while its connection is
// reused. We do not put connections into a process-wide share instead: libcurl 7.88 documents
// sharing its connection cache between concurrent threads as unsafe. A collection run sends
// its requests from one job thread, which is where reuse matters. DNS answers and TLS
// sessions are thread-safe to share and live in one share object with a lock per kind.
//
// Cancellation: the transfer is driven by curl_multi_poll on the calling thread, and the
// context's end-callback calls curl_multi_wakeup, so cancelling (or the deadline) interrupts
// the wait at once; the transfer is then removed from the multi handle, which closes its
// connection. The latency is that of a thread wake-up, plus at most one callback already
// running (a body piece being delivered).
#include "net/http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <sys/socket.h>

#include <array>
#include <cstdio>
#include <mutex>
#include <optional>
#include <vector>

#include "base/headers.h"
#include "base/version.h"
#include "net/gzip_decoder.h"

namespace corvane::net {

namespace {

void EnsureCurlGlobal() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// DNS and TLS sessions for the whole process. Never destroyed: easy handles of other
// threads may still refer to it while the process exits.
class Share {
 public:
  static CURLSH* Handle() {
    static Share* share = new Share();
    return share->handle_;
  }

 private:
  Share() {
    handle_ = curl_share_init();
    if (handle_ == nullptr) return;
    curl_share_setopt(handle_, CURLSHOPT_LOCKFUNC, &Share::Lock);
    curl_share_setopt(handle_, CURLSHOPT_UNLOCKFUNC, &Share::Unlock);
    curl_share_setopt(handle_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(handle_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(handle_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Share*>(user)->locks_[Index(data)].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Share*>(user)->locks_[Index(data)].unlock();
  }
  static size_t Index(curl_lock_data data) {
    const auto i = static_cast<size_t>(data);
    return i < kLocks ? i : 0;
  }

  static constexpr size_t kLocks = CURL_LOCK_DATA_LAST;
  CURLSH* handle_ = nullptr;
  std::array<std::mutex, kLocks> locks_;
};

// Wakes a multi handle from the thread that ends a context. The pointer is cleared (under
// the lock) before the handle is destroyed, so a late wake-up is harmless.
struct Waker {
  std::mutex mu;
  CURLM* multi = nullptr;
  void Wake() {
    std::lock_guard<std::mutex> lock(mu);
    if (multi != nullptr) curl_multi_wakeup(multi);
  }
};

class MultiHandle {
 public:
  MultiHandle() : multi_(curl_multi_init()), waker_(std::make_shared<Waker>()) {
    if (multi_ != nullptr) curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 16L);
    waker_->multi = multi_;
  }
  ~MultiHandle() {
    {
      std::lock_guard<std::mutex> lock(waker_->mu);
      waker_->multi = nullptr;
    }
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
  }
  MultiHandle(const MultiHandle&) = delete;
  MultiHandle& operator=(const MultiHandle&) = delete;

  CURLM* get() const { return multi_; }
  const std::shared_ptr<Waker>& waker() const { return waker_; }
  bool busy = false;  // a transfer of this thread runs on it (a callback may send another)

 private:
  CURLM* multi_;
  std::shared_ptr<Waker> waker_;
};

MultiHandle& ThreadMulti() {
  thread_local MultiHandle multi;
  return multi;
}

bool IsTlsFailure(CURLcode code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
      return true;
    default:
      return false;
  }
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

bool HasLineBreakOrNul(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Proxies are for reaching the outside; the loopback interface is always reached directly.
bool IsLoopbackHost(const std::string& url) {
  CURLU* u = curl_url();
  if (u == nullptr) return false;
  bool loopback = false;
  char* host = nullptr;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host != nullptr) {
    std::string h = host;
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    in_addr v4{};
    in6_addr v6{};
    if (HeaderNameEquals(h, "localhost")) {
      loopback = true;
    } else if (inet_pton(AF_INET, h.c_str(), &v4) == 1) {
      loopback = (ntohl(v4.s_addr) >> 24) == 127;
    } else if (inet_pton(AF_INET6, h.c_str(), &v6) == 1) {
      loopback = IN6_IS_ADDR_LOOPBACK(&v6);
    }
  }
  curl_free(host);
  curl_url_cleanup(u);
  return loopback;
}

int64_t ParseContentLength(const HeaderList& headers) {
  const auto values = headers.Values("Content-Length");
  if (values.size() != 1) return -1;
  const std::string_view v = Trim(values[0]);
  if (v.empty() || v.size() > 18) return -1;
  int64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Content-Length lines (or list elements) with different values leave the end of the body to
// a guess, and a proxy in between may have guessed otherwise: such an answer is not read.
bool HasConflictingLengths(const HeaderList& headers) {
  std::optional<std::string_view> first;
  for (const auto& field : headers) {
    if (!HeaderNameEquals(field.name, "Content-Length")) continue;
    std::string_view rest = field.value;
    while (true) {
      const size_t comma = rest.find(',');
      const std::string_view value = Trim(rest.substr(0, comma));
      if (!value.empty()) {
        if (first && *first != value) return true;
        first = value;
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return false;
}

// What the curl callbacks of one transfer work on.
struct Transfer {
  const FetchCallbacks* callbacks = nullptr;
  HttpResponse* response = nullptr;
  bool requestedGzip = false;

  int pendingStatus = 0;
  std::vector<HeaderField> pendingHeaders;
  bool headDone = false;
  bool stopped = false;  // a callback asked to stop or failed
  std::optional<GzipDecoder> gzip;
  std::optional<Error> decodeError;
  std::optional<Error> framingError;
  char errorText[CURL_ERROR_SIZE] = {0};  // curl's own words for a failure

  // The final head is complete: publish it, and set up decoding.
  bool FinishHead() {
    headDone = true;
    HttpResponse& r = *response;
    r.status = pendingStatus;
    r.headers.clear();
    for (auto& f : pendingHeaders) r.headers.Add(std::move(f.name), std::move(f.value));
    pendingHeaders.clear();
    r.contentLength = ParseContentLength(r.headers);
    if (HasConflictingLengths(r.headers)) {
      framingError = Error("the answer declares conflicting Content-Length values");
      return false;
    }
    if (requestedGzip) {
      const auto encodings = r.headers.Values("Content-Encoding");
      if (encodings.size() == 1 && HeaderNameEquals(Trim(encodings[0]), "gzip")) {
        gzip.emplace();
        r.gzipDecoded = true;
        r.headers.Remove("Content-Encoding");
        r.headers.Remove("Content-Length");
        r.contentLength = -1;
      }
    }
    return Call([&] { return !callbacks->onHead || callbacks->onHead(r); });
  }

  bool Deliver(std::string_view piece) {
    response->bodyBytes += static_cast<int64_t>(piece.size());
    if (!callbacks->onBody) {
      response->body.append(piece);
      return true;
    }
    return Call([&] { return callbacks->onBody(piece); });
  }

  template <class F>
  bool Call(F f) {
    bool keepGoing = false;
    try {
      keepGoing = f();
    } catch (...) {
      keepGoing = false;  // a failing receiver ends the transfer like one that said stop
    }
    if (!keepGoing) stopped = true;
    return keepGoing;
  }
};

size_t OnHeaderLine(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t len = size * count;
  if (t.headDone) return len;  // trailer lines after the body are not part of the head
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

  if (line.substr(0, 5) == "HTTP/") {
    // A new head: after an interim (1xx) answer only the final one counts.
    t.pendingHeaders.clear();
    t.pendingStatus = 0;
    const size_t space = line.find(' ');
    if (space != std::string_view::npos) {
      int status = 0;
      for (size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        status = status * 10 + (line[i] - '0');
        if (status > 999) break;
      }
      t.pendingStatus = status;
    }
    return len;
  }
  if (line.empty()) {
    if (t.pendingStatus >= 200 && !t.FinishHead()) return 0;  // 0 makes curl abort
    return len;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !t.pendingHeaders.empty()) {
    // An obsolete folded line continues the previous value.
    t.pendingHeaders.back().value.append(" ").append(Trim(line));
    return len;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return len;
  t.pendingHeaders.push_back({std::string(line.substr(0, colon)), std::string(Trim(line.substr(colon + 1)))});
  return len;
}

size_t OnBodyData(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t len = size * count;
  if (!t.headDone && !t.FinishHead()) return 0;
  const std::string_view piece(data, len);
  if (t.gzip) {
    auto fed = t.gzip->Feed(piece, [&](std::string_view out) { return t.Deliver(out); });
    if (!fed.ok()) {
      t.decodeError = fed.error();
      return 0;
    }
    return *fed ? len : 0;
  }
  return t.Deliver(piece) ? len : 0;
}

void Fail(HttpResponse& r, FetchErrorKind kind, Error error) {
  r.errorKind = kind;
  r.error = std::move(error);
}

void FailFromContext(HttpResponse& r, const Context& ctx) {
  Fail(r, ctx.cause() == DoneCause::kDeadlineExceeded ? FetchErrorKind::kDeadlineExceeded : FetchErrorKind::kCancelled,
       ctx.err());
}

Error CurlError(const std::string& text, long osErrno) {
  Error cause(text);
  if (osErrno != 0) cause.WithErrno(static_cast<int>(osErrno));
  return Error::Wrap("http request failed: " + text, cause);
}

bool MethodSendsEmptyBody(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH";
}

// Builds the header list curl sends. Headers curl would add on its own (Accept, Expect, a
// form Content-Type) are switched off unless the request sets them, so what goes out is what
// the caller asked for.
Result<curl_slist*> BuildHeaderList(const HttpRequest& request, bool sendsBody, bool askGzip) {
  curl_slist* list = nullptr;
  auto add = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (next == nullptr) return false;
    list = next;
    return true;
  };
  auto fail = [&](Error e) -> Result<curl_slist*> {
    curl_slist_free_all(list);
    return e;
  };
  for (const auto& f : request.headers) {
    if (!IsHeaderToken(f.name)) return fail(Error("invalid header field name \"" + f.name + "\""));
    if (HasLineBreakOrNul(f.value)) {
      return fail(Error("invalid header field value for \"" + f.name + "\""));
    }
    if (!request.host.empty() && HeaderNameEquals(f.name, "Host")) continue;
    // curl reads "Name:" as "remove this header"; "Name;" sends it with an empty value.
    if (!add(f.value.empty() ? f.name + ";" : f.name + ": " + f.value)) {
      return fail(Error("out of memory"));
    }
  }
  std::vector<std::string> extra;
  if (!request.host.empty()) {
    if (HasLineBreakOrNul(request.host)) return fail(Error("invalid Host \"" + request.host + "\""));
    extra.push_back("Host: " + request.host);
  }
  if (!request.headers.Has("Accept")) extra.push_back("Accept:");
  if (!request.headers.Has("Expect")) extra.push_back("Expect:");
  if (sendsBody && !request.headers.Has("Content-Type")) extra.push_back("Content-Type:");
  if (askGzip) extra.push_back("Accept-Encoding: gzip");
  for (const auto& line : extra) {
    if (!add(line)) return fail(Error("out of memory"));
  }
  return list;
}

// curl opens its sockets without close-on-exec; a child process must not inherit them.
curl_socket_t OpenSocket(void*, curlsocktype, curl_sockaddr* address) {
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

struct EasyCleanup {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  ~EasyCleanup() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
  }
};

// Sets what the transfer sends, where the answer goes, and the rules every request keeps
// (TLS verified, no redirects followed, proxies only for the outside, sockets not inherited).
void ConfigureTransfer(CURL* h, const HttpRequest& request, bool sendsBody, curl_slist* headers, Transfer& transfer) {
  if (CURLSH* share = Share::Handle()) curl_easy_setopt(h, CURLOPT_SHARE, share);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // Sent only when the request has no User-Agent of its own.
  static const std::string kUserAgent = std::string(kProductName) + "/" + std::string(kVersion);
  curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, transfer.errorText);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeaderLine);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBodyData);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &OpenSocket);
  if (IsLoopbackHost(request.url)) curl_easy_setopt(h, CURLOPT_PROXY, "");
  if (request.freshConnection) {
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  }

  if (request.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    return;
  }
  if (sendsBody) {
    static const char kEmpty[] = "";
    const char* data = request.body ? request.body->data() : kEmpty;
    const auto size = static_cast<curl_off_t>(request.body ? request.body->size() : 0);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, size);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, data);
  }
  if (request.method != "GET" || sendsBody) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
}

// How driving a transfer ended: interrupted by the context, or finished with curl's code.
struct Outcome {
  bool interrupted = false;
  CURLcode code = CURLE_OK;
  long osErrno = 0;
};

// Runs the transfer on the multi handle until curl finishes it or the context ends.
Outcome Drive(MultiHandle& multi, CURL* h, const Context& reqCtx, Transfer& transfer) {
  multi.busy = true;
  curl_multi_add_handle(multi.get(), h);
  const auto waker = multi.waker();
  const auto wakeId = reqCtx.OnDone([waker] { waker->Wake(); });

  Outcome outcome;
  std::optional<CURLcode> finished;
  while (true) {
    if (reqCtx.done()) {
      outcome.interrupted = true;
      break;
    }
    int running = 0;
    const CURLMcode mc = curl_multi_perform(multi.get(), &running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) finished = msg->data.result;
    }
    if (finished) break;
    if (mc != CURLM_OK) {
      finished = CURLE_FAILED_INIT;
      std::snprintf(transfer.errorText, sizeof transfer.errorText, "%s", curl_multi_strerror(mc));
      break;
    }
    // Sleeps until the network has something, curl's own timer is due, or the context ends.
    curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
  }
  reqCtx.RemoveCallback(wakeId);
  curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &outcome.osErrno);
  curl_multi_remove_handle(multi.get(), h);
  multi.busy = false;
  if (finished) outcome.code = *finished;
  return outcome;
}

// Records in the response why the transfer failed, if it did.
void Conclude(const Outcome& outcome, Transfer& transfer, const Context& reqCtx) {
  HttpResponse& response = *transfer.response;
  if (outcome.interrupted) {
    FailFromContext(response, reqCtx);
    return;
  }
  const CURLcode code = outcome.code;
  if (code == CURLE_OK && !transfer.headDone && transfer.pendingStatus >= 200) transfer.FinishHead();
  if (transfer.framingError) {
    Fail(response, FetchErrorKind::kOther, CurlError(transfer.framingError->message(), 0));
    return;
  }
  if (code == CURLE_OK) {
    if (transfer.gzip) {
      if (auto done = transfer.gzip->Finish(); !done.ok()) {
        Fail(response, FetchErrorKind::kOther, CurlError(done.error().message(), 0));
      }
    }
    if (transfer.stopped && response.ok()) {
      Fail(response, FetchErrorKind::kAbortedByCallback, Error("transfer stopped by the receiver"));
    }
    return;
  }
  if (transfer.stopped) {
    Fail(response, FetchErrorKind::kAbortedByCallback, Error("transfer stopped by the receiver"));
  } else if (transfer.decodeError) {
    Fail(response, FetchErrorKind::kOther, CurlError(transfer.decodeError->message(), 0));
  } else {
    const std::string text = transfer.errorText[0] != '\0' ? transfer.errorText : curl_easy_strerror(code);
    Fail(response, IsTlsFailure(code) ? FetchErrorKind::kTls : FetchErrorKind::kOther,
         CurlError(text, outcome.osErrno));
  }
}

}  // namespace

HttpResponse Send(const Context& ctx, const HttpRequest& request, const FetchCallbacks& callbacks) {
  HttpResponse response;
  const Context reqCtx = request.timeout ? Context::WithTimeout(ctx, *request.timeout) : ctx;
  if (reqCtx.done()) {
    FailFromContext(response, reqCtx);
    return response;
  }
  EnsureCurlGlobal();

  const bool askGzip =
      !request.headers.Has("Accept-Encoding") && !request.headers.Has("Range") && request.method != "HEAD";
  const bool sendsBody = request.method != "HEAD" && (request.body.has_value() || MethodSendsEmptyBody(request.method));
  auto headerList = BuildHeaderList(request, sendsBody, askGzip);
  if (!headerList.ok()) {
    Fail(response, FetchErrorKind::kOther, headerList.error());
    return response;
  }
  // What the handle points at is declared first, so the handle goes before it.
  Transfer transfer;
  transfer.callbacks = &callbacks;
  transfer.response = &response;
  transfer.requestedGzip = askGzip;
  EasyCleanup easy;
  easy.headers = *headerList;
  easy.easy = curl_easy_init();
  // A callback may itself send a request on this thread; that one gets a multi of its own.
  MultiHandle& threadMulti = ThreadMulti();
  std::optional<MultiHandle> nested;
  MultiHandle* multi = threadMulti.busy ? &nested.emplace() : &threadMulti;
  if (easy.easy == nullptr || multi->get() == nullptr) {
    Fail(response, FetchErrorKind::kOther, CurlError("could not create a transfer", 0));
    return response;
  }

  ConfigureTransfer(easy.easy, request, sendsBody, easy.headers, transfer);
  Conclude(Drive(*multi, easy.easy, reqCtx, transfer), transfer, reqCtx);
  return response;
}

}  // namespace corvane::net
