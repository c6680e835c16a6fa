// The WebSocket handler on Boost.Beast. One I/O thread owns the connection and runs every
// operation on it; the reader (the calling thread), the sender and the watcher only start
// operations there and wait for them, so reads, writes and closing never race. The watcher
// closes the socket as soon as the stream's context ends (time limit, cancellation, stop),
// which ends a blocked read or write at once.
#include <openssl/ssl.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "base/encoding.h"
#include "base/headers.h"
#include "base/utf8.h"
#include "httprunner/execute.h"
#include "protocols/handlers.h"

namespace corvane::protocols {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using beast::error_code;

constexpr size_t kMaxMessageBytes = 1048576;
constexpr size_t kMaxRefusalBody = 4194304;
constexpr auto kHandshakeLimit = std::chrono::seconds(10);
constexpr auto kWriteLimit = std::chrono::seconds(5);
constexpr std::string_view kReservedHeader = "WebSocket 연결용 자동 헤더는 직접 지정하지 마세요";
constexpr std::string_view kMessageTooLarge = "보낼 메시지는 최대 1MB입니다";
constexpr std::string_view kClosed = "연결이 종료됐습니다";

bool HasReservedHeader(const HeaderMap& headers) {
  static constexpr std::string_view kReserved[] = {"connection", "upgrade", "sec-websocket-key",
                                                   "sec-websocket-version", "sec-websocket-extensions"};
  for (const auto& [name, values] : headers) {
    const std::string lower = ToLowerASCII(name);
    for (std::string_view reserved : kReserved) {
      if (lower == reserved) return true;
    }
  }
  return false;
}

Error ClientError(const error_code& ec) { return Error("websocket: " + ec.message()); }

// Runs an asynchronous operation on the I/O thread and waits for it. `start` receives the
// completion handler and must start exactly one operation with it.
template <class Start>
std::pair<error_code, size_t> Await(asio::io_context& io, Start start) {
  std::promise<std::pair<error_code, size_t>> done;
  asio::post(io, [&] { start([&done](error_code ec, size_t bytes = 0) { done.set_value({ec, bytes}); }); });
  return done.get_future().get();
}

// Closes the connection from any thread, for as long as the connection exists: the context's
// callback may fire while the handler is already tearing the connection down.
struct Closer {
  std::mutex mu;
  std::function<void()> close;  // posts the close to the I/O thread; empty once gone

  void Close() {
    std::lock_guard lock(mu);
    if (close) close();
  }
  void Forget() {
    std::lock_guard lock(mu);
    close = nullptr;
  }
};

// One connection of the stream type WS (plain or TLS).
template <class WS>
class Connection {
 public:
  Connection(asio::io_context& io, WS& ws, const Prepared& request, EventSink& sink)
      : io_(io), ws_(ws), request_(request), sink_(sink) {}

  Status Run(const Context& ctx, Outgoing* outgoing, std::function<error_code()> open);

 private:
  // The TCP socket under every layer.
  tcp::socket& socket() { return beast::get_lowest_layer(ws_).socket(); }
  void closeSocket() {
    error_code ignored;
    socket().shutdown(tcp::socket::shutdown_both, ignored);
    socket().close(ignored);
  }
  void recordHandshake(const websocket::response_type& response, bool refused);
  // The send rule: an error, or Ok with `stopped` set when a limit says to stop without one.
  Status send(const std::string& text, bool& stopped);

