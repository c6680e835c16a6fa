// Jobs and request execution against a real HTTP peer on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/test_support.h"
#include "model/model.h"
#include "net/http_server.h"

namespace corvane::app {
namespace {

// A small peer: /ok answers 200 with a JSON body, /login hands out a token, /echo repeats the
// request's target and Authorization header, /slow waits until the client goes away.
class Peer {
 public:
  // Port 0 lets the system pick a free port, and base is built from the port the server reports
  // after it starts, so several Peer objects can run side by side.
  Peer() {
    auto started = net::HttpServer::Start(
        "127.0.0.1", 0, net::ServerOptions{}, [this](const net::Request& req, net::Response& res) {
          // Counting comes before the path check, so every request raises hits, whatever its path;
          // AtMostFourRunAtOnce waits on this count and the privacy test compares it.
          ++hits;
          std::string path(req.path());
          res.headers.Set("Content-Type", "application/json");
          if (path == "/login") {
            res.body = R"({"session":{"access_token":"tok-4f9a2c71"},"user":"kim"})";
          } else if (path == "/echo") {
            // The target and Authorization header go into the body as they arrive, so
            // SecretsFromAResponseAreHiddenLater can look for "/echo" and for the bearer token in
            // the stored response.
            res.body = R"({"target":")" + req.target + R"(","auth":")" + req.headers.Get("Authorization") + "\"}";
          } else if (path == "/tokens") {
            // More private values than one run may keep.
            res.body = "[";
            // 2001 entries is one more than the 2000-value count named in the limit message
            // checked in ThePrivacyLimitEndsARunBeforeOrAfterSending; each entry is
            // {"token":"t-<i>"}.
            for (int i = 0; i < 2001; ++i)
              res.body += (i ? "," : "") + std::string(R"({"token":"t-)") + std::to_string(i) + "\"}";
            res.body += "]";
          } else if (path == "/slow") {
            // Holding the handler here keeps each job of AtMostFourRunAtOnce in flight until it is
            // cancelled; the 30-second bound ends the wait even if the client never leaves.
            req.context.WaitFor(std::chrono::seconds(30));
            res.body = "{}";
          } else {
            // The non-ASCII name lets RunsARequestAndKeepsItsResponse check that get_response
            // gives back the body byte for byte.
            res.body = R"({"id":7,"name":"첫 요청"})";
          }
        });
    // A constructor cannot use ASSERT_*, so a failed start is only reported here.
    EXPECT_TRUE(started.ok());
    server = std::move(*started);
    base = "http://127.0.0.1:" + std::to_string(server->port());
  }
  std::unique_ptr<net::HttpServer> server;
  std::string base;
  std::atomic<int> hits{0};
};

// Starts from the model's default request and sets name equal to id; keys in extra are copied
// last, so they can also replace id, name or url.
Json Request(const std::string& id, const std::string& url, Json extra = Json::object()) {
  Json r = model::Request();
  r["id"] = id;
  r["name"] = id;
  r["url"] = url;
  for (auto& [key, value] : extra.items()) r[key] = value;
  return r;
}

// A core whose document holds exactly the given requests.
std::unique_ptr<App> CoreWith(const testing::TestFolder& tmp, const std::vector<Json>& requests,
                              Json workspaceExtra = Json::object()) {
  // A new core starts with one request; its id is read before the batch, and the single dispatch
  // adds every given request and then removes that starting one, leaving exactly the given list.
  auto app = NewApp(tmp.at("data"));
  Json args = workspaceExtra;
  Json batch{{"type", "batch"}, {"commands", Json::array()}};
  std::string first = app->Snapshot()["workspace"]["requests"][0]["id"];
  for (const Json& r : requests) batch["commands"].push_back({{"type", "add_request"}, {"args", {{"request", r}}}});
  batch["commands"].push_back({{"type", "remove_request"}, {"args", {{"id", first}}}});
  // update_workspace is sent only when extra workspace fields were given.
  if (!args.empty()) batch["commands"].push_back({{"type", "update_workspace"}, {"args", args}});
  Call(*app, "dispatch", {{"command", batch}});
  return app;
}

// Starts a job and waits up to 60 seconds for it to finish; on a failed wait the error is reported
// and an empty Json is returned, so the caller's checks fail.
Json RunToEnd(App& app, const std::string& method, const Json& params) {
  Json started = Call(app, method, params);
  auto done = app.Wait(Context::WithTimeout(Context::Background(), std::chrono::seconds(60)), started["id"]);
  EXPECT_TRUE(done.ok()) << (done.ok() ? "" : done.error().message());
  return done.ok() ? *done : Json();
}

TEST(Jobs, RunsARequestAndKeepsItsResponse) {
  Peer peer;
  testing::TestFolder tmp;
  Json checks = Json::array({{{"type", "status"}, {"expected", 200}}});
  auto app = CoreWith(tmp, {Request("one", peer.base + "/ok", {{"tests", checks}})});
  Json job = RunToEnd(*app, "start_request", {{"requestId", "one"}});
  // The finished job view has exactly nine members, so adding or dropping a field breaks this
  // check.
  EXPECT_EQ(job.size(), 9u);
  EXPECT_EQ(job["status"], "done");
  EXPECT_EQ(job["kind"], "request");
  EXPECT_EQ(job["completed"], 1);
  ASSERT_EQ(job["results"].size(), 1u);
  EXPECT_EQ(job["results"][0]["status"], 200);
  EXPECT_EQ(job["results"][0]["tests"][0]["passed"], true);

  Json state = app->Snapshot();
  ASSERT_EQ(state["history"].size(), 1u);
  // The history entry only points at the response; get_response with its id returns the full body.
  Json full = Call(*app, "get_response", {{"id", state["history"][0]["id"]}});
  EXPECT_EQ(full["body"], R"({"id":7,"name":"첫 요청"})");
  // Unknown ids for responses and jobs are answered with errors, not with empty values.
  EXPECT_EQ(CallError(*app, "get_response", {{"id", "nope"}}), "응답 기록을 찾지 못했습니다");
  EXPECT_EQ(CallError(*app, "get_job", {{"id", "nope"}}), "실행 기록이 없습니다");
}

TEST(Jobs, StartChecksItsParameters) {
  Peer peer;
  testing::TestFolder tmp;
  auto app = CoreWith(tmp, {Request("one", peer.base + "/ok")});
  const std::string bad = "반복 횟수는 1~100000의 정수여야 합니다";
  // 2.5 is not an integer, and -1 and 100001 fall outside 1 to 100000, so each start is refused.
  for (const Json& iterations : {Json(2.5), Json(-1), Json(100001)}) {
    EXPECT_EQ(CallError(*app, "start_request", {{"requestId", "one"}, {"iterations", iterations}}), bad);
  }
  // 0, the string "3" and null are not refused; each falls back to one iteration, so total is 1.
  for (const Json& iterations : {Json(0), Json("3"), Json(nullptr)}) {
    EXPECT_EQ(RunToEnd(*app, "start_request", {{"requestId", "one"}, {"iterations", iterations}})["total"], 1);
  }
  EXPECT_EQ(CallError(*app, "start_request", {{"requestId", "missing"}}), "실행할 요청이 없습니다");
  // 100000 is the largest accepted count; the start returns at once with status running, so the
  // job can be cancelled while it runs.
  Json many = Call(*app, "start_request", {{"requestId", "one"}, {"iterations", 100000}});
  EXPECT_EQ(many["status"], "running");
  Call(*app, "cancel_job", {{"id", many["id"]}});
  auto finished = app->Wait(Context::WithTimeout(Context::Background(), std::chrono::seconds(60)), many["id"]);
  ASSERT_TRUE(finished.ok());
  EXPECT_EQ((*finished)["status"], "cancelled");
  // Cancelling a job that has already ended still answers true, while an unknown id answers false.
  EXPECT_EQ(Call(*app, "cancel_job", {{"id", many["id"]}}), (Json{{"cancelled", true}}));
  EXPECT_EQ(Call(*app, "cancel_job", {{"id", "nope"}}), (Json{{"cancelled", false}}));
}

TEST(Jobs, CollectionRunsInOrderAndStopsOnFailure) {
  Peer peer;
  testing::TestFolder tmp;
  Json failing = Json::array({{{"type", "status"}, {"expected", 201}}});
  // The requests are added as second, first, middle; "first" has no order, middle has order 1 and
  // second has order 2, and results come back sorted as first, middle, second.
  auto app = CoreWith(tmp, {Request("second", peer.base + "/ok", {{"order", 2}}), Request("first", peer.base + "/ok"),
                            Request("middle", peer.base + "/ok", {{"order", 1}, {"tests", failing}})});
  // Two iterations of three requests give a total of 6; without stopOnFailure the failing 201
  // check in middle does not change the job status from done.
  Json job = RunToEnd(*app, "start_collection", {{"iterations", 2}});
  EXPECT_EQ(job["status"], "done");
  EXPECT_EQ(job["total"], 6);
  std::vector<std::string> order;
  for (const Json& r : job["results"]) order.push_back(r["requestId"]);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "middle", "second", "first", "middle", "second"}));

  // With stopOnFailure, first passes and middle fails its status check, so the run stops after 2
  // completed requests with status failed.
  job = RunToEnd(*app, "start_collection", {{"stopOnFailure", true}});
  EXPECT_EQ(job["status"], "failed");
  EXPECT_EQ(job["error"], "검사 실패로 실행을 멈췄습니다");
  EXPECT_EQ(job["completed"], 2);
}

