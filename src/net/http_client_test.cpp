/*
 * Tests the client's Send against a local HttpServer whose handler scripts an answer for each
 * path, and against raw and TLS peers for answers that server cannot give. The ClientTest fixture
 * starts the server on a free loopback port. Under a mutex it records each client address and the
 * last Request received, and tests read these back after Send returns to check what went over the
 * wire. Gzip builds the compressed bodies for both the handler and the expectations, so the
 * compressed bytes can be compared exactly.
 */
#include "net/http_client.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include "base/version.h"
#include "net/http_server.h"
#include "net/test_support.h"
#include "testing/tls_peer.h"

namespace corvane::net {
namespace {

using namespace std::chrono_literals;
using nettest::Latch;

// Compresses in one deflate call with Z_FINISH. windowBits 16 + MAX_WBITS selects the gzip wrapper
// rather than zlib's. The buffer is deflateBound plus a 32-byte margin so that one call can
// finish, and it is then cut to total_out.
std::string Gzip(std::string_view data) {
  z_stream zs{};
  deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, data.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Builds a request with only its URL set; the method and every other field keep HttpRequest's
// defaults.
HttpRequest At(std::string url) {
  HttpRequest req;
  req.url = std::move(url);
  return req;
}

// The scripted peer the client talks to.
class ClientTest : public ::testing::Test {
 protected:
  // Port 0 lets the system pick a free port, and Url reads the bound address back. The ASSERT
  // stops the test before any Send if the listener failed to start.
  void SetUp() override {
    auto started =
        HttpServer::Start("127.0.0.1", 0, {}, [this](const Request& req, Response& res) { Handle(req, res); });
    ASSERT_TRUE(started.ok()) << started.error().message();
    server_ = std::move(*started);
  }

  // The server goes first: its handlers use the members below.
  void TearDown() override { server_.reset(); }

  // address() brackets an IPv6 host, so the result is a valid authority for either family.
  std::string Url(const std::string& path) const { return "http://" + server_->address() + path; }

  // Runs on server threads while the test thread waits in Send, so the address set and the last
  // request are updated under mu_ before the path is answered. A path not listed gets 404.
  void Handle(const Request& req, Response& res) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      remotes_.insert(req.remoteAddress);
      lastRequest_ = req;
    }
    const std::string_view path = req.path();
    if (path == "/headers") {
      // X-A is added twice around X-B so a test can check that the client keeps duplicates and
      // their order rather than merging them.
      res.headers.Add("X-A", "1");
      res.headers.Add("X-B", "2");
      res.headers.Add("X-A", "3");
      for (const auto& f : req.headers) res.body += f.name + ": " + f.value + "\n";
    } else if (path == "/echo") {
      res.body = req.method + " " + req.body;
    } else if (path == "/compressed") {
      const std::string text = "compressible text " + std::string(1000, 'z');
      res.headers.Add("Content-Type", "text/plain");
      // Compresses only when the request asked for gzip, so a test can tell whether the client
      // added Accept-Encoding on its own.
      if (req.headers.Get("Accept-Encoding").find("gzip") != std::string::npos) {
        res.headers.Add("Content-Encoding", "gzip");
        res.body = Gzip(text);
      } else {
        res.body = text;
      }
    } else if (path == "/truncated-gzip") {
      const std::string packed = Gzip(std::string(5000, 'q'));
      res.headers.Add("Content-Encoding", "gzip");
      // Only the first half of a valid gzip stream is sent, so the decoder runs out of input
      // partway.
      res.body = packed.substr(0, packed.size() / 2);
    } else if (path == "/redirect") {
      res.status = 302;
      res.headers.Add("Location", "/echo");
      res.body = "moved";
    } else if (path == "/slow") {
      // Opening the latch tells the cancelling thread that the request has reached the handler.
      slowStarted_.Open();
      req.context.WaitFor(20s);  // until the client goes away
    } else if (path == "/large") {
      // 4 MiB, four times the cap in CallbacksCanStopTheTransfer, so stopping at the cap leaves
      // most of the body unread.
      res.body.assign(4 * 1024 * 1024, 'L');
    } else {
      res.status = 404;
    }
  }

