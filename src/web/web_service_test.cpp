/*
 * Tests the web service's rules one at a time: the bearer token, the Origin check, the
 * allowed-origin setting, the action allow-list and StartWeb's refusals. It then tests them end to
 * end against a server started on 127.0.0.1. The fixture's Start gives that server a temporary
 * root and a core that records each call under a mutex and answers only get_state. Send and Post
 * issue real HTTP requests, and Calls snapshots the record, so each test can check both the HTTP
 * answer and whether the core was reached with confined parameters.
 */
#include "web/web_service.h"

#include <gtest/gtest.h>

#include <mutex>

#include "base/version.h"
#include "net/http_client.h"
#include "net/test_support.h"
#include "testing/test_folder.h"

namespace corvane::web {

std::shared_ptr<const AssetTree> testAssets();

namespace {

// Forty characters, comfortably above the 32 that StartWeb requires.
const std::string kToken(40, 'k');

TEST(TokenMatches, NeedsTheExactSchemeAndToken) {
  struct Case {
    std::string header;
    bool want;
  } cases[] = {
      {"Bearer " + kToken, true},
      {"bearer " + kToken, false},
      {"Bearer  " + kToken, false},
      {"Bearer " + kToken + "k", false},
      {"Bearer " + kToken.substr(1), false},
      {"Bearer " + std::string(39, 'k') + "j", false},
      {"Basic " + kToken, false},
      {kToken, false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(TokenMatches(c.header, kToken), c.want) << c.header;
}

TEST(OriginAllowed, AcceptsOnlyTheServiceOrTheConfiguredOrigin) {
  struct Case {
    const char *origin, *allowed, *host;
    bool want;
  } cases[] = {
      {"", "", "127.0.0.1:5311", true},  // not a browser
      {"http://127.0.0.1:5311", "", "127.0.0.1:5311", true},
      {"http://localhost:5311", "", "127.0.0.1:5311", false},
      {"https://127.0.0.1:5311", "", "127.0.0.1:5311", false},
      {"http://evil.example", "", "127.0.0.1:5311", false},
      {"null", "", "127.0.0.1:5311", false},
      {"https://app.example.com", "https://app.example.com", "127.0.0.1:5311", true},
      {"http://127.0.0.1:5311", "https://app.example.com", "127.0.0.1:5311", false},
      {"", "https://app.example.com", "127.0.0.1:5311", true},
  };
  for (const Case& c : cases) EXPECT_EQ(OriginAllowed(c.origin, c.allowed, c.host), c.want) << c.origin;
}

TEST(CheckAllowedOrigin, AcceptsOnlyBareHttpOrigins) {
  // The empty setting means the service's own origin. A bracketed IPv6 host with a port is still a
  // bare origin.
  for (const char* good : {"", "https://app.example.com", "http://10.0.0.1:8443", "https://[::1]:443"}) {
    EXPECT_TRUE(CheckAllowedOrigin(good).ok()) << good;
  }
  for (const char* bad :
       {"https://app.example.com/", "https://app.example.com/ui", "https://user@app.example.com",
        "https://app.example.com?x", "https://app.example.com?", "https://app.example.com#top",
        "https://app.example.com#", "ftp://app.example.com", "app.example.com", "https://", "https:app.example.com"}) {
    Status checked = CheckAllowedOrigin(bad);
    ASSERT_FALSE(checked.ok()) << bad;
    EXPECT_EQ(checked.error().message(), "허용 출처는 https://app.example.com 형식이어야 합니다");
  }
}

// The allow-list itself is the core's action table; what reaches the core through it is
// checked end to end against the running service.
TEST(AllowedAction, MatchesNamesExactlyAndWithholdsTheRest) {
  // The name is looked up exactly, so case, a trailing space or an empty name all miss. The other
  // refused names are either absent from the action table or not marked for the web.
  EXPECT_TRUE(AllowedAction("get_state"));
  for (const char* method : {"discard_changes", "Get_State", "get_state ", "", "__quit_choice", "rpc"}) {
    EXPECT_FALSE(AllowedAction(method)) << method;
  }
}

TEST(StartWeb, RefusesAShortTokenOrABadOrigin) {
  WebConfig config;
  config.host = "127.0.0.1";
  // One character below the minimum, so StartWeb fails before any server is started.
  config.token = std::string(31, 'k');
  auto short_ = StartWeb(config);
  ASSERT_FALSE(short_.ok());
  EXPECT_EQ(short_.error().message(), "서비스 토큰이 너무 짧습니다");
  config.token = kToken;
  // The trailing slash gives the origin a path, which CheckAllowedOrigin rejects.
  config.origin = "https://app.example.com/";
  EXPECT_FALSE(StartWeb(config).ok());
}

// A web service on 127.0.0.1 whose core only records what it is asked.
class WebService : public ::testing::Test {
 protected:
  // The ws folder is created so that "ws" names an existing folder inside the root. The core
  // records every call before answering, so the tests see the confined params even for actions it
  // then refuses.
  void Start(std::shared_ptr<const AssetTree> assets) {
    folder_.mkdir("root/ws");
    WebConfig config;
    config.host = "127.0.0.1";
    config.token = kToken;
    config.root = folder_.at("root");
    config.assets = std::move(assets);
    config.action = [this](const Context&, const std::string& method, const Json& params) -> Result<Json> {
      // Requests are handled concurrently, so the record is guarded by the same mutex that Calls
      // takes.
      std::lock_guard lock(mu_);
      calls_.push_back({{"method", method}, {"params", params}});
      if (method == "get_state") return Json{{"revision", 7}};
      return Error("지원하지 않는 동작: " + method);
    };
    auto web = StartWeb(std::move(config));
    ASSERT_TRUE(web.ok()) << web.error().message();
    web_ = std::move(*web);
  }

  // Sends no Authorization header unless one is given; Post adds the bearer token, as /rpc and
  // /mcp require.
  net::HttpResponse Send(const std::string& method, const std::string& path, std::optional<std::string> body = {},
                         net::HeaderList headers = {}) {
    net::HttpRequest req;
    req.method = method;
    req.url = web_->URL + path;
    req.body = std::move(body);
    req.headers = std::move(headers);
    return net::Send(Context::Background(), req);
  }
  net::HttpResponse Post(const std::string& path, const std::string& body) {
    return Send("POST", path, body, {{"Authorization", "Bearer " + kToken}});
  }
  // Returns a copy taken under the lock, so a test can compare it after later requests.
  Json Calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }

  testing::TestFolder folder_;
  std::mutex mu_;
  Json calls_ = Json::array();
  std::unique_ptr<WebServer> web_;
};

TEST_F(WebService, ServesTheFileTreeWithTheIndexForApplicationRoutes) {
  Start(testAssets());
  const std::string index(testAssets()->Find("index.html")->bytes);
  struct Case {
    const char* path;
    std::string body;
    const char* type;
  } cases[] = {
      {"/", index, "text/html; charset=utf-8"},
      {"/index.html", index, "text/html; charset=utf-8"},
      {"/assets/app.js", std::string(testAssets()->Find("assets/app.js")->bytes), "text/javascript; charset=utf-8"},
      {"/assets/app.js?v=3", std::string(testAssets()->Find("assets/app.js")->bytes), "text/javascript; charset=utf-8"},
      {"/workspaces/42/requests", index, "text/html; charset=utf-8"},  // an application route
      {"/assets", index, "text/html; charset=utf-8"},                  // a folder
      {"/notes/empty.txt", "", "text/plain; charset=utf-8"},
  };
  for (const Case& c : cases) {
    net::HttpResponse res = Send("GET", c.path);
    EXPECT_EQ(res.status, 200) << c.path;
    EXPECT_EQ(res.body, c.body) << c.path;
    EXPECT_EQ(res.headers.Get("Content-Type"), c.type) << c.path;
    EXPECT_EQ(res.headers.Get("X-Content-Type-Options"), "nosniff") << c.path;
    EXPECT_EQ(res.headers.Get("X-Frame-Options"), "DENY") << c.path;
    EXPECT_EQ(res.headers.Get("Referrer-Policy"), "no-referrer") << c.path;
  }

  net::HttpResponse first = Send("GET", "/assets/app.js");
  const std::string tag = first.headers.Get("ETag");
  ASSERT_FALSE(tag.empty());
  // The real tag is second in the list, after a weak non-matching one, so the answer must be 304
  // with no body.
  net::HttpResponse again = Send("GET", "/assets/app.js", {}, {{"If-None-Match", "W/\"other\", " + tag}});
  EXPECT_EQ(again.status, 304);
  EXPECT_EQ(again.body, "");

  net::HttpResponse head = Send("HEAD", "/");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  // Paths other than /rpc and /mcp accept only GET and HEAD, so other methods get 405 before any
  // file is looked up.
  EXPECT_EQ(Send("POST", "/", "x").status, 405);
  EXPECT_EQ(Send("DELETE", "/assets/app.js").status, 405);
}

TEST_F(WebService, ShowsTheFallbackPageWithoutAFileTree) {
  Start(nullptr);
  // With no tree, every GET path, including index.html, gets the fallback page.
  for (const char* path : {"/", "/index.html", "/any/route"}) {
    net::HttpResponse res = Send("GET", path);
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.headers.Get("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(res.body,
              "<!doctype html><meta charset=utf-8><title>Corvane</title><p>Corvane 서비스가 실행 중입니다. 웹 화면 "
              "파일을 포함한 배포본을 사용하세요.</p>");
  }
}

TEST_F(WebService, RefusesCallsWithoutTheTokenBeforeReadingTheirBodies) {
  Start(nullptr);
  // A caller without the token announces a body near the limit: the answer comes at once,
  // without an invitation to send it, and the body is never waited for.
  net::nettest::RawConnection conn(web_->server->port());
  // The announced length, 40000000, is below the 41943040-byte limit, so only the missing token
  // can refuse it. The 401 comes from the head check, without a 100 Continue and with the security
  // headers already set.
  ASSERT_TRUE(conn.Send("POST /rpc HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 40000000\r\n\r\n"));
  std::string answer = conn.ReadUntilClosed();
  EXPECT_EQ(answer.rfind("HTTP/1.1 401", 0), 0u) << answer;
  EXPECT_NE(answer.find("Unauthorized"), std::string::npos) << answer;
  EXPECT_NE(answer.find("X-Frame-Options: DENY"), std::string::npos) << answer;
  // The core was never reached.
  EXPECT_EQ(Calls().size(), 0u);
}

TEST_F(WebService, ConfinesPathParametersBeforeTheCall) {
  Start(nullptr);
  const std::string root = folder_.at("root");
  struct Case {
    const char* body;
    const char* answer;  // the whole JSON answer
    Json params;         // what the core received; null when it was not called
  } cases[] = {
      {R"({"method":"get_state"})", R"({"result":{"revision":7}})", Json::object()},
      {R"({"method":"get_state","params":null})", R"({"result":{"revision":7}})", Json::object()},
      {R"({"method":"open_workspace","params":{"directory":"ws","discardChanges":true}})",
       R"({"error":"지원하지 않는 동작: open_workspace"})",
       Json{{"directory", root + "/ws"}, {"discardChanges", true}}},
      {R"({"method":"export_portable","params":{"path":"out/x.json","directory":""}})",
       R"({"error":"지원하지 않는 동작: export_portable"})", Json{{"path", root + "/out/x.json"}, {"directory", ""}}},
      {R"({"method":"open_workspace","params":{"directory":5}})", R"({"error":"지원하지 않는 동작: open_workspace"})",
       Json{{"directory", 5}}},
      {R"({"method":"read_conflict","params":{"path":"requests/a.yaml"}})",
       R"({"error":"지원하지 않는 동작: read_conflict"})", Json{{"path", "requests/a.yaml"}}},
      {R"({"method":"read_conflict","params":{"path":"../a.yaml"}})",
       R"({"error":"서비스 작업 폴더 밖에는 접근할 수 없습니다"})", nullptr},
      {R"({"method":"save_workspace","params":{"directory":"/tmp"}})",
       R"({"error":"서비스 작업 폴더 밖에는 접근할 수 없습니다"})", nullptr},
  };
  for (const Case& c : cases) {
    // The count before the call shows whether this request reached the core.
    const size_t before = Calls().size();
    net::HttpResponse res = Post("/rpc", c.body);
    EXPECT_EQ(res.status, 200) << c.body;
    EXPECT_EQ(res.body, c.answer) << c.body;
    EXPECT_EQ(res.headers.Get("Content-Type"), "application/json");
    EXPECT_EQ(res.headers.Get("Cache-Control"), "no-store");
    Json calls = Calls();
    if (c.params.is_null()) {
      EXPECT_EQ(calls.size(), before) << c.body;
    } else {
      ASSERT_EQ(calls.size(), before + 1) << c.body;
      EXPECT_EQ(calls.back()["params"], c.params) << c.body;
    }
  }
}

TEST_F(WebService, AnswersMCPOverHTTP) {
  Start(nullptr);
  const std::string root = folder_.at("root");
  struct Case {
    std::string body;
    int status;
    std::string answer;
  } cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", 200, R"({"id":1,"jsonrpc":"2.0","result":{}})"},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", 202, ""},
      {R"({"jsonrpc":"2.0","id":"a","method":"resources/list"})", 200,
       R"({"error":{"code":-32601,"message":"Method not found"},"id":"a","jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})", 200,
       R"({"id":2,"jsonrpc":"2.0","result":{"capabilities":{"tools":{"listChanged":false}},"protocolVersion":"2025-06-18","serverInfo":{"name":"corvane-web","version":")" +
           std::string(kVersion) + R"("}}})"},
      {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"api_get_state","arguments":{}}})", 200,
       R"({"id":3,"jsonrpc":"2.0","result":{"content":[{"text":"{\"revision\":7}","type":"text"}]}})"},
      {R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"api_get_job","arguments":{"id":4}}})", 200,
       R"({"error":{"code":-32602,"message":"Invalid argument: id"},"id":4,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"api_open_workspace","arguments":{"directory":"../x"}}})",
       200,
       R"({"id":5,"jsonrpc":"2.0","result":{"content":[{"text":"서비스 작업 폴더 밖에는 접근할 수 없습니다","type":"text"}],"isError":true}})"},
      {R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"api_open_workspace","arguments":{"directory":"ws"}}})",
       200,
       R"({"id":6,"jsonrpc":"2.0","result":{"content":[{"text":"지원하지 않는 동작: open_workspace","type":"text"}],"isError":true}})"},
      {R"({"jsonrpc":"2.0","id":7,"method":"ping"} {"jsonrpc":"2.0","id":8,"method":"ping"})", 400,
       R"({"error":{"code":-32600,"message":"Invalid JSON-RPC request"},"id":7,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"1.0","id":9,"method":"ping"})", 400,
       R"({"error":{"code":-32600,"message":"Invalid JSON-RPC request"},"id":9,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","method":""})", 400,
       R"({"error":{"code":-32600,"message":"Invalid JSON-RPC request"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","id":10,"method":"ping")", 400,
       R"({"error":{"code":-32700,"message":"Invalid JSON-RPC request"},"id":null,"jsonrpc":"2.0"})"},
  };
  for (const Case& c : cases) {
    net::HttpResponse res = Post("/mcp", c.body);
    EXPECT_EQ(res.status, c.status) << c.body;
    EXPECT_EQ(res.body, c.answer) << c.body;
  }
  // The confined folder reached the core as an absolute path inside the root.
  Json calls = Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back()["method"], "open_workspace");
  EXPECT_EQ(calls.back()["params"], (Json{{"directory", root + "/ws"}}));
}

}  // namespace
}  // namespace corvane::web
