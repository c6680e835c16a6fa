// The server's only translation unit with Asio (it compiles slowly). Requests are parsed and
// heads of answers written by the wire code (http_wire.h); a body goes out without being
// copied.
//
// Each connection runs on a strand. It reads into one buffer and feeds the parser; while a
// handler runs it keeps one read pending, so a client that goes away ends the request's
// context, and the same pending read turns into the wait for the next request on a kept-alive
// connection. One timer per connection carries whichever time limit applies to its phase.
#include "net/http_server.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/headers.h"
#include "net/http_wire.h"
#include "net/worker_pool.h"

namespace corvane::net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using ErrorCode = boost::system::error_code;
using Strand = asio::strand<asio::io_context::executor_type>;
using Socket = asio::basic_stream_socket<tcp, Strand>;

namespace {

constexpr size_t kReadChunk = 16384;
// Closing a socket with unread input makes the kernel reset the connection, which can destroy
// an answer the client has not read yet (a 413 sent before the body). So a connection that
// ends with input outstanding half-closes first and drains for a moment.
constexpr auto kLingerTime = std::chrono::milliseconds(500);

std::string FormatEndpoint(const tcp::endpoint& ep) {
  const std::string ip = ep.address().to_string();
  const std::string host = ep.address().is_v6() ? "[" + ip + "]" : ip;
  return host + ":" + std::to_string(ep.port());
}

Response TextResponse(int status, std::string text) {
  Response r;
  r.status = status;
  r.headers.Add("Content-Type", "text/plain; charset=utf-8");
  r.body = std::move(text);
  return r;
}

// Blocks a pool thread until the strand has finished a step for it.
class Completion {
 public:
  void Finish(bool ok, bool bodyAllowed = false) {
    std::lock_guard<std::mutex> lock(mu_);
    done_ = true;
    ok_ = ok;
    bodyAllowed_ = bodyAllowed;
    cv_.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return done_; });
    return ok_;
  }
  bool bodyAllowed() {
    std::lock_guard<std::mutex> lock(mu_);
    return bodyAllowed_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  bool ok_ = false;
  bool bodyAllowed_ = false;
};

class Connection;

// The live connections, shared with callbacks that may outlive a Shutdown call.
struct Registry {
  std::mutex mu;
  std::condition_variable changed;
  std::unordered_map<Connection*, std::weak_ptr<Connection>> connections;
  bool stopping = false;

  std::vector<std::shared_ptr<Connection>> Snapshot() {
    std::lock_guard<std::mutex> lock(mu);
    std::vector<std::shared_ptr<Connection>> out;
    for (auto& entry : connections) {
      if (auto c = entry.second.lock()) out.push_back(std::move(c));
    }
    return out;
  }
};

}  // namespace

struct HttpServer::Impl {
  Impl(ServerOptions opts, Handler h)
      : options(std::move(opts)),
        handler(std::move(h)),
        acceptStrand(asio::make_strand(io)),
        acceptor(acceptStrand),
        retryTimer(acceptStrand) {}

  void Accept();

  ServerOptions options;
  Handler handler;
  std::shared_ptr<Registry> registry = std::make_shared<Registry>();
  std::atomic<bool> stopping{false};
  std::atomic<bool> forced{false};  // the shutdown's context ended: answer nothing more
  // Ends every request's context when the server stops for good.
  Context serverContext = Context::WithCancel(Context::Background());
  WorkerPool pool;

  asio::io_context io;
  Strand acceptStrand;
  tcp::acceptor acceptor;
  asio::steady_timer retryTimer;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::vector<std::thread> threads;

  std::string host;
  uint16_t port = 0;
  std::mutex shutdownMu;
  bool stopped = false;
};

namespace {

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(HttpServer::Impl& server, Socket socket)
      : unregister_{server.registry, this},
        server_(server),
        socket_(std::move(socket)),
        timer_(socket_.get_executor()) {
    ErrorCode ec;
    const auto ep = socket_.remote_endpoint(ec);
    if (!ec) remote_ = FormatEndpoint(ep);
  }

  void Start() {
    Post([](Connection& c) {
      c.BeginRequest();
      c.StartRead();
    });
  }

  // Graceful stop: a connection that waits for a request is closed; one that is busy closes
  // after its answer.
  void OnServerStopping() {
    Post([](Connection& c) {
      if (c.phase_ == Phase::kIdle || (c.phase_ == Phase::kReading && !c.requestBegun_)) c.Close();
    });
  }