  // Copies under the lock because a server thread may be writing lastRequest_ at the same moment.
  Request LastRequest() {
    std::lock_guard<std::mutex> lock(mu_);
    return lastRequest_;
  }

  std::unique_ptr<HttpServer> server_;
  std::mutex mu_;
  // Each new client connection appears as a new "ip:port" entry; the reuse test counts connections
  // this way.
  std::set<std::string> remotes_;
  Request lastRequest_;
  Latch slowStarted_;
};

TEST_F(ClientTest, SendsAndReceivesHeadersInOrder) {
  HttpRequest req;
  req.url = Url("/headers");
  req.headers.Add("X-Dup", "first");
  req.headers.Add("X-Other", "x");
  req.headers.Add("X-Dup", "second");
  req.headers.Add("X-Empty", "");
  // host sets the Host header independently of the authority in the URL.
  req.host = "api.example.test";
  const auto res = Send(Context::Background(), req);
  ASSERT_TRUE(res.ok()) << res.error.message();
  EXPECT_EQ(res.status, 200);

  std::vector<HeaderField> custom;
  for (const auto& f : res.headers) {
    if (f.name.rfind("X-", 0) == 0) custom.push_back(f);
  }
  // Duplicates stay separate and in their sent order. Filtering on the X- prefix leaves out the
  // headers the server adds itself.
  EXPECT_EQ(custom, (std::vector<HeaderField>{{"X-A", "1"}, {"X-B", "2"}, {"X-A", "3"}}));

  const Request seen = LastRequest();
  std::vector<HeaderField> sent;
  for (const auto& f : seen.headers) {
    if (f.name.rfind("X-", 0) == 0) sent.push_back(f);
  }
  EXPECT_EQ(sent,
            (std::vector<HeaderField>{{"X-Dup", "first"}, {"X-Other", "x"}, {"X-Dup", "second"}, {"X-Empty", ""}}));
  EXPECT_EQ(seen.headers.Get("Host"), "api.example.test");
  EXPECT_FALSE(seen.headers.Has("Accept"));  // only what the caller set, plus the essentials
  EXPECT_FALSE(seen.headers.Has("Expect"));
  // User-Agent must carry the library version from base/version.h.
  EXPECT_EQ(seen.headers.Get("User-Agent"), "Corvane/" + std::string(kVersion));
}

TEST_F(ClientTest, SendsBodies) {
  struct Case {
    std::string method;
    std::optional<std::string> body;
    std::string expected;
    std::string contentLength;
  };
  // Without a body, PUT still sends Content-Length 0 while DELETE sends none, which the test sees
  // as an empty value. The 300000-byte PATCH checks that a large body arrives whole. No case may
  // gain a Content-Type.
  const Case cases[] = {
      {"POST", "{\"a\":1}", "POST {\"a\":1}", "7"},
      {"PUT", std::nullopt, "PUT ", "0"},
      {"PATCH", std::string(300000, 'p'), "PATCH " + std::string(300000, 'p'), "300000"},
      {"DELETE", std::nullopt, "DELETE ", ""},
      {"GET", "odd but allowed", "GET odd but allowed", "15"},
  };
  for (const auto& c : cases) {
    HttpRequest req = At(Url("/echo"));
    req.method = c.method;
    req.body = c.body;
    const auto res = Send(Context::Background(), req);
    ASSERT_TRUE(res.ok()) << c.method << ": " << res.error.message();
    EXPECT_EQ(res.body, c.expected) << c.method;
    const Request seen = LastRequest();
    EXPECT_EQ(seen.headers.Get("Content-Length"), c.contentLength) << c.method;
    EXPECT_FALSE(seen.headers.Has("Content-Type")) << c.method;
  }
}

TEST_F(ClientTest, DecodesGzipOnlyWhenItAskedForIt) {
  const std::string text = "compressible text " + std::string(1000, 'z');
  struct Case {
    std::string acceptEncoding;  // empty: not set by the caller
    std::string expectedBody;
    bool decoded;
  };
  // With no caller Accept-Encoding, the client asks for gzip itself, decodes the body and drops
  // Content-Encoding and Content-Length, reporting contentLength -1. When the caller set the
  // header, the body is left as received, so "gzip" yields exactly the bytes Gzip(text) produced.
  const Case cases[] = {
      {"", text, true},
      {"gzip", Gzip(text), false},
      {"identity", text, false},
  };
  for (const auto& c : cases) {
    HttpRequest req = At(Url("/compressed"));
    if (!c.acceptEncoding.empty()) req.headers.Add("Accept-Encoding", c.acceptEncoding);
    const auto res = Send(Context::Background(), req);
    ASSERT_TRUE(res.ok()) << res.error.message();
    EXPECT_EQ(LastRequest().headers.Get("Accept-Encoding"), c.acceptEncoding.empty() ? "gzip" : c.acceptEncoding);
    EXPECT_EQ(res.body, c.expectedBody) << c.acceptEncoding;
    EXPECT_EQ(res.bodyBytes, static_cast<int64_t>(c.expectedBody.size()));
    EXPECT_EQ(res.gzipDecoded, c.decoded);
    if (c.decoded) {
      EXPECT_FALSE(res.headers.Has("Content-Encoding"));
      EXPECT_FALSE(res.headers.Has("Content-Length"));
      EXPECT_EQ(res.contentLength, -1);
    } else {
      EXPECT_EQ(res.contentLength, static_cast<int64_t>(c.expectedBody.size()));
    }
  }
}

TEST_F(ClientTest, ReportsABrokenGzipBody) {
  const auto res = Send(Context::Background(), At(Url("/truncated-gzip")));
  // The head had already arrived when decoding failed, so the status stays 200 while the error
  // reports the broken stream.
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.errorKind, FetchErrorKind::kOther);
  EXPECT_EQ(res.error.message(), "http request failed: unexpected EOF");
}

