#include <gtest/gtest.h>

#include "app/test_support.h"
#include "base/json_members.h"
#include "model/model.h"
#include "net/http_client.h"
#include "workspace/save.h"

namespace corvane::app {
namespace {

// Opens a saved workspace whose one request answers GET /hello with a saved example.
void OpenHelloWorkspace(App& app, const testing::TestFolder& tmp, const std::string& body) {
  // The request's saved example answers 200 with the given body, which is how a test tells which
  // document the running server serves.
  Json request = model::Request();
  request["id"] = "hello";
  request["url"] = "https://api.example.com/hello";
  request["examples"] = Json::array({{{"status", "200"}, {"body", body}}});
  Json doc = model::New("모의 작업공간");
  doc["requests"] = Json::array({request});
  // The folder name comes from the body, so each body gets a folder of its own; discardChanges
  // lets the open replace a document with unsaved edits.
  const std::string folder = tmp.at("ws-" + body);
  workspace::Files files;
  ASSERT_TRUE(workspace::Save(files, folder, doc).ok());
  Call(app, "open_workspace", {{"directory", folder}, {"discardChanges", true}});
}

// A failed connection shows as ok() being false rather than as an exception, which the checks
// after a stop rely on.
net::HttpResponse Get(const std::string& url) {
  net::HttpRequest req;
  req.url = url;
  req.timeout = std::chrono::seconds(20);
  return net::Send(Context::Background(), req);
}

TEST(MockActions, StartServesTheDocumentAsItWasAndStopEndsIt) {
  testing::TestFolder tmp;
  auto app = NewApp(tmp.at("data"));
  EXPECT_TRUE(Call(*app, "get_state")["mock"].is_null());
  OpenHelloWorkspace(*app, tmp, "first");
  const int64_t before = Call(*app, "state_revision")["generation"];

  Json started = Call(*app, "start_mock");
  const std::string url = StringMember(started, "url");
  ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
  EXPECT_EQ(started["stats"]["routes"], 1);
  EXPECT_EQ(started["stats"]["requests"], 0);
  // Starting a server raises the generation by exactly one.
  EXPECT_EQ(Call(*app, "state_revision")["generation"], before + 1);

  // Later edits do not reach the running server; a second start returns the same one.
  Call(*app, "dispatch", {{"command", {{"type", "update_workspace"}, {"args", {{"name", "바뀐 이름"}}}}}});
  OpenHelloWorkspace(*app, tmp, "second");
  // While a server runs, another start ignores the port and returns the running server's URL.
  EXPECT_EQ(Call(*app, "start_mock", {{"port", 1}})["url"], url);
  auto answer = Get(url + "/hello");
  ASSERT_TRUE(answer.ok()) << answer.error.message();
  EXPECT_EQ(answer.body, "first");
  EXPECT_EQ(Get(url + "/missing").status, 404);

  Json stats = Call(*app, "get_state")["mock"];
  // Two requests reached the server: /hello matched its route and /missing counted as not found.
  EXPECT_EQ(stats["requests"], 2);
  EXPECT_EQ(stats["matched"], 1);
  EXPECT_EQ(stats["notFound"], 1);
  EXPECT_EQ(stats["rejected"], 0);
  EXPECT_EQ(stats["routes"], 1);
  EXPECT_TRUE(stats["startedAt"].is_string());

  const int64_t running = Call(*app, "state_revision")["generation"];
  Json stopped = Call(*app, "stop_mock");
  EXPECT_TRUE(stopped["mock"].is_null());
  // Stopping raises the generation by one and clears mock from the state.
  EXPECT_EQ(stopped["generation"], running + 1);
  EXPECT_FALSE(Get(url + "/hello").ok());
  EXPECT_TRUE(Call(*app, "stop_mock")["mock"].is_null());  // nothing to stop

  // A new start serves the document as it is now.
  Json again = Call(*app, "start_mock");
  EXPECT_EQ(Get(StringMember(again, "url") + "/hello").body, "second");
}

TEST(MockActions, StartErrorsLeaveNoServer) {
  testing::TestFolder tmp;
  auto app = NewApp(tmp.at("data"));
  OpenHelloWorkspace(*app, tmp, "x");
  // 65536 and -3 lie outside the port range, and 1e300 is clamped to 65536 before the server sees
  // it, so all three give the range error.
  EXPECT_EQ(CallError(*app, "start_mock", {{"port", 65536}}), "포트는 0~65535 사이여야 합니다");
  EXPECT_EQ(CallError(*app, "start_mock", {{"port", 1e300}}), "포트는 0~65535 사이여야 합니다");
  EXPECT_EQ(CallError(*app, "start_mock", {{"port", -3}}), "포트는 0~65535 사이여야 합니다");
  // A new workspace starts with one request; switching it to websocket leaves no HTTP request to
  // serve.
  Call(*app, "new_workspace", {{"name", "웹소켓만"}, {"discardChanges", true}});
  Call(*app, "dispatch",
       {{"command",
         {{"type", "update_request"},
          {"args",
           {{"id", StringMember(Call(*app, "get_state")["workspace"]["requests"][0], "id")},
            {"patch", {{"protocol", "websocket"}}}}}}}});
  EXPECT_EQ(CallError(*app, "start_mock"), "모의 응답을 제공할 HTTP 요청이 없습니다");
  EXPECT_TRUE(Call(*app, "get_state")["mock"].is_null());
}

TEST(MockActions, CloseStopsTheServer) {
  testing::TestFolder tmp;
  auto app = NewApp(tmp.at("data"));
  OpenHelloWorkspace(*app, tmp, "x");
  // 0.9 truncates to 0, so the server takes any free port.
  const std::string url = StringMember(Call(*app, "start_mock", {{"port", 0.9}}), "url");
  ASSERT_TRUE(Get(url + "/hello").ok());
  // Closing the core stops its mock server, so later fetches fail.
  app->Close();
  EXPECT_FALSE(Get(url + "/hello").ok());
}

}  // namespace
}  // namespace corvane::app