TEST(Jobs, AtMostFourRunAtOnce) {
  Peer peer;
  testing::TestFolder tmp;
  auto app = CoreWith(tmp, {Request("slow", peer.base + "/slow")});
  std::vector<std::string> ids;
  // Each start returns at once, so all four jobs are running against /slow together.
  for (int i = 0; i < 4; ++i) ids.push_back(Call(*app, "start_request", {{"requestId", "slow"}})["id"]);
  // Cancel only once all four requests are in flight, so each ends with a cancelled request.
  while (peer.hits < 4) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // A fifth start while four run is refused outright, rather than queued.
  EXPECT_EQ(CallError(*app, "start_request", {{"requestId", "slow"}}), "동시 실행은 최대 4개입니다");
  for (const auto& id : ids) Call(*app, "cancel_job", {{"id", id}});
  for (const auto& id : ids) {
    auto view = app->Wait(Context::WithTimeout(Context::Background(), std::chrono::seconds(60)), id);
    ASSERT_TRUE(view.ok());
    EXPECT_EQ((*view)["status"], "cancelled");
    EXPECT_EQ((*view)["results"][0]["error"], "요청을 취소했습니다.");
  }
  // Once the four cancelled jobs have ended, the limit frees up and a new start runs again.
  EXPECT_EQ(Call(*app, "start_request", {{"requestId", "slow"}})["status"], "running");
}