TEST_F(ClientTest, ReturnsRedirectsWithoutFollowing) {
  // The 302 itself is the result, with its Location and body; /echo is never requested.
  const auto res = Send(Context::Background(), At(Url("/redirect")));
  ASSERT_TRUE(res.ok()) << res.error.message();
  EXPECT_EQ(res.status, 302);
  EXPECT_EQ(res.headers.Get("Location"), "/echo");
  EXPECT_EQ(res.body, "moved");
}

TEST_F(ClientTest, CancellationAndDeadlinesEndTheTransfer) {
  // Cancelled by the caller while the server is still thinking.
  auto ctx = Context::WithCancel(Context::Background());
  // The canceller waits on the latch so that Cancel lands while the request is in flight. Status 0
  // then shows that no answer head was read.
  std::thread canceller([&] {
    slowStarted_.Wait();
    ctx.Cancel();
  });
  auto res = Send(ctx, At(Url("/slow")));
  canceller.join();
  EXPECT_EQ(res.errorKind, FetchErrorKind::kCancelled);
  EXPECT_EQ(res.error.message(), "context canceled");
  EXPECT_EQ(res.status, 0);

  // The request's own time limit, and a deadline inherited from the caller's context.
  HttpRequest limited = At(Url("/slow"));
  // The request's own timeout and a deadline on the caller's context both end as
  // kDeadlineExceeded.
  limited.timeout = 100ms;
  res = Send(Context::Background(), limited);
  EXPECT_EQ(res.errorKind, FetchErrorKind::kDeadlineExceeded);
  EXPECT_EQ(res.error.message(), "context deadline exceeded");
  res = Send(Context::WithTimeout(Context::Background(), 100ms), At(Url("/slow")));
  EXPECT_EQ(res.errorKind, FetchErrorKind::kDeadlineExceeded);

  // A context that has already ended sends nothing.
  auto ended = Context::WithCancel(Context::Background());
  ended.Cancel();
  EXPECT_EQ(Send(ended, At(Url("/echo"))).errorKind, FetchErrorKind::kCancelled);
}

