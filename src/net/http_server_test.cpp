/*
 * Exercises HttpServer on a loopback port that the system chooses, both through the program's
 * client Send and through RawConnection, which writes raw bytes and reads back the server's bytes.
 * Each test starts its own server, mostly with the shared Routes handler, and checks status lines,
 * bodies, "Connection: close" and whether the server hung up. Latches order the steps between a
 * blocked handler and the test thread, so the timing tests assert on events rather than sleeps.
 */
#include "net/http_server.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <thread>

#include "net/http_client.h"
#include "net/test_support.h"

namespace corvane::net {
namespace {

using namespace std::chrono_literals;
using nettest::Latch;
using nettest::RawConnection;

// Reports a failed start with EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be
// used in a function that returns a value; callers get nullptr instead and ASSERT on it
// themselves.
std::unique_ptr<HttpServer> StartServer(ServerOptions options, Handler handler) {
  auto started = HttpServer::Start("127.0.0.1", 0, std::move(options), std::move(handler));
  EXPECT_TRUE(started.ok()) << (started.ok() ? "" : started.error().message());
  return started.ok() ? std::move(*started) : nullptr;
}

// address() already yields "ip:port" (bracketed for IPv6), so prefixing the scheme gives a
// complete URL.
std::string Url(const HttpServer& server, const std::string& path) { return "http://" + server.address() + path; }

HttpRequest At(std::string url) {
  HttpRequest req;
  req.url = std::move(url);
  return req;
}

// A small scripted peer: a few routes that show what the server handed to the handler.
void Routes(const Request& req, Response& res) {
  // Each route exposes what the server parsed, so the cases can compare the handler's view against
  // what was sent.
  if (req.path() == "/hello") {
    res.headers.Add("Content-Type", "text/plain");
    res.body = "hello";
  } else if (req.path() == "/echo") {
    // The client sends "X-PROBE" while this looks up "x-probe"; the expected "x=probe" therefore
    // relies on header lookup ignoring case.
    res.body = req.method + " " + req.target + " q=" + std::string(req.query()) + " x=" + req.headers.Get("x-probe") +
               " body=" + req.body;
  } else if (req.path() == "/no-content") {
    // The body set here must not reach the client: the 204 case expects an empty body.
    res.status = 204;
    res.body = "dropped";
  } else {
    res.status = 404;
    res.body = "404 page not found\n";
  }
}

TEST(HttpServerTest, AnswersRoutes) {
  // The same cases run with the handler on the pool and then on the I/O threads, so both dispatch
  // modes must give identical answers.
  for (bool inlineHandler : {false, true}) {
    ServerOptions options;
    options.inlineHandler = inlineHandler;
    auto server = StartServer(options, Routes);
    ASSERT_TRUE(server);
    EXPECT_EQ(server->host(), "127.0.0.1");
    EXPECT_NE(server->port(), 0);

    struct Case {
      std::string method, path;
      std::optional<std::string> body;
      int status;
      std::string expected;
    };
    // The HEAD case expects no body but still a Content-Length of 5, the length of "hello" that
    // GET would have sent.
    const Case cases[] = {
        {"GET", "/hello", std::nullopt, 200, "hello"},
        {"POST", "/echo?a=1&b=2", "payload", 200, "POST /echo?a=1&b=2 q=a=1&b=2 x=probe body=payload"},
        {"DELETE", "/echo", std::nullopt, 200, "DELETE /echo q= x=probe body="},
        {"HEAD", "/hello", std::nullopt, 200, ""},
        {"GET", "/no-content", std::nullopt, 204, ""},
        {"GET", "/missing", std::nullopt, 404, "404 page not found\n"},
    };
    for (const auto& c : cases) {
      HttpRequest req;
      req.method = c.method;
      req.url = Url(*server, c.path);
      req.headers.Add("X-PROBE", "probe");
      req.body = c.body;
      const auto res = Send(Context::Background(), req);
      ASSERT_TRUE(res.ok()) << c.method << " " << c.path << ": " << res.error.message();
      EXPECT_EQ(res.status, c.status) << c.method << " " << c.path;
      EXPECT_EQ(res.body, c.expected) << c.method << " " << c.path;
      // Every answer, including 204 and 404, must carry a Date header.
      EXPECT_FALSE(res.headers.Get("Date").empty());
      if (c.method == "HEAD") {
        EXPECT_EQ(res.headers.Get("Content-Length"), "5");
      }
    }
  }
}

TEST(HttpServerTest, ReportsTheClientAddressAndListenErrors) {
  std::string remote;
  // The handler only records the peer; Send returns after the answer, and the check then requires
  // the text to start with the client's loopback IP and a colon.
  auto server = StartServer({}, [&](const Request& req, Response&) { remote = req.remoteAddress; });
  ASSERT_TRUE(server);
  ASSERT_TRUE(Send(Context::Background(), At(Url(*server, "/"))).ok());
  EXPECT_EQ(remote.rfind("127.0.0.1:", 0), 0u) << remote;

  // Binding the port the first server holds must fail with the system's bind error, in the format
  // the header documents.
  auto taken = HttpServer::Start("127.0.0.1", server->port(), {}, Routes);
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error().message(),
            "listen tcp 127.0.0.1:" + std::to_string(server->port()) + ": bind: address already in use");
  // "localhost" is a name, not an IP literal, so Start refuses it before trying to bind.
  auto bad = HttpServer::Start("localhost", 0, {}, Routes);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "listen tcp localhost:0: invalid IP address");
}