  void ForceClose() {
    Post([](Connection& c) { c.Close(); });
  }

 private:
  enum class Phase { kReading, kHandling, kWriting, kIdle, kLingering, kClosed };

  // Leaves the registry as the very last step of destruction: once Shutdown sees no
  // connection, none of them touches the I/O context any more (the socket and the timer
  // are gone by then).
  struct Unregister {
    std::shared_ptr<Registry> registry;
    Connection* self;
    ~Unregister() {
      std::lock_guard<std::mutex> lock(registry->mu);
      registry->connections.erase(self);
      registry->changed.notify_all();
    }
  };

  struct PendingWrite {
    std::string first;
    std::string second;
    std::function<void(const ErrorCode&)> done;
  };

  class StreamWriter : public BodyWriter {
   public:
    StreamWriter(std::shared_ptr<Connection> conn, Context ctx, bool chunked)
        : conn_(std::move(conn)), ctx_(std::move(ctx)), chunked_(chunked) {}

    bool Write(std::string_view data) override {
      if (failed_ || ctx_.done()) {
        failed_ = true;
        return false;
      }
      if (data.empty()) return true;  // an empty chunk would end a chunked body
      std::string framed;
      if (chunked_) {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", data.size());
        framed.reserve(data.size() + 32);
        framed.append(size).append(data).append("\r\n");
      } else {
        framed.assign(data);
      }
      failed_ = !conn_->WriteAndWait(std::move(framed));
      return !failed_;
    }
    const Context& context() const override { return ctx_; }
    bool failed() const { return failed_; }

   private:
    std::shared_ptr<Connection> conn_;
    Context ctx_;
    bool chunked_;
    bool failed_ = false;
  };

  template <class F>
  void Post(F f) {
    asio::post(socket_.get_executor(), [self = shared_from_this(), f = std::move(f)]() mutable { f(*self); });
  }

  const ServerOptions& options() const { return server_.options; }

  static std::optional<Clock::time_point> After(Clock::time_point from, ServerOptions::Duration d) {
    if (d.count() <= 0) return std::nullopt;
    return from + d;
  }
  static std::optional<Clock::time_point> Earliest(std::optional<Clock::time_point> a,
                                                   std::optional<Clock::time_point> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
  }

  void SetDeadline(std::optional<Clock::time_point> when) {
    ++timerGeneration_;
    timer_.cancel();
    if (!when) return;
    timer_.expires_at(*when);
    timer_.async_wait([self = shared_from_this(), gen = timerGeneration_](const ErrorCode& ec) {
      if (ec || gen != self->timerGeneration_) return;
      // Every limit ends the connection: a slow request, a slow or stuck answer, an idle
      // keep-alive connection or the end of lingering.
      self->Close();
    });
  }

  // ---- reading ----

  void BeginRequest() {
    phase_ = Phase::kReading;
    requestBegun_ = input_.size() > 0;
    headerSeen_ = false;
    parser_.emplace(RequestLimits{options().maxHeaderBytes, options().maxBodyBytes});
    requestStart_ = Clock::now();
    SetDeadline(Earliest(After(requestStart_, options().headerTimeout), After(requestStart_, options().readTimeout)));
  }

  void StartRead() {
    if (readPending_ || phase_ == Phase::kClosed) return;
    readPending_ = true;
    // The read lands in a buffer of its own: the input buffer is consumed and may move
    // while the read is pending (a pipelined request is parsed meanwhile).
    socket_.async_read_some(asio::buffer(readBuffer_),
                            [self = shared_from_this()](const ErrorCode& ec, size_t n) { self->OnRead(ec, n); });
  }

  void OnRead(const ErrorCode& ec, size_t n) {
    readPending_ = false;
    if (phase_ == Phase::kClosed) return;
    if (ec) {
      OnPeerGone();
      return;
    }
    if (phase_ == Phase::kLingering) {
      StartRead();  // drained and dropped
      return;
    }
    const auto room = input_.prepare(n);
    std::memcpy(room.data(), readBuffer_.data(), n);
    input_.commit(n);
    switch (phase_) {
      case Phase::kIdle:
        BeginRequest();
        Parse();
        return;
      case Phase::kReading:
        requestBegun_ = true;
        Parse();
        return;
      case Phase::kHandling:
      case Phase::kWriting:
        // Keep watching for the client leaving; a pipelined request waits in the buffer,
        // up to a bound beyond which reading pauses until the answer is out.
        if (input_.size() < options().maxHeaderBytes + 65536) StartRead();
        return;
      case Phase::kLingering:
      case Phase::kClosed:
        return;
    }
  }

