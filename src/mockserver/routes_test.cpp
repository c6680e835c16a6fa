/*
 * Checks the mock-route builders against tables of inputs. It covers URL-to-path conversion with
 * variable expansion and its errors, and the pattern, canonical form, weight and matches of path
 * templates. Whole-document snapshots cover protocol filtering, secret variables, example choice,
 * sort order and refusals. Two helpers build minimal request and workspace documents from the
 * model's defaults.
 */
#include "mockserver/routes.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "model/model.h"

namespace corvane::mockserver {
namespace {

TEST(PathOf, TurnsRequestURLsIntoPaths) {
  // "chained" starts with a reference, which exercises repeated expansion; "empty" shows that an
  // empty value is dropped like a missing one.
  const Variables variables{{"baseUrl", "https://api.example.com/v1"},
                            {"chained", "{{baseUrl}}/nested"},
                            {"empty", ""},
                            {"bare", "localhost"}};
  // Each want is either the expected path or the exact error message, and both are compared as one
  // string below.
  struct Case {
    std::string url;
    std::string want;  // the path, or the error
  } cases[] = {
      {"  {{baseUrl}}/users/{{id}}?x=1#top ", "/v1/users/{id}"},
      {"{{ baseUrl }}/users/:id", "/v1/users/:id"},
      {"{{chained}}/x", "/v1/nested/x"},
      {"{{missing}}/users", "/users"},
      {"{{empty}}/users", "/users"},
      {"https://h.example.com", "/"},
      {"HTTPS://h.example.com?q=1", "/"},
      {"http://h.example.com#frag", "/"},
      {"http://h.example.com/a%20b/{{ spaced }}", "/a b/{ spaced }"},
      {"/plain", "/plain"},
      {"", "/"},
      {"{{unclosed", "잘못된 주소 변수"},
      {"ftp://host/x", "HTTP 주소가 아닙니다"},
      {"ws://host/x", "HTTP 주소가 아닙니다"},
      {"users/{{id}}", "경로는 /로 시작해야 합니다"},
      {"/bad%zz", "invalid URL escape \"%zz\""},
  };
  for (const Case& c : cases) {
    auto path = PathOf(c.url, variables);
    EXPECT_EQ(path.ok() ? *path : path.error().message(), c.want) << c.url;
  }
}

TEST(PatternOf, WeighsLiteralTextAndMatchesOneSegmentPerParameter) {
  // Weights follow the per-segment rule. "/users/:id/posts" is 100+105+0+105 = 310, and "/{bad
  // name}/{1x}" has no valid names, so both segments are literal: 100+110+104 = 314.
  struct Case {
    std::string path, pattern, canonical;
    int weight;
    std::vector<std::string> matches, misses;
  } cases[] = {
      {"/users/me", "^/users/me$", "/users/me", 307, {"/users/me"}, {"/users/me/", "/users/meme"}},
      {"/users/{id}", "^/users/[^/]+$", "/users/{}", 205, {"/users/42", "/users/a b"}, {"/users/", "/users/1/2"}},
      {"/users/:id/posts", "^/users/[^/]+/posts$", "/users/{}/posts", 310, {"/users/7/posts"}, {"/users//posts"}},
      {"/files/{name}.{ext}", "^/files/[^/]+\\.[^/]+$", "/files/{}.{}", 206, {"/files/a.txt"}, {"/files/a"}},
      {"/v{n}", "^/v[^/]+$", "/v{}", 101, {"/v2"}, {"/v"}},
      {"/a.b/{x}-{y}z", "^/a\\.b/[^/]+\\-[^/]+z$", "/a.b/{}-{}z", 205, {"/a.b/1-2z"}, {"/aXb/1-2z"}},
      {"/{bad name}/{1x}", "^/\\{bad\\ name\\}/\\{1x\\}$", "/{bad name}/{1x}", 314, {"/{bad name}/{1x}"}, {"/a/b"}},
      {"/", "^/$", "/", 200, {"/"}, {"/x"}},
  };
  for (const Case& c : cases) {
    PathPattern got = PatternOf(c.path);
    EXPECT_EQ(got.pattern, c.pattern) << c.path;
    EXPECT_EQ(got.canonical, c.canonical) << c.path;
    EXPECT_EQ(got.weight, c.weight) << c.path;
    // This compiles with default options, not the route compiler's Latin-1 setting; every string
    // matched here is ASCII.
    RE2 re(got.pattern);
    for (const auto& m : c.matches) EXPECT_TRUE(RE2::FullMatch(m, re)) << c.path << " " << m;
    for (const auto& m : c.misses) EXPECT_FALSE(RE2::FullMatch(m, re)) << c.path << " " << m;
  }
}

// Builds a request on model::Request()'s defaults, naming it "요청 " plus the id so error messages
// can quote it.
Json Request(const std::string& id, const std::string& method, const std::string& url, Json examples = Json::array()) {
  Json r = model::Request();
  r["id"] = id;
  r["name"] = "요청 " + id;
  r["method"] = method;
  r["url"] = url;
  r["examples"] = std::move(examples);
  return r;
}

// Replaces the requests and globals of a new model document.
Json Document(std::vector<Json> requests, Json globals = Json::array()) {
  Json doc = model::New("모의");
  doc["requests"] = Json(std::move(requests));
  doc["globals"] = std::move(globals);
  return doc;
}

TEST(Snapshot, OrdersRoutesBySpecificityAndPicksTheFirstUsableExample) {
  // A websocket request is skipped by the snapshot, so the five requests below yield four routes.
  Json ws = Request("ws", "GET", "ws://h/socket");
  ws["protocol"] = "websocket";
  Json off = Request("off", "GET", "{{baseUrl}}/off");
  off["variables"] = Json::array({{{"key", "baseUrl"}, {"value", "http://h/private"}, {"secret", true}}});
  // byId's first example has status 101 and is skipped, so "+201" is chosen and "200" is never
  // reached. "none" has no usable status, so its route keeps the defaults. The secret global
  // "unused" is dropped.
  auto routes = Snapshot(Document(
      {Request("byId", "GET", "{{baseUrl}}/users/{{id}}",
               Json::parse(
                   R"([{"status":"101","body":"no"},{"status":"+201","body":"made","contentType":"application/json"},
                               {"status":"200","body":"later"}])")),
       Request("me", "GET", "{{baseUrl}}/users/me", Json::parse(R"([{"status":"default","body":"me"}])")),
       Request("none", "POST", "{{baseUrl}}/users", Json::parse(R"([{"status":"101"},{"status":""}])")), ws, off},
      Json::array({{{"key", "baseUrl"}, {"value", "https://api.example.com/api"}},
                   {{"key", "unused"}, {"value", "x"}, {"secret", true}}})));
  ASSERT_TRUE(routes.ok()) << routes.error().message();
  ASSERT_EQ(routes->size(), 4u);
  const Route& me = (*routes)[0];
  EXPECT_EQ(me.canonical, "/api/users/me");
  // The weight is 100 + "api" 103 + "users" 105 + "me" 102 = 410.
  EXPECT_EQ(me.weight, 410);
  EXPECT_EQ(me.status, 200);
  EXPECT_EQ(me.body, "me");
  EXPECT_EQ(me.contentType, "text/plain; charset=utf-8");
  const Route& byId = (*routes)[1];  // equal weights keep document order
  EXPECT_EQ(byId.canonical, "/api/users/{}");
  // The parameter segment adds nothing, so this ties with "/api/users" at 100+103+105 = 308.
  EXPECT_EQ(byId.weight, 308);
  EXPECT_EQ(byId.status, 201);  // "+201", read as the workspace validation reads it
  EXPECT_EQ(byId.body, "made");
  EXPECT_EQ(byId.contentType, "application/json");
  const Route& users = (*routes)[2];
  EXPECT_EQ(users.canonical, "/api/users");
  EXPECT_EQ(users.weight, 308);
  EXPECT_EQ(users.method, "POST");
  EXPECT_EQ(users.status, 200);
  EXPECT_EQ(users.body, "Corvane mock response\n");
  // A secret request variable does not take the place of the public global.
  EXPECT_EQ((*routes)[3].canonical, "/api/off");
}

TEST(Snapshot, RefusesWhatCannotBeServed) {
  // Each document fails for one reason: two parameter styles collapsing to one canonical form, a
  // non-HTTP scheme, a line break in Content-Type, and a body one byte over 8 MiB (8388608).
  struct Case {
    Json document;
    std::string error;
  } cases[] = {
      {Document({Request("a", "GET", "{{baseUrl}}/users/{{id}}"), Request("b", "GET", "{{baseUrl}}/users/:id")}),
       "같은 메서드와 모의 경로 패턴이 겹칩니다. 중복 요청을 정리하세요"},
      {Document({Request("a", "GET", "ftp://host/x")}),
       "요청 \"요청 a\"의 모의 경로를 확인하세요: HTTP 주소가 아닙니다"},
      {Document(
           {Request("a", "GET", "/x", Json::parse(R"([{"status":"200","contentType":"text/plain\r\nX-Evil: 1"}])"))}),
       "응답 Content-Type에 줄바꿈을 넣을 수 없습니다"},
      {Document({Request("a", "GET", "/x", Json::array({{{"status", "200"}, {"body", std::string(8388609, 'x')}}}))}),
       "모의 응답 본문은 최대 8MB입니다"},
  };
  for (const Case& c : cases) {
    auto routes = Snapshot(c.document);
    // ASSERT ends the test on an unexpected success before error() is read.
    ASSERT_FALSE(routes.ok()) << c.error;
    EXPECT_EQ(routes.error().message(), c.error);
  }
  // A global marked secret never expands a leading reference: the rest is the path.
  auto routes = Snapshot(Document({Request("a", "GET", "{{baseUrl}}/users")},
                                  Json::array({{{"key", "baseUrl"}, {"value", ""}, {"secret", true}}})));
  ASSERT_TRUE(routes.ok());
  EXPECT_EQ((*routes)[0].canonical, "/users");
  // The same methods on different shapes, and different methods on one shape, are fine.
  EXPECT_TRUE(Snapshot(Document({Request("a", "GET", "/a/{x}"), Request("b", "POST", "/a/{y}"),
                                 Request("c", "GET", "/a/{x}/b")}))
                  .ok());
}

}  // namespace
}  // namespace corvane::mockserver