TEST(HttpServerTest, RefusesOversizedHeadersAndBodies) {
  ServerOptions plain;
  // Small limits make each case below cross exactly one of them.
  plain.maxHeaderBytes = 1024;
  plain.maxBodyBytes = 16;
  ServerOptions custom = plain;
  custom.onBodyTooLarge = [](const Request& req, Response& res) {
    res.status = 400;
    res.body = "Invalid request " + req.method + " " + req.target;
  };
  auto plainServer = StartServer(plain, Routes);
  auto customServer = StartServer(custom, Routes);
  ASSERT_TRUE(plainServer && customServer);

  // The 2000-byte header line alone exceeds 1024, so the answer is 431; declaredBig announces 17
  // body bytes, one over 16, and is refused on the declared length.
  const std::string bigHeader = "GET /hello HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(2000, 'a') + "\r\n\r\n";
  const std::string declaredBig = "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 17\r\n\r\n" + std::string(17, 'b');
  // The chunks are 0x10 = 16 bytes and then 1, so only their running total of 17 crosses the
  // 16-byte limit; this case needs the limit enforced while chunks are read.
  const std::string chunkedBig = "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n" +
                                 std::string(16, 'c') + "\r\n1\r\nc\r\n0\r\n\r\n";
  // Exactly 16 bytes is accepted, so a body equal to maxBodyBytes is allowed and the connection
  // stays open.
  const std::string atLimit = "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 16\r\n\r\n" + std::string(16, 'd');
  // Bytes that do not form a request line; the server answers 400 and closes.
  const std::string garbage = "\x16\x03\x01 not http at all\r\n\r\n";
  struct Case {
    HttpServer* server;
    std::string request;
    std::string statusLine;
    std::string bodyPart;
    bool closes;
  };
  const Case cases[] = {
      {plainServer.get(), bigHeader, "HTTP/1.1 431 Request Header Fields Too Large", "431", true},
      {plainServer.get(), declaredBig, "HTTP/1.1 413 Payload Too Large", "413", true},
      {plainServer.get(), chunkedBig, "HTTP/1.1 413 Payload Too Large", "413", true},
      {customServer.get(), declaredBig, "HTTP/1.1 400 Bad Request", "Invalid request POST /echo", true},
      {plainServer.get(), atLimit, "HTTP/1.1 200 OK", "body=" + std::string(16, 'd'), false},
      {plainServer.get(), garbage, "HTTP/1.1 400 Bad Request", "400 Bad Request", true},
  };
  for (const auto& c : cases) {
    // A fresh connection per case, because most cases end with the server closing it.
    RawConnection conn(c.server->port());
    ASSERT_TRUE(conn.connected());
    ASSERT_TRUE(conn.Send(c.request));
    const std::string answer = conn.ReadResponse();
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), c.statusLine) << c.request.substr(0, 40);
    EXPECT_NE(answer.find(c.bodyPart), std::string::npos) << answer;
    // Only the refusals may announce close, and for them the server must actually drop the
    // connection.
    EXPECT_EQ(answer.find("Connection: close") != std::string::npos, c.closes) << answer;
    if (c.closes) {
      EXPECT_TRUE(conn.ServerClosed());
    }
  }
}