  void OnPeerGone() {
    if (phase_ == Phase::kHandling || phase_ == Phase::kWriting) {
      // The client closed its side or vanished: the work for it may stop. The answer is
      // still attempted (a half-closed client can read it); the connection ends after it.
      peerGone_ = true;
      if (requestContext_) requestContext_->Cancel();
      return;
    }
    Close();
  }

  void Parse() {
    while (true) {
      if (input_.size() == 0) {
        StartRead();
        return;
      }
      const auto data = input_.data();
      size_t used = 0;
      const ParseStatus status = parser_->Put({static_cast<const char*>(data.data()), data.size()}, used);
      input_.consume(used);
      switch (status) {
        case ParseStatus::kHeaderTooLarge:
          AnswerAndClose(TextResponse(431, "431 Request Header Fields Too Large"));
          return;
        case ParseStatus::kBodyTooLarge:
          if (parser_->HeadComplete() && AnsweredByScreen()) return;
          OnBodyTooLarge();
          return;
        case ParseStatus::kMalformed:
          AnswerUnreadable();
          return;
        case ParseStatus::kUnsupportedCoding:
          AnswerAndClose(TextResponse(501, "501 Not Implemented"));
          return;
        case ParseStatus::kNeedMore:
        case ParseStatus::kDone:
          break;
      }
      if (!headerSeen_ && parser_->HeadComplete()) {
        if (AnsweredByScreen()) return;
        OnHeaderDone(status == ParseStatus::kDone);
      }
      if (status == ParseStatus::kDone) {
        Dispatch(false);
        return;
      }
      if (used == 0) {
        StartRead();
        return;
      }
    }
  }

  // Lets the owner refuse a request by its head alone, before its body is read or invited:
  // a client that may not send bodies never gets to make the server hold one. The unread
  // body is in the way of a next request, so the connection ends after the answer.
  bool AnsweredByScreen() {
    if (!options().screen) return false;
    Request head = HeadOnly();
    Response res;
    bool answered = false;
    try {
      answered = options().screen(head, res);
    } catch (...) {
      answered = true;
      res = TextResponse(500, "500 Internal Server Error");
    }
    if (!answered) return false;
    if (!headerSeen_) headerDone_ = Clock::now();
    AnswerAndClose(std::move(res));
    return true;
  }

  // A request that does not parse. Once its head is known the owner may answer it in its own
  // words; the connection ends after the answer either way.
  void AnswerUnreadable() {
    if (!parser_->HeadComplete() || !options().onUnreadableBody) {
      AnswerAndClose(TextResponse(400, "400 Bad Request"));
      return;
    }
    if (!headerSeen_) headerDone_ = Clock::now();
    AnswerAndClose(RunHandler(&options().onUnreadableBody, HeadOnly()));
  }

  // The request as far as its head goes: no body, no context, not kept alive.
  Request HeadOnly() const {
    Request head;
    head.method = parser_->Current().method;
    head.target = parser_->Current().target;
    head.headers = parser_->Current().headers;
    head.remoteAddress = remote_;
    head.keepAlive = false;
    return head;
  }

  void OnHeaderDone(bool requestDone) {
    headerSeen_ = true;
    headerDone_ = Clock::now();
    SetDeadline(After(requestStart_, options().readTimeout));
    if (parser_->Version() >= 11 && !requestDone &&
        HeaderNameEquals(parser_->Current().headers.Get("Expect"), "100-continue")) {
      QueueWrite("HTTP/1.1 100 Continue\r\n\r\n", {}, nullptr);
    }
  }

  void OnBodyTooLarge() {
    if (!headerSeen_) headerDone_ = Clock::now();
    closeAfterAnswer_ = true;
    Dispatch(true);
  }

  // ---- handling ----