  asio::io_context& io_;
  WS& ws_;
  const Prepared& request_;
  EventSink& sink_;
};

template <class WS>
void Connection<WS>::recordHandshake(const websocket::response_type& response, bool refused) {
  const int status = response.result_int();
  if (status == 0) return;
  sink_.SetStatus(status, std::to_string(status) + " " + std::string(httprunner::StatusText(status)));
  HeaderMap headers;
  for (const auto& field : response) {
    headers[CanonicalHeaderKey(std::string(field.name_string()))].emplace_back(field.value());
  }
  sink_.SetHeaders(headers, false);
  if (refused && !response.body().empty()) {
    sink_.SetBody(std::string_view(response.body()).substr(0, kMaxRefusalBody));
  }
}

template <class WS>
Status Connection<WS>::send(const std::string& text, bool& stopped) {
  if (text.size() > kMaxMessageBytes) return Error(std::string(kMessageTooLarge));
  if (!sink_.CanSend(text.size())) {
    stopped = true;
    return Ok();
  }
  asio::steady_timer timer(io_);
  auto [ec, bytes] = Await(io_, [&](auto handler) {
    // A write that does not finish within its limit closes the connection, which fails it.
    timer.expires_after(kWriteLimit);
    timer.async_wait([this](error_code waited) {
      if (!waited) closeSocket();
    });
    ws_.text(true);
    ws_.async_write(asio::buffer(text), [&timer, handler](error_code written, size_t n) mutable {
      timer.cancel();
      handler(written, n);
    });
  });
  if (ec) return ClientError(ec);
  if (!sink_.Emit(NewEvent("message", "sent", "text", text))) stopped = true;
  return Ok();
}

template <class WS>
Status Connection<WS>::Run(const Context& ctx, Outgoing* outgoing, std::function<error_code()> open) {
  // Connect and shake hands, bounded by the handshake limit and by the context.
  websocket::response_type response;
  const Context opening = Context::WithTimeout(ctx, kHandshakeLimit);
  auto closer = std::make_shared<Closer>();
  closer->close = [this] { asio::post(io_, [this] { closeSocket(); }); };
  const Context::CallbackId openingWatch = opening.OnDone([closer] { closer->Close(); });
  error_code ec = open();
  if (!ec) {
    std::tie(ec, std::ignore) = Await(io_, [&](auto handler) {
      ws_.set_option(websocket::stream_base::decorator([this](websocket::request_type& req) {
        for (const auto& [name, values] : request_.headers) {
          for (const std::string& value : values) req.insert(name, value);
        }
      }));
      std::string target = request_.url.EscapedPath();
      if (target.empty()) target = "/";
      if (!request_.url.rawQuery.empty()) target += "?" + request_.url.rawQuery;
      ws_.async_handshake(response, request_.url.host, target, handler);
    });
  }
  opening.RemoveCallback(openingWatch);
  recordHandshake(response, ec.operator bool());
  if (ec) {
    closer->Forget();
    Await(io_, [&](auto handler) {
      closeSocket();
      handler(error_code());
    });
    // A time-out of the handshake itself reads better as what it is than as "operation aborted".
    if (opening.cause() == DoneCause::kDeadlineExceeded && !ctx.done()) {
      return Error("websocket: 연결 시간이 초과됐습니다");
    }
    return ClientError(ec);
  }

  const Context stop = Context::WithCancel(ctx);
  const Context::CallbackId watch = stop.OnDone([closer] { closer->Close(); });
  ws_.read_message_max(kMaxMessageBytes);

  std::string subprotocol(response[http::field::sec_websocket_protocol]);
  sink_.Emit(NewEvent("open", {}, subprotocol));

  std::mutex senderMu;
  std::optional<Error> senderError;
  Status outcome;
  bool stopped = false;
  if (!request_.body.empty()) outcome = send(request_.body, stopped);
  if (!outcome.ok() || stopped) stop.Cancel();

  std::thread sender;
  if (outcome.ok() && !stopped && outgoing != nullptr) {
    sender = std::thread([&] {
      for (;;) {
        std::optional<std::string> text = outgoing->Receive(stop);
        if (!text || stop.done()) return;
        bool senderStopped = false;
        Status sent = send(*text, senderStopped);
        if (!sent.ok()) {
          std::lock_guard lock(senderMu);
          senderError = sent.error();
        }
        if (!sent.ok() || senderStopped) {
          stop.Cancel();
          return;
        }
      }
    });
  }

  while (outcome.ok() && !stopped) {
    beast::flat_buffer buffer;
    std::tie(ec, std::ignore) = Await(io_, [&](auto handler) { ws_.async_read(buffer, handler); });
    if (ec) {
      std::lock_guard lock(senderMu);
      if (senderError) {
        outcome = *senderError;
      } else if (!stop.done() && !sink_.IsLimited()) {
        const auto code = ws_.reason().code;
        if (ec == websocket::error::closed &&
            (code == websocket::close_code::normal || code == websocket::close_code::going_away)) {
          sink_.SetComplete();
          sink_.Emit(NewEvent("close", {}, {}, std::string(kClosed)));
        } else {
          outcome = ClientError(ec);
        }
      }
      break;
    }
    const std::string bytes = beast::buffers_to_string(buffer.data());
    Event event = NewEvent("message", "received");
    if (ws_.got_text()) {
      event.type = "text";
      event.data = bytes;
    } else {
      event.type = "binary";
      event.data = Base64Encode(sink_.privacy().Text(bytes));
      event.encoding = "base64";
    }
    if (!sink_.Emit(std::move(event))) break;
  }

  stop.Cancel();
  stop.RemoveCallback(watch);
  closer->Forget();
  Await(io_, [&](auto handler) {
    closeSocket();
    handler(error_code());
  });
  if (sender.joinable()) sender.join();
  {
    std::lock_guard lock(senderMu);
    if (outcome.ok() && senderError) outcome = *senderError;
  }
  return outcome;
}

// Resolves and connects the TCP socket under the stream; the caller's deadline closes it.
error_code ConnectTCP(asio::io_context& io, tcp::socket& socket, const corvane::URL& url, bool tls) {
  std::string port = url.Port();
  if (port.empty()) port = tls ? "443" : "80";
  tcp::resolver resolver(io);
  tcp::resolver::results_type endpoints;
  auto [ec, ignored] = Await(io, [&](auto handler) {
    resolver.async_resolve(url.Hostname(), port, [&endpoints, handler](error_code resolved, auto results) mutable {
      endpoints = std::move(results);
      handler(resolved);
    });
  });
  if (ec) return ec;
  std::tie(ec, ignored) = Await(io, [&](auto handler) {
    asio::async_connect(socket, endpoints,
                        [handler](error_code connected, const tcp::endpoint&) mutable { handler(connected); });
  });
  return ec;
}

// Runs the I/O context on a thread of its own for as long as it lives; declared after the
// connection's objects so that it stops before they go.
class IoThread {
 public:
  explicit IoThread(asio::io_context& io) : io_(io), work_(asio::make_work_guard(io)), thread_([&io] { io.run(); }) {}
  ~IoThread() {
    work_.reset();
    io_.stop();
    thread_.join();
  }