TEST_F(ClientTest, CallbacksCanStopTheTransfer) {
  constexpr int64_t kCap = 1024 * 1024;
  FetchCallbacks capped;
  int64_t received = 0;
  // Returns false once more than kCap bytes have arrived, so the piece that crosses 1 MiB is the
  // last one counted. received therefore ends above the cap but below the full 4 MiB.
  capped.onBody = [&](std::string_view piece) {
    received += static_cast<int64_t>(piece.size());
    return received <= kCap;
  };
  auto res = Send(Context::Background(), At(Url("/large")), capped);
  EXPECT_EQ(res.errorKind, FetchErrorKind::kAbortedByCallback);
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.contentLength, 4 * 1024 * 1024);
  EXPECT_GT(received, kCap);
  EXPECT_LT(received, 4 * 1024 * 1024);
  // Pieces handed to onBody are not also kept in res.body.
  EXPECT_TRUE(res.body.empty());

  FetchCallbacks headOnly;
  int bodyCalls = 0;
  // onHead refuses a 200 head, so the transfer stops before any body piece and bodyCalls stays 0.
  headOnly.onHead = [](const HttpResponse& head) { return head.status != 200; };
  headOnly.onBody = [&](std::string_view) { return ++bodyCalls > 0; };
  res = Send(Context::Background(), At(Url("/large")), headOnly);
  EXPECT_EQ(res.errorKind, FetchErrorKind::kAbortedByCallback);
  EXPECT_EQ(bodyCalls, 0);

  // After a stopped transfer the thread's pool still works.
  EXPECT_TRUE(Send(Context::Background(), At(Url("/echo"))).ok());
}

TEST_F(ClientTest, ReusesConnectionsFromTheSameThread) {
  // Three sequential sends from this thread arrive from one client address, which means one pooled
  // connection. freshConnection forces a new connection and adds a second address.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Send(Context::Background(), At(Url("/echo"))).ok());
  {
    std::lock_guard<std::mutex> lock(mu_);
    EXPECT_EQ(remotes_.size(), 1u);
  }
  HttpRequest fresh = At(Url("/echo"));
  fresh.freshConnection = true;
  ASSERT_TRUE(Send(Context::Background(), fresh).ok());
  std::lock_guard<std::mutex> lock(mu_);
  EXPECT_EQ(remotes_.size(), 2u);
}

TEST_F(ClientTest, ReportsFailuresByKind) {
  // A port with nobody listening: take one from a server that is then shut down.
  uint16_t closedPort;
  {
    // The server lives only in this block, so its port is closed by the time Send connects.
    // ECONNREFUSED must appear both in sysErrno and in the wrapped cause's message.
    auto gone = HttpServer::Start("127.0.0.1", 0, {}, [](const Request&, Response&) {});
    ASSERT_TRUE(gone.ok());
    closedPort = (*gone)->port();
  }
  auto res = Send(Context::Background(), At("http://127.0.0.1:" + std::to_string(closedPort) + "/"));
  EXPECT_EQ(res.errorKind, FetchErrorKind::kOther);
  EXPECT_EQ(res.error.sysErrno(), ECONNREFUSED);
  ASSERT_NE(res.error.cause(), nullptr);
  EXPECT_EQ(res.error.message(), "http request failed: " + res.error.cause()->message());

  // TLS spoken to a plain HTTP server.
  res = Send(Context::Background(), At("https://" + server_->address() + "/echo"));
  EXPECT_EQ(res.errorKind, FetchErrorKind::kTls) << res.error.message();

  struct Case {
    std::string url;
    HeaderList headers;
    std::string message;
  };
  // A value containing CR LF and a name containing a space are refused before sending, and the
  // message names the header.
  const Case cases[] = {
      {Url("/echo"), {{"X-Bad", "a\r\nInjected: yes"}}, "invalid header field value for \"X-Bad\""},
      {Url("/echo"), {{"Bad Name", "v"}}, "invalid header field name \"Bad Name\""},
  };
  for (const auto& c : cases) {
    HttpRequest req = At(c.url);
    req.headers = c.headers;
    res = Send(Context::Background(), req);
    EXPECT_EQ(res.errorKind, FetchErrorKind::kOther);
    EXPECT_EQ(res.error.message(), c.message);
  }
  // A URL with the file scheme fails as kOther and produces no body.
  res = Send(Context::Background(), At("file:///etc/passwd"));
  EXPECT_EQ(res.errorKind, FetchErrorKind::kOther);
  EXPECT_TRUE(res.body.empty());
}