  void Dispatch(bool bodyTooLarge) {
    // A request whose body is refused ends its connection (its unread body is in the way).
    const bool keepAlive = !bodyTooLarge && parser_->KeepAlive();
    http10_ = parser_->Version() < 11;
    Request req = parser_->TakeRequest();
    if (bodyTooLarge) req.body.clear();
    req.remoteAddress = remote_;
    req.keepAlive = keepAlive;
    requestContext_ = Context::WithCancel(server_.serverContext);
    req.context = *requestContext_;

    keepAlive_ = req.keepAlive;
    isHead_ = req.method == "HEAD";
    peerGone_ = false;
    parser_.reset();
    phase_ = Phase::kHandling;
    SetDeadline(After(headerDone_, options().writeTimeout));
    if (!closeAfterAnswer_) StartRead();

    const Handler* handler = &server_.handler;
    if (bodyTooLarge) handler = options().onBodyTooLarge ? &options().onBodyTooLarge : nullptr;

    if (options().inlineHandler) {
      auto res = std::make_shared<Response>(RunHandler(handler, req));
      if (res->stream) {
        if (!server_.pool.Submit(
                [self = shared_from_this(), res, ctx = *requestContext_] { self->StreamAnswer(res, ctx); })) {
          WriteAnswer(TextResponse(503, "503 Service Unavailable"));
        }
        return;
      }
      WriteAnswer(std::move(*res));
      return;
    }
    auto task = [self = shared_from_this(), handler, req = std::move(req)]() mutable {
      auto res = std::make_shared<Response>(RunHandler(handler, req));
      if (res->stream) {
        self->StreamAnswer(res, req.context);
        return;
      }
      self->Post([res](Connection& c) { c.WriteAnswer(std::move(*res)); });
    };
    if (!server_.pool.Submit(std::move(task))) WriteAnswer(TextResponse(503, "503 Service Unavailable"));
  }

  static Response RunHandler(const Handler* handler, const Request& req) {
    if (handler == nullptr) return TextResponse(413, "413 Request Entity Too Large");
    Response res;
    try {
      (*handler)(req, res);
    } catch (...) {
      // A failing handler must not take the server down; the client learns as much.
      return TextResponse(500, "500 Internal Server Error");
    }
    return res;
  }

  // ---- writing ----

  std::string BuildHead(const Response& res, bool streaming) {
    const bool close = closeAfterAnswer_ || !keepAlive_ || peerGone_ || server_.stopping.load();
    ResponseHead head =
        BuildResponseHead(res, {.answersHead = isHead_, .streaming = streaming, .http10 = http10_, .close = close});
    chunked_ = head.chunked;
    if (head.close) closeAfterAnswer_ = true;
    return std::move(head.text);
  }

  void WriteAnswer(Response res) {
    if (server_.forced.load()) Close();
    if (phase_ == Phase::kClosed) return;
    phase_ = Phase::kWriting;
    std::string head = BuildHead(res, false);
    std::string body;
    if (!isHead_ && !StatusHasNoBody(res.status)) body = std::move(res.body);
    QueueWrite(std::move(head), std::move(body),
               [self = shared_from_this()](const ErrorCode& ec) { self->AfterAnswer(ec); });
  }

  // Answers without a handler (the request could not be read) and ends the connection.
  void AnswerAndClose(Response res) {
    keepAlive_ = false;
    isHead_ = false;
    http10_ = false;
    closeAfterAnswer_ = true;
    parser_.reset();
    phase_ = Phase::kHandling;
    if (options().writeTimeout.count() > 0) SetDeadline(Clock::now() + options().writeTimeout);
    WriteAnswer(std::move(res));
  }

  // On a pool thread: sends the head, runs the handler's stream function, ends the body.
  void StreamAnswer(const std::shared_ptr<Response>& res, const Context& ctx) {
    auto begun = std::make_shared<Completion>();
    Post([res, begun](Connection& c) { c.BeginStream(*res, begun); });
    bool ok = begun->Wait();
    if (ok && begun->bodyAllowed()) {
      StreamWriter writer(shared_from_this(), ctx, chunked_);
      try {
        res->stream(writer);
      } catch (...) {
        ok = false;  // the body is incomplete; only closing tells the client so
      }
      ok = ok && !writer.failed();
    }
    Post([ok](Connection& c) { c.FinishStream(ok); });
  }

  void BeginStream(Response& res, const std::shared_ptr<Completion>& begun) {
    if (server_.forced.load()) Close();
    if (phase_ == Phase::kClosed) {
      begun->Finish(false);
      return;
    }
    phase_ = Phase::kWriting;
    std::string head = BuildHead(res, true);
    const bool bodyAllowed = !isHead_ && !StatusHasNoBody(res.status);
    QueueWrite(std::move(head), {}, [begun, bodyAllowed](const ErrorCode& ec) { begun->Finish(!ec, bodyAllowed); });
  }

  // Called from a pool thread: writes on the strand and waits for the result.
  bool WriteAndWait(std::string data) {
    auto done = std::make_shared<Completion>();
    Post([data = std::move(data), done](Connection& c) mutable {
      c.QueueWrite(std::move(data), {}, [done](const ErrorCode& ec) { done->Finish(!ec); });
    });
    return done->Wait();
  }