 private:
  asio::io_context& io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread thread_;
};

}  // namespace

Status RunWebSocket(const Context& ctx, const Prepared& request, Outgoing* outgoing, EventSink& sink) {
  if (HasReservedHeader(request.headers)) return Error(std::string(kReservedHeader));

  asio::io_context io;
  if (request.url.scheme == "wss") {
    asio::ssl::context tls(asio::ssl::context::tls_client);
    SSL_CTX_set_min_proto_version(tls.native_handle(), TLS1_2_VERSION);
    tls.set_default_verify_paths();
    tls.set_verify_mode(asio::ssl::verify_peer);
    websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws(io, tls);
    IoThread running(io);
    Connection connection(io, ws, request, sink);
    return connection.Run(ctx, outgoing, [&]() -> error_code {
      const std::string host = request.url.Hostname();
      auto& stream = ws.next_layer();
      // The name sent for the certificate and the name the certificate is checked against.
      if (!SSL_set_tlsext_host_name(stream.native_handle(), host.c_str())) {
        return error_code(static_cast<int>(::ERR_get_error()), asio::error::get_ssl_category());
      }
      stream.set_verify_callback(asio::ssl::host_name_verification(host));
      error_code ec = ConnectTCP(io, beast::get_lowest_layer(ws).socket(), request.url, true);
      if (ec) return ec;
      std::tie(ec, std::ignore) =
          Await(io, [&](auto handler) { stream.async_handshake(asio::ssl::stream_base::client, handler); });
      return ec;
    });
  }
  websocket::stream<beast::tcp_stream> ws(io);
  IoThread running(io);
  Connection connection(io, ws, request, sink);
  return connection.Run(ctx, outgoing,
                        [&] { return ConnectTCP(io, beast::get_lowest_layer(ws).socket(), request.url, false); });
}

}  // namespace corvane::protocols