TEST(Jobs, SecretsFromAResponseAreHiddenLater) {
  Peer peer;
  testing::TestFolder tmp;
  // The bearer token is the template {{session}}, filled from the variable that login's extract
  // rule takes from $.session.access_token.
  Json bearer{{"type", "bearer"}, {"token", "{{session}}"}};
  Json extract = Json::array({{{"path", "$.session.access_token"}, {"variable", "session"}}});
  // echo has order 1, so it runs after login and sends the extracted token.
  auto app = CoreWith(tmp, {Request("login", peer.base + "/login", {{"extract", extract}}),
                            Request("echo", peer.base + "/echo", {{"order", 1}, {"auth", bearer}})});
  Json job = RunToEnd(*app, "start_collection", {});
  ASSERT_EQ(job["results"].size(), 2u);
  std::string text = EncodeJson(job);
  // The raw token must not appear anywhere in the encoded job view.
  EXPECT_EQ(text.find("tok-4f9a2c71"), std::string::npos) << text;
  Json echoed = Call(*app, "get_response", {{"id", job["results"][1]["id"]}});
  std::string body = echoed["body"];
  // The stored echo body shows [REDACTED] where the token was, while the rest of the body, such as
  // "/echo", is kept.
  EXPECT_NE(body.find("[REDACTED]"), std::string::npos) << body;
  EXPECT_NE(body.find("/echo"), std::string::npos) << body;
  EXPECT_EQ(EncodeJson(app->Snapshot()).find("tok-4f9a2c71"), std::string::npos);
}

TEST(Jobs, RecordsAreBoundedAndOldJobsGo) {
  Peer peer;
  testing::TestFolder tmp;
  auto app = CoreWith(tmp, {Request("one", peer.base + "/ok")});
  // 101 iterations all complete, but the job keeps only 100 results and history keeps only 20
  // entries.
  Json job = RunToEnd(*app, "start_request", {{"requestId", "one"}, {"iterations", 101}});
  EXPECT_EQ(job["completed"], 101);
  EXPECT_EQ(job["results"].size(), 100u);
  EXPECT_EQ(app->Snapshot()["history"].size(), 20u);

  const std::string first = job["id"];
  // 24 more jobs make 25 in all; only the newest 24 are kept, so the first job can no longer be
  // found.
  for (int i = 0; i < 24; ++i) RunToEnd(*app, "start_request", {{"requestId", "one"}});
  EXPECT_EQ(app->Snapshot()["jobs"].size(), 24u);
  EXPECT_EQ(CallError(*app, "get_job", {{"id", first}}), "실행 기록이 없습니다");
}