  void FinishStream(bool ok) {
    if (phase_ == Phase::kClosed) return;
    if (!ok) {
      Close();
      return;
    }
    if (chunked_) {
      QueueWrite("0\r\n\r\n", {}, [self = shared_from_this()](const ErrorCode& ec) { self->AfterAnswer(ec); });
      return;
    }
    AfterAnswer({});
  }

  void QueueWrite(std::string first, std::string second, std::function<void(const ErrorCode&)> done) {
    if (phase_ == Phase::kClosed) {
      if (done) done(asio::error::operation_aborted);
      return;
    }
    queued_.push_back({std::move(first), std::move(second), std::move(done)});
    if (!writing_) WriteNext();
  }

  void WriteNext() {
    if (queued_.empty() || phase_ == Phase::kClosed) return;
    writing_ = true;
    inflight_ = std::move(queued_.front());
    queued_.pop_front();
    const std::array<asio::const_buffer, 2> buffers{asio::buffer(inflight_.first), asio::buffer(inflight_.second)};
    asio::async_write(socket_, buffers, [self = shared_from_this()](const ErrorCode& ec, size_t) {
      self->writing_ = false;
      PendingWrite finished = std::move(self->inflight_);
      if (finished.done) finished.done(ec);
      if (!self->writing_) self->WriteNext();
    });
  }

  void AfterAnswer(const ErrorCode& ec) {
    if (requestContext_) requestContext_->Cancel();  // the exchange is over
    if (phase_ == Phase::kClosed) return;
    if (ec || peerGone_) {
      Close();
      return;
    }
    if (closeAfterAnswer_ || server_.stopping.load()) {
      Linger();
      return;
    }
    if (input_.size() > 0) {
      BeginRequest();
      Parse();
      return;
    }
    phase_ = Phase::kIdle;
    const auto idle = options().idleTimeout.count() > 0 ? options().idleTimeout : options().readTimeout;
    SetDeadline(After(Clock::now(), idle));
    StartRead();
  }

  // ---- closing ----

  void Linger() {
    phase_ = Phase::kLingering;
    ErrorCode ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    input_.clear();
    SetDeadline(Clock::now() + kLingerTime);
    StartRead();
  }

  void Close() {
    if (phase_ == Phase::kClosed) return;
    phase_ = Phase::kClosed;
    ErrorCode ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    ++timerGeneration_;
    timer_.cancel();
    if (requestContext_) requestContext_->Cancel();
    auto queued = std::move(queued_);
    queued_.clear();
    for (auto& w : queued) {
      if (w.done) w.done(asio::error::operation_aborted);
    }
  }

  Unregister unregister_;  // first member: destroyed last
  HttpServer::Impl& server_;
  Socket socket_;
  asio::steady_timer timer_;
  uint64_t timerGeneration_ = 0;
  std::string remote_;

  boost::beast::flat_buffer input_;
  std::optional<RequestParser> parser_;
  std::array<char, kReadChunk> readBuffer_;
  Phase phase_ = Phase::kReading;
  bool readPending_ = false;
  bool requestBegun_ = false;  // a byte of the current request has arrived
  bool headerSeen_ = false;
  Clock::time_point requestStart_;
  Clock::time_point headerDone_;

  std::optional<Context> requestContext_;
  bool keepAlive_ = true;
  bool isHead_ = false;
  bool http10_ = false;
  bool peerGone_ = false;
  bool closeAfterAnswer_ = false;
  bool chunked_ = false;  // written on the strand before the pool thread reads it

  std::deque<PendingWrite> queued_;
  PendingWrite inflight_;
  bool writing_ = false;
};

}  // namespace

void HttpServer::Impl::Accept() {
  acceptor.async_accept(asio::make_strand(io), [this](const ErrorCode& ec, Socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (ec) {
      // Out of descriptors or a similar passing trouble: try again shortly, not in a spin.
      retryTimer.expires_after(std::chrono::milliseconds(50));
      retryTimer.async_wait([this](const ErrorCode& e) {
        if (!e) Accept();
      });
      return;
    }
    // Asio accepts without close-on-exec; a child started in the moment before this line gets
    // nothing of ours anyway (children are started with their own descriptors only).
    ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
    ErrorCode ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    auto conn = std::make_shared<Connection>(*this, std::move(socket));
    bool accepted = false;
    {
      std::lock_guard<std::mutex> lock(registry->mu);
      if (!registry->stopping) {
        registry->connections.emplace(conn.get(), conn);
        accepted = true;
      }
    }
    if (accepted) conn->Start();
    Accept();
  });
}