TEST(HttpServerTest, EndsTheConnectionOfAnAmbiguouslyFramedRequest) {
  std::atomic<int> handled{0};
  auto server = StartServer({}, [&](const Request& req, Response& res) {
    ++handled;
    Routes(req, res);
  });
  ASSERT_TRUE(server);
  // Each body is a request of its own, to be answered only if the framing were ignored.
  const std::string hidden = "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n";
  struct Case {
    std::string head;
    std::string statusLine;
  };
  // Lone gzip leaves the body without a defined end, repeated chunked and Transfer-Encoding beside
  // Content-Length are contradictory, and the last head lacks Host; all give 400. "gzip, chunked"
  // is framed by chunked but uses an unknown coding, so it gets 501.
  const Case cases[] = {
      {"POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n", "HTTP/1.1 400 Bad Request"},
      {"POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, chunked\r\n", "HTTP/1.1 400 Bad Request"},
      {"POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\nContent-Length: 0\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n", "HTTP/1.1 501 Not Implemented"},
      {"POST /echo HTTP/1.1\r\nContent-Length: 0\r\n", "HTTP/1.1 400 Bad Request"},
  };
  for (const auto& c : cases) {
    RawConnection conn(server->port());
    ASSERT_TRUE(conn.Send(c.head + "\r\n" + hidden));
    // Reading to the close collects everything the server sent, so a second answer to the hidden
    // request would be caught.
    const std::string answer = conn.ReadUntilClosed();
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), c.statusLine) << c.head;
    EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
    // Searching from offset 1 skips the first status line; any further "HTTP/1.1" would mean a
    // second answer.
    EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << "a second answer: " << answer;
  }
  // None of these requests, nor the hidden one behind them, may reach the handler.
  EXPECT_EQ(handled, 0);
}

// Network sockets without close-on-exec. curl 7.88 makes the wake-up socket pair of its
// multi handle (local sockets) without the flag and gives no way to reach it; children never
// see it all the same, as they are started with their own descriptors only.
std::set<int> SocketsKeptOnExec() {
  std::set<int> kept;
  // Lists this process's own descriptors, including the one opendir holds, which getsockopt
  // rejects as not a socket.
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return kept;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    int domain = 0;
    socklen_t len = sizeof domain;
    // SO_DOMAIN fails on descriptors that are not sockets, so files and pipes drop out here along
    // with local sockets.
    if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) != 0 || domain == AF_UNIX) continue;
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) kept.insert(fd);
  }
  closedir(dir);
  return kept;
}