TEST(Jobs, ThePrivacyLimitEndsARunBeforeOrAfterSending) {
  Peer peer;
  testing::TestFolder tmp;
  // tokens has no order and runs first, ok has order 1 and runs second.
  auto app =
      CoreWith(tmp, {Request("tokens", peer.base + "/tokens"), Request("ok", peer.base + "/ok", {{"order", 1}})});
  Json job = RunToEnd(*app, "start_collection", {});
  ASSERT_EQ(job["results"].size(), 2u);
  // After sending: the status stays, the body does not.
  Json after = job["results"][0];
  // The 2001 tokens of /tokens go past the limit after the response arrives: the status is kept,
  // the body is replaced by a notice and the limit message is set as the error.
  EXPECT_EQ(after["status"], 200);
  EXPECT_EQ(after["body"], "[개인 비밀값 보관 제한으로 응답 본문을 기록하지 않았습니다]");
  const std::string limit = "한 실행의 개인 비밀값은 합계 1MiB·2000개까지 보관합니다. 실행을 나누어 주세요";
  EXPECT_EQ(after["error"], limit);
  // Before sending: the next request of the run is refused and never reaches the peer.
  int hits = peer.hits;
  // A status of 0 means the second request got no response; it was refused before sending.
  EXPECT_EQ(job["results"][1]["error"], limit);
  EXPECT_EQ(job["results"][1]["status"], 0);
  EXPECT_EQ(peer.hits, hits);
}

TEST(Jobs, AMissingEnvironmentFailsEveryRequest) {
  Peer peer;
  testing::TestFolder tmp;
  auto app = CoreWith(tmp, {Request("one", peer.base + "/ok"), Request("two", peer.base + "/ok")});
  // An unknown environment id fails each request with the same error, yet the job status is still
  // done and no request reaches the peer.
  Json job = RunToEnd(*app, "start_collection", {{"environmentId", "nowhere"}});
  EXPECT_EQ(job["status"], "done");
  ASSERT_EQ(job["results"].size(), 2u);
  for (const Json& r : job["results"]) EXPECT_EQ(r["error"], "선택한 환경이 없습니다");
  EXPECT_EQ(peer.hits, 0);
}

TEST(Jobs, ScriptsRunInTheirWorker) {
  Peer peer;
  testing::TestFolder tmp;
  Options options;
  options.root = tmp.at("data");
  options.vaultBackend = std::make_shared<vault::MemoryBackend>();
  // The script worker is the corvane program found through the CORVANE_BINARY_DIR environment
  // variable.
  options.scriptExecutable = std::string(std::getenv("CORVANE_BINARY_DIR")) + "/corvane";
  auto created = App::New(options);
  ASSERT_TRUE(created.ok());
  App& app = **created;
  // The pre-request script sets path to "echo", so the URL template {{path}} resolves to /echo,
  // which the second test checks through the echoed target.
  Json scripts{{"preRequest", "pm.variables.set('path', 'echo'); console.log('before');"},
               {"tests",
                "pm.test('answered', () => pm.expect(pm.response.code).to.equal(200));"
                "pm.test('target', () => pm.expect(pm.response.json().target).to.equal('/echo'));"}};
  // postman.setNextRequest is not supported; calling it turns into a CompatibilityError on the
  // result.
  Json next{{"tests", "postman.setNextRequest('x');"}};
  Json batch{{"type", "batch"},
             {"commands",
              {{{"type", "add_request"},
                {"args", {{"request", Request("scripted", peer.base + "/{{path}}", {{"scripts", scripts}})}}}},
               {{"type", "add_request"},
                {"args", {{"request", Request("jumping", peer.base + "/ok", {{"order", 1}, {"scripts", next}})}}}},
               {{"type", "update_workspace"}, {"args", {{"scriptsEnabled", true}}}}}}};
  // Both requests are added and scriptsEnabled is set in one dispatch; without that flag the
  // scripts would not be expected to run.
  Call(app, "dispatch", {{"command", batch}});
  Json job = RunToEnd(app, "start_request", {{"requestId", "scripted"}});
  ASSERT_EQ(job["results"].size(), 1u);
  Json result = job["results"][0];
  EXPECT_EQ(result["status"], 200) << EncodeJson(result);
  ASSERT_EQ(result["tests"].size(), 2u);
  EXPECT_EQ(result["tests"][0]["name"], "answered");
  EXPECT_EQ(result["tests"][1]["passed"], true);
  // console.log output is gathered into the job's logs, one entry per call.
  ASSERT_EQ(job["logs"].size(), 1u);
  EXPECT_EQ(job["logs"][0]["message"], "before");

  job = RunToEnd(app, "start_request", {{"requestId", "jumping"}});
  EXPECT_EQ(job["results"][0]["error"],
            "CompatibilityError: setNextRequest는 지원하지 않습니다. 요청 순서·추출 변수로 시나리오를 구성하세요");
}

}  // namespace
}  // namespace corvane::app