HttpServer::HttpServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpServer::~HttpServer() {
  auto ended = Context::WithCancel(Context::Background());
  ended.Cancel();
  (void)Shutdown(ended);
}

const std::string& HttpServer::host() const { return impl_->host; }
uint16_t HttpServer::port() const { return impl_->port; }

std::string HttpServer::address() const {
  const bool v6 = impl_->host.find(':') != std::string::npos;
  return (v6 ? "[" + impl_->host + "]" : impl_->host) + ":" + std::to_string(impl_->port);
}

Result<std::unique_ptr<HttpServer>> HttpServer::Start(const std::string& host, uint16_t port, ServerOptions options,
                                                      Handler handler) {
  const bool v6Text = host.find(':') != std::string::npos;
  const std::string shown = (v6Text ? "[" + host + "]" : host) + ":" + std::to_string(port);
  ErrorCode ec;
  const auto address = asio::ip::make_address(host, ec);
  if (ec) return Error("listen tcp " + shown + ": invalid IP address");

  auto impl = std::make_unique<Impl>(std::move(options), std::move(handler));
  const tcp::endpoint endpoint(address, port);
  auto fail = [&](const std::string& op) { return SystemError("listen tcp", shown + ": " + op, ec.value()); };
  // Opened here rather than by Asio, which leaves out close-on-exec: a child process (a
  // script worker) must not hold the listening socket, keeping the port taken and able to
  // accept connections.
  const int listener = ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (listener < 0) {
    ec.assign(errno, boost::system::system_category());
    return fail("socket");
  }
  impl->acceptor.assign(endpoint.protocol(), listener, ec);
  if (ec) {
    ::close(listener);
    return fail("socket");
  }
  impl->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  impl->acceptor.bind(endpoint, ec);
  if (ec) return fail("bind");
  impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail("listen");
  const auto local = impl->acceptor.local_endpoint(ec);
  if (ec) return fail("getsockname");
  impl->host = local.address().to_string();
  impl->port = local.port();

  impl->work.emplace(impl->io.get_executor());
  impl->Accept();
  const int threads = std::max(1, impl->options.ioThreads);
  try {
    for (int i = 0; i < threads; ++i) impl->threads.emplace_back([io = &impl->io] { io->run(); });
  } catch (const std::system_error& e) {
    if (impl->threads.empty()) {
      impl->work.reset();
      impl->io.stop();
      return Error(std::string("listen tcp ") + shown + ": " + e.what());
    }
  }
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(impl)));
}

Status HttpServer::Shutdown(const Context& ctx) {
  Impl& s = *impl_;
  std::lock_guard<std::mutex> once(s.shutdownMu);
  if (s.stopped) return Ok();

  s.stopping = true;
  {
    std::lock_guard<std::mutex> lock(s.registry->mu);
    s.registry->stopping = true;
  }
  asio::post(s.acceptStrand, [&s] {
    ErrorCode ignored;
    s.acceptor.close(ignored);
    s.retryTimer.cancel();
  });
  for (auto& conn : s.registry->Snapshot()) conn->OnServerStopping();

  auto registry = s.registry;
  const auto callback = ctx.OnDone([registry] {
    std::lock_guard<std::mutex> lock(registry->mu);
    registry->changed.notify_all();
  });
  Status result = Ok();
  {
    std::unique_lock<std::mutex> lock(registry->mu);
    registry->changed.wait(lock, [&] { return registry->connections.empty() || ctx.done(); });
    if (!registry->connections.empty()) result = ctx.err();
  }
  ctx.RemoveCallback(callback);

  if (!result.ok()) {
    s.forced = true;
    for (auto& conn : registry->Snapshot()) conn->ForceClose();
    s.serverContext.Cancel();
    std::unique_lock<std::mutex> lock(registry->mu);
    registry->changed.wait(lock, [&] { return registry->connections.empty(); });
  }
  s.serverContext.Cancel();
  s.pool.WaitIdle();
  s.work.reset();
  s.io.stop();
  for (auto& t : s.threads) {
    if (t.joinable()) t.join();
  }
  s.threads.clear();
  // The close posted above may not have run before the I/O threads stopped.
  ErrorCode ignored;
  s.acceptor.close(ignored);
  s.stopped = true;
  return result;
}

}  // namespace corvane::net