// A program started meanwhile (a script worker) must not inherit the listening socket or a
// connection: it would keep the port taken and could accept on it.
TEST(HttpServerTest, SocketsOfServerAndClientAreClosedOnExec) {
  // Only sockets added after this snapshot count, so descriptors left over from earlier tests or
  // from the test runner do not fail this one.
  const std::set<int> before = SocketsKeptOnExec();
  auto server = StartServer({}, Routes);
  ASSERT_TRUE(server);
  RawConnection raw(server->port());
  ASSERT_TRUE(raw.Send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_NE(raw.ReadResponse().find("hello"), std::string::npos);             // accepted and answered, still open
  ASSERT_TRUE(Send(Context::Background(), At(Url(*server, "/hello"))).ok());  // pooled, still open

  // The difference of the two snapshots is what the server and the client opened.
  std::set<int> added;
  for (int fd : SocketsKeptOnExec()) {
    if (!before.count(fd)) added.insert(fd);
  }
  EXPECT_TRUE(added.empty()) << "kept on exec: " << ::testing::PrintToString(added);
}

TEST(HttpServerTest, KeepsConnectionsAliveUnlessAskedToClose) {
  auto server = StartServer({}, Routes);
  ASSERT_TRUE(server);
  struct Case {
    std::string request;
    bool staysOpen;
  };
  // HTTP/1.1 keeps the connection by default and closes on "Connection: close"; HTTP/1.0 closes by
  // default and keeps it only when asked with keep-alive.
  const Case cases[] = {
      {"GET /hello HTTP/1.1\r\nHost: x\r\n\r\n", true},
      {"GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", false},
      {"GET /hello HTTP/1.0\r\n\r\n", false},
      {"GET /hello HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true},
  };
  for (const auto& c : cases) {
    RawConnection conn(server->port());
    ASSERT_TRUE(conn.Send(c.request));
    EXPECT_NE(conn.ReadResponse().find("\r\n\r\nhello"), std::string::npos) << c.request;
    if (c.staysOpen) {
      // The same connection carries a second request, even one pipelined behind a third.
      ASSERT_TRUE(conn.Send(c.request + c.request));
      // The two pipelined requests are answered in order on the same connection.
      EXPECT_NE(conn.ReadResponse().find("hello"), std::string::npos) << c.request;
      EXPECT_NE(conn.ReadResponse().find("hello"), std::string::npos) << c.request;
    } else {
      EXPECT_TRUE(conn.ServerClosed()) << c.request;
    }
  }
}

TEST(HttpServerTest, InvitesTheBodyOfAnExpectContinueRequest) {
  auto server = StartServer({}, Routes);
  ASSERT_TRUE(server);
  RawConnection conn(server->port());
  // Only the head is sent; the server must answer with the interim 100 Continue before the body
  // arrives, and with no X-Probe the echo shows "x=".
  ASSERT_TRUE(conn.Send("POST /echo HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n"));
  EXPECT_EQ(conn.ReadResponse(), "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(conn.Send("data"));
  EXPECT_NE(conn.ReadResponse().find("\r\n\r\nPOST /echo q= x= body=data"), std::string::npos);
}

TEST(HttpServerTest, AScreenRefusesByTheHeadBeforeAnyBodyIsRead) {
  ServerOptions options;
  options.maxBodyBytes = 16;
  // Only a head whose Authorization is exactly "yes" passes; every other head is answered 401
  // here.
  options.screen = [](const Request& head, Response& res) {
    if (head.headers.Get("Authorization") == "yes") return false;
    res.status = 401;
    res.body = "no";
    return true;
  };
  auto server = StartServer(options, Routes);
  ASSERT_TRUE(server);

  // Refused: no invitation to send the body, not even one over the limit, and the
  // connection ends after the answer.
  for (const char* length : {"4", "100000000"}) {
    RawConnection refused(server->port());
    ASSERT_TRUE(refused.Send(std::string("POST /echo HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                                         "Content-Length: ") +
                             length + "\r\n\r\n"));
    std::string answer = refused.ReadUntilClosed();
    EXPECT_EQ(answer.rfind("HTTP/1.1 401", 0), 0u) << answer;
    EXPECT_EQ(answer.find("100 Continue"), std::string::npos) << answer;
    EXPECT_NE(answer.find("\r\n\r\nno"), std::string::npos) << answer;
  }

  // Passed: read and handled as usual.
  RawConnection passed(server->port());
  ASSERT_TRUE(passed.Send("POST /echo HTTP/1.1\r\nHost: x\r\nAuthorization: yes\r\nContent-Length: 4\r\n\r\ndata"));
  EXPECT_NE(passed.ReadResponse().find("body=data"), std::string::npos);
}

TEST(HttpServerTest, TimeLimitsCloseSlowAndIdleConnections) {
  ServerOptions options;
  // Three limits: 100ms to finish a header, 200ms from the first byte to finish the body, and
  // 100ms idle between requests.
  options.headerTimeout = 100ms;
  options.readTimeout = 200ms;
  options.idleTimeout = 100ms;
  auto server = StartServer(options, Routes);
  ASSERT_TRUE(server);

  RawConnection partialHeader(server->port());
  ASSERT_TRUE(partialHeader.Send("GET /hello HTTP/1.1\r\nHost: x\r\n"));
  // An empty read means the server closed without sending anything, not even an error answer.
  EXPECT_EQ(partialHeader.ReadUntilClosed(), "");

  RawConnection partialBody(server->port());
  // The header is complete but only 3 of the 10 announced body bytes arrive, so the 200ms read
  // limit ends the connection.
  ASSERT_TRUE(partialBody.Send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc"));
  EXPECT_EQ(partialBody.ReadUntilClosed(), "");

  RawConnection idle(server->port());
  ASSERT_TRUE(idle.Send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_NE(idle.ReadResponse().find("hello"), std::string::npos);
  // After one full answer the connection sits idle and is closed once the idle limit passes.
  EXPECT_TRUE(idle.ServerClosed());
}

TEST(HttpServerTest, RequestContextEndsWhenTheClientLeaves) {
  Latch started, sawCancel;
  auto server = StartServer({}, [&](const Request& req, Response&) {
    // Opening started first lets the test close the connection only after the handler is waiting
    // on its context.
    started.Open();
    if (req.context.WaitFor(20s)) sawCancel.Open();
  });
  ASSERT_TRUE(server);
  RawConnection conn(server->port());
  ASSERT_TRUE(conn.Send("GET /wait HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(started.Wait());
  conn.Close();
  EXPECT_TRUE(sawCancel.Wait());
}

TEST(HttpServerTest, StreamsAnAnswerPieceByPiece) {
  Latch firstReceived;
  auto server = StartServer({}, [&](const Request&, Response& res) {
    res.headers.Add("Content-Type", "text/event-stream");
    // The second Write waits until the client has received the first event, so two separate pieces
    // prove the first was sent before the second was written.
    res.stream = [&](BodyWriter& out) {
      out.Write("data: one\n\n");
      firstReceived.Wait();  // the client has the first event before the second is written
      out.Write("data: two\n\n");
    };
  });
  ASSERT_TRUE(server);
  std::vector<std::string> pieces;
  FetchCallbacks callbacks;
  callbacks.onBody = [&](std::string_view piece) {
    pieces.emplace_back(piece);
    firstReceived.Open();
    return true;
  };
  const auto res = Send(Context::Background(), At(Url(*server, "/events")), callbacks);
  ASSERT_TRUE(res.ok()) << res.error.message();
  // A streamed answer has no length known in advance, so it goes out with chunked framing.
  EXPECT_EQ(res.headers.Get("Transfer-Encoding"), "chunked");
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0], "data: one\n\n");
  EXPECT_EQ(pieces[1], "data: two\n\n");
}

TEST(HttpServerTest, GracefulShutdownLetsRequestsInFlightFinish) {
  Latch started, release;
  auto server = StartServer({}, [&](const Request&, Response& res) {
    started.Open();
    release.Wait();
    res.body = "finished";
  });
  ASSERT_TRUE(server);
  const uint16_t port = server->port();
  HttpResponse inFlight;
  std::thread client([&] { inFlight = Send(Context::Background(), At(Url(*server, "/slow"))); });
  ASSERT_TRUE(started.Wait());

  // Starts as an error so the final check fails if Shutdown never assigned it.
  Status stopped = Error("not yet");
  // The 20s deadline is long enough that the request finishes on its own rather than being ended
  // by the context.
  std::thread stopper([&] { stopped = server->Shutdown(Context::WithTimeout(Context::Background(), 20s)); });
  // Once new connections are refused the shutdown is under way; only then may the request end.
  while (RawConnection(port).connected()) std::this_thread::yield();
  release.Open();
  stopper.join();
  client.join();
  EXPECT_TRUE(stopped.ok());
  ASSERT_TRUE(inFlight.ok()) << inFlight.error.message();
  EXPECT_EQ(inFlight.body, "finished");
  // An answer finished during shutdown tells the client the connection will not be reused.
  EXPECT_EQ(inFlight.headers.Get("Connection"), "close");
}

TEST(HttpServerTest, ShutdownEndsRequestsWhenItsContextEnds) {
  Latch started;
  std::atomic<bool> handlerSawEnd{false};
  auto server = StartServer({}, [&](const Request& req, Response&) {
    started.Open();
    // The handler waits up to 20s for its request's context to end and records whether it did.
    handlerSawEnd = req.context.WaitFor(20s);
  });
  ASSERT_TRUE(server);
  RawConnection conn(server->port());
  ASSERT_TRUE(conn.Send("GET /stuck HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(started.Wait());

  // The 50ms deadline passes while the handler is still blocked, so Shutdown closes the
  // connection, ends the request context, waits for the handler to return and reports the
  // deadline.
  const Status stopped = server->Shutdown(Context::WithTimeout(Context::Background(), 50ms));
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().message(), "context deadline exceeded");
  // Reading this flag after Shutdown is valid only because Shutdown waits for running handlers to
  // return.
  EXPECT_TRUE(handlerSawEnd);  // Shutdown returned only after the handler did
  // The blocked request gets no answer; its connection is simply closed.
  EXPECT_EQ(conn.ReadUntilClosed(), "");
  // A later Shutdown returns at once and succeeds even with the background context.
  EXPECT_TRUE(server->Shutdown(Context::Background()).ok());
}

}  // namespace
}  // namespace corvane::net