// A TLS peer with a certificate nobody vouches for; the handshake must be refused.
TEST(ClientFramingTest, RefusesAnAnswerWithConflictingLengths) {
  struct Case {
    std::string lengths;
    bool refused;
  };
  // Each raw peer sends a 10-byte body. Two different Content-Length values, in either order or in
  // one comma-separated list, must be refused. A repeated equal value is accepted and read as 10
  // bytes.
  const Case cases[] = {
      {"Content-Length: 5\r\nContent-Length: 10\r\n", true},
      {"Content-Length: 10\r\nContent-Length: 5\r\n", true},
      {"Content-Length: 5, 10\r\n", true},
      {"Content-Length: 10\r\nContent-Length: 10\r\n", false},
  };
  for (const auto& c : cases) {
    nettest::RawPeer peer("HTTP/1.1 200 OK\r\n" + c.lengths + "\r\n" + "0123456789");
    ASSERT_NE(peer.port(), 0);
    // Both delivery paths, res.body and onBody, are checked, so a refusal must come before any
    // byte reaches either.
    for (bool receiverGiven : {false, true}) {
      FetchCallbacks callbacks;
      std::string received;
      if (receiverGiven) {
        callbacks.onBody = [&](std::string_view piece) {
          received.append(piece);
          return true;
        };
      }
      const auto res = Send(Context::Background(), At(peer.url("/")), callbacks);
      if (c.refused) {
        EXPECT_EQ(res.errorKind, FetchErrorKind::kOther) << c.lengths;
        EXPECT_EQ(res.error.message(), "http request failed: the answer declares conflicting Content-Length values");
        EXPECT_EQ(res.body + received, "") << c.lengths;
      } else {
        ASSERT_TRUE(res.ok()) << c.lengths << res.error.message();
        EXPECT_EQ(res.body + received, "0123456789");
      }
    }
  }
}

TEST(ClientTlsTest, RefusesAnUntrustedCertificate) {
  corvane::testing::UntrustedTlsPeer peer;
  ASSERT_TRUE(peer.ready());
  bool completed = true;
  // AcceptOne runs on its own thread because the handshake needs both sides at once. The test
  // expects it to return false, and status 0 shows that no answer was read.
  std::thread answering([&] { completed = peer.AcceptOne(); });
  const auto res = Send(Context::Background(), At(peer.url()));
  answering.join();

  EXPECT_FALSE(completed);
  EXPECT_EQ(res.errorKind, FetchErrorKind::kTls);
  EXPECT_NE(res.error.message().find("certificate"), std::string::npos) << res.error.message();
  EXPECT_EQ(res.status, 0);
}

// Proxies come from the environment, except for the loopback interface.
TEST_F(ClientTest, UsesTheProxyFromTheEnvironment) {
  // Overwrite flag 1 replaces any existing http_proxy. With the test server acting as the proxy, a
  // request for a .invalid host still reaches Handle.
  ASSERT_EQ(setenv("http_proxy", ("http://" + server_->address()).c_str(), 1), 0);
  const auto viaProxy = Send(Context::Background(), At("http://api.example.invalid/echo"));
  const Request proxied = LastRequest();
  const auto direct = Send(Context::Background(), At(Url("/echo")));
  const Request local = LastRequest();
  // Unset before the assertions, so a failed ASSERT cannot leave the proxy set for later tests.
  unsetenv("http_proxy");

  ASSERT_TRUE(viaProxy.ok()) << viaProxy.error.message();
  // Through a proxy the target is the absolute URL, while the direct loopback request keeps a
  // path-only target.
  EXPECT_EQ(proxied.target, "http://api.example.invalid/echo");
  EXPECT_EQ(proxied.headers.Get("Host"), "api.example.invalid");
  ASSERT_TRUE(direct.ok());
  EXPECT_EQ(local.target, "/echo");
}

}  // namespace
}  // namespace corvane::net
