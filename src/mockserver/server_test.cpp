/*
 * Drives the mock server over real loopback HTTP. Each test starts a Server on a system-chosen
 * port from a small document, then sends requests with the HTTP client or raw bytes through a test
 * connection. The cases check the status, body and headers of every kind of answer. They then
 * check that the counters in Stats add up to what was sent, including under concurrent clients.
 * Start's errors, the port-in-use error and Close's behaviour are checked by their message text.
 */
#include "mockserver/server.h"

#include <gtest/gtest.h>

#include <thread>

#include "model/model.h"
#include "net/http_client.h"
#include "net/http_server.h"
#include "net/test_support.h"

namespace corvane::mockserver {
namespace {

// A saved request built from the model's default request, with the id also used as its name;
// examples default to none.
Json Request(const std::string& id, const std::string& method, const std::string& url, Json examples = Json::array()) {
  Json r = model::Request();
  r["id"] = id;
  r["name"] = id;
  r["method"] = method;
  r["url"] = url;
  r["examples"] = std::move(examples);
  return r;
}

Json Document(std::vector<Json> requests) {
  Json doc = model::New("모의 서버");
  doc["requests"] = Json(std::move(requests));
  // baseUrl holds a full host, yet "{{baseUrl}}/users/{{id}}" still serves "/users/42", so routes
  // are matched on the path alone.
  doc["globals"] = Json::array({{{"key", "baseUrl"}, {"value", "https://api.example.com"}}});
  return doc;
}

// Four routes: a templated path answering 201 with JSON, a literal /users/me, a HEAD-only /ping
// and a POST /upload.
Json Sample() {
  return Document({
      Request("byId", "GET", "{{baseUrl}}/users/{{id}}",
              Json::parse(R"([{"status":"201","body":"{\"id\":42}","contentType":"application/json"}])")),
      Request("literal", "GET", "/users/me", Json::parse(R"([{"status":"200","body":"me"}])")),
      Request("ping", "HEAD", "/ping", Json::parse(R"([{"status":"204"}])")),
      Request("upload", "POST", "/upload", Json::parse(R"([{"status":"202","body":"stored"}])")),
  });
}

// Port 0 lets the system choose. On failure the test is marked failed and nullptr returned, which
// the callers' ASSERT_TRUE stops on.
std::unique_ptr<Server> StartServer(const Json& doc) {
  auto started = Server::Start(doc, 0);
  EXPECT_TRUE(started.ok()) << (started.ok() ? "" : started.error().message());
  return started.ok() ? std::move(*started) : nullptr;
}

net::HttpResponse Fetch(const Server& server, const std::string& method, const std::string& path,
                        net::HeaderList headers = {}, std::optional<std::string> body = std::nullopt) {
  net::HttpRequest req;
  req.method = method;
  req.url = server.URL() + path;
  req.headers = std::move(headers);
  req.body = std::move(body);
  req.timeout = std::chrono::seconds(20);
  return net::Send(Context::Background(), req);
}

TEST(MockServer, AnswersFromExamplesWithEveryHeader) {
  auto server = StartServer(Sample());
  ASSERT_TRUE(server);
  // rfind at position 0 checks the prefix.
  EXPECT_EQ(server->URL().rfind("http://127.0.0.1:", 0), 0u);
  const std::string preflight = "Access-Control-Request-Method";
  // Rows cover a literal path, the same path percent-encoded with a query, a templated path, and
  // 405s for POST and HEAD against a GET route. They also cover HEAD-only /ping, preflight and
  // plain OPTIONS (both 204, even on /nowhere), 404s including two segments where the template has
  // one, and bodies at and over 1048576 bytes. Examples without contentType come back as
  // "text/plain; charset=utf-8"; an empty contentType or allow is the expected header value.
  struct Case {
    std::string method, path;
    net::HeaderList headers;
    std::optional<std::string> body;
    int status;
    std::string answer, contentType, allow;
  } cases[] = {
      {"GET", "/users/me", {}, {}, 200, "me", "text/plain; charset=utf-8", ""},
      {"GET", "/users/%6De?x=1", {}, {}, 200, "me", "text/plain; charset=utf-8", ""},
      {"GET", "/users/42", {}, {}, 201, "{\"id\":42}", "application/json", ""},
      {"POST",
       "/users/42",
       {},
       "{}",
       405,
       "이 경로에 저장된 HTTP 메서드가 없습니다\n",
       "text/plain; charset=utf-8",
       "GET"},
      {"HEAD", "/users/42", {}, {}, 405, "", "text/plain; charset=utf-8", "GET"},
      {"HEAD", "/ping", {}, {}, 204, "", "text/plain; charset=utf-8", ""},
      {"GET", "/ping", {}, {}, 405, "이 경로에 저장된 HTTP 메서드가 없습니다\n", "text/plain; charset=utf-8", "HEAD"},
      {"OPTIONS", "/nowhere", {{preflight, "DELETE"}}, {}, 204, "", "", ""},
      {"OPTIONS", "/users/7", {}, {}, 204, "", "", ""},
      {"GET", "/nowhere", {}, {}, 404, "404 page not found\n", "text/plain; charset=utf-8", ""},
      {"GET", "/users/1/2", {}, {}, 404, "404 page not found\n", "text/plain; charset=utf-8", ""},
      {"POST", "/upload", {}, std::string(1048576, 'x'), 202, "stored", "text/plain; charset=utf-8", ""},
      {"POST",
       "/upload",
       {},
       std::string(2 * 1048576, 'x'),
       413,
       "요청 본문은 최대 1MB입니다\n",
       "text/plain; charset=utf-8",
       ""},
  };
  for (const Case& c : cases) {
    auto res = Fetch(*server, c.method, c.path, c.headers, c.body);
    const std::string label = c.method + " " + c.path;
    ASSERT_TRUE(res.ok()) << label << ": " << res.error.message();
    EXPECT_EQ(res.status, c.status) << label;
    EXPECT_EQ(res.body, c.answer) << label;
    EXPECT_EQ(res.headers.Get("Content-Type"), c.contentType) << label;
    EXPECT_EQ(res.headers.Get("Allow"), c.allow) << label;
    // The five shared headers are expected on every row, the 404s, 405s and 413 included.
    EXPECT_EQ(res.headers.Get("Access-Control-Allow-Origin"), "*") << label;
    EXPECT_EQ(res.headers.Get("Access-Control-Allow-Methods"), "GET, POST, PUT, PATCH, DELETE, HEAD, OPTIONS") << label;
    EXPECT_EQ(res.headers.Get("Access-Control-Allow-Headers"), "*") << label;
    EXPECT_EQ(res.headers.Get("Access-Control-Max-Age"), "600") << label;
    EXPECT_EQ(res.headers.Get("X-Content-Type-Options"), "nosniff") << label;
  }
  mockserver::Stats stats = server->Stats();
  // 13 requests: 5 matched (/users/me twice, /users/42, /ping, the 1048576-byte upload), 2 not
  // found, 4 rejected, and the two OPTIONS answers that count only as requests.
  EXPECT_EQ(stats.requests, 13u);
  EXPECT_EQ(stats.matched, 5u);
  EXPECT_EQ(stats.notFound, 2u);
  EXPECT_EQ(stats.rejected, 4u);  // three 405s and the 413
  EXPECT_EQ(stats.routes, 4);
  EXPECT_EQ(ToJson(stats)["startedAt"], stats.startedAt);
  // RFC 3339 in UTC ends in 'Z'.
  EXPECT_EQ(stats.startedAt.back(), 'Z');
}

TEST(MockServer, RefusesOversizedHeaders) {
  auto server = StartServer(Sample());
  ASSERT_TRUE(server);
  // 70000 bytes of header is over kMaxHeaderBytes (65536) and gets 431; 60000 fits and the same
  // route answers 200.
  auto res = Fetch(*server, "GET", "/users/me", {{"X-Big", std::string(70000, 'h')}});
  EXPECT_EQ(res.status, 431);
  EXPECT_EQ(Fetch(*server, "GET", "/users/me", {{"X-Fits", std::string(60000, 'h')}}).status, 200);
}

TEST(MockServer, AnUnreadableBodyIsAnsweredAndCountedAsRejected) {
  auto server = StartServer(Sample());
  ASSERT_TRUE(server);
  // The port is the text after the URL's last ':'.
  net::nettest::RawConnection conn(
      static_cast<uint16_t>(std::stoi(server->URL().substr(server->URL().rfind(':') + 1))));
  // "zz" is not a hex chunk size, so the body cannot be read and handleUnreadable answers instead
  // of handle.
  ASSERT_TRUE(conn.Send("POST /upload HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"));
  std::string answer = conn.ReadUntilClosed();
  EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << answer;
  EXPECT_NE(answer.find("요청 본문을 읽지 못했습니다"), std::string::npos) << answer;
  EXPECT_NE(answer.find("Access-Control-Allow-Origin: *"), std::string::npos) << answer;
  Stats stats = server->Stats();
  // The unreadable request counts once as a request and once as a rejection.
  EXPECT_EQ(stats.requests, 1);
  EXPECT_EQ(stats.rejected, 1);
}

// 4 threads × 50 requests; each i with i % 5 == 0 goes to /missing, 10 per thread and 40 in all,
// and the other 160 match /users/{{id}}. Stats is read between requests so reads run alongside the
// increments.
TEST(MockServer, CountsConcurrentRequestsExactly) {
  auto server = StartServer(Sample());
  ASSERT_TRUE(server);
  std::vector<std::thread> clients;
  for (int t = 0; t < 4; ++t) {
    clients.emplace_back([&server, t] {
      for (int i = 0; i < 50; ++i) {
        (void)Fetch(*server, "GET", i % 5 == 0 ? "/missing" : "/users/" + std::to_string(t * 100 + i));
        (void)server->Stats();
      }
    });
  }
  for (auto& c : clients) c.join();
  mockserver::Stats stats = server->Stats();
  EXPECT_EQ(stats.requests, 200u);
  EXPECT_EQ(stats.matched, 160u);
  EXPECT_EQ(stats.notFound, 40u);
}

TEST(MockServer, StartFailures) {
  // A websocket request gives no HTTP route, so a document holding only it leaves nothing to
  // serve.
  Json socketOnly = Request("ws", "GET", "wss://h/socket");
  socketOnly["protocol"] = "websocket";
  Json invalid = Sample();
  // A lowercase method fails validation.
  invalid["requests"][0]["method"] = "get";
  // A newline inside contentType is refused by Start.
  Json badType = Document({Request("a", "GET", "/a", Json::parse(R"([{"status":"200","contentType":"a\nb"}])"))});
  struct Case {
    Json document;
    int64_t port;
    std::string error;
  } cases[] = {
      {Sample(), 65536, "포트는 0~65535 사이여야 합니다"},
      {Sample(), -1, "포트는 0~65535 사이여야 합니다"},
      {invalid, 0, "HTTP 메서드를 확인하세요"},
      {Document({socketOnly}), 0, "모의 응답을 제공할 HTTP 요청이 없습니다"},
      {badType, 0, "응답 Content-Type에 줄바꿈을 넣을 수 없습니다"},
  };
  for (const Case& c : cases) {
    auto started = Server::Start(c.document, c.port);
    ASSERT_FALSE(started.ok()) << c.error;
    EXPECT_EQ(started.error().message(), c.error);
  }

  auto first = StartServer(Sample());
  ASSERT_TRUE(first);
  const std::string port = first->URL().substr(first->URL().rfind(':') + 1);
  // Binding the port of a running server fails, and the wrapped listen error keeps its cause.
  auto taken = Server::Start(Sample(), std::stoi(port));
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error().message(),
            "모의 서버 포트를 열지 못했습니다: listen tcp 127.0.0.1:" + port + ": bind: address already in use");
  ASSERT_NE(taken.error().cause(), nullptr);
}

TEST(MockServer, CloseNeedsAContextAndStopsListening) {
  auto server = StartServer(Sample());
  ASSERT_TRUE(server);
  // Close without a context fails and leaves the server serving, as the following 200 shows.
  EXPECT_EQ(server->Close(nullptr).error().message(), "종료 대기 컨텍스트를 지정하세요");
  EXPECT_EQ(Fetch(*server, "GET", "/users/me").status, 200);
  Context ctx = Context::WithTimeout(Context::Background(), std::chrono::seconds(5));
  EXPECT_TRUE(server->Close(&ctx).ok());
  // After Close the port no longer accepts, so the fetch fails.
  auto after = Fetch(*server, "GET", "/users/me");
  EXPECT_FALSE(after.ok());
  EXPECT_TRUE(server->Close(&ctx).ok());  // a second close has nothing left to do
}

}  // namespace
}  // namespace corvane::mockserver
