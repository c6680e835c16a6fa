/*
 * Tests drive OpenAPI through small workspaces built with local helpers and check each part of the
 * mapping against exact expected JSON and issue lists. Request and Workspace start from the
 * model's defaults and set only what a test needs. Generate runs the generation and records a
 * failure when it does not succeed. Issues flattens each issue to "id path: reason", so a whole
 * list, order included, can be compared at once. The tests cover the root document, failure cases,
 * paths and parameters, servers, overlapping paths, bodies, responses, security schemes and secret
 * scrubbing.
 */
#include "apidocs/openapi.h"

#include <gtest/gtest.h>

#include "model/model.h"

namespace corvane::apidocs {
namespace {

// Fields not set here keep the defaults of model::Request(). The name "요청 <id>" is what a later
// test expects back as the operation summary.
Json Request(const std::string& id, const std::string& method, const std::string& url) {
  Json r = model::Request();
  r["id"] = id;
  r["name"] = "요청 " + id;
  r["method"] = method;
  r["url"] = url;
  return r;
}

// The given requests replace whatever list model::New put in the workspace. Globals default to an
// empty array, so no variable resolves unless a test passes some.
Json Workspace(std::vector<Json> requests, Json globals = Json::array()) {
  Json doc = model::New("문서 작업공간");
  doc["requests"] = Json(std::move(requests));
  doc["globals"] = std::move(globals);
  return doc;
}

// On failure this returns an empty Generated, so the test's later expectations fail instead of
// reading a value from an error result. error() is only read when the result is not ok.
Generated Generate(const Json& doc, const std::string& environment = "") {
  auto generated = OpenAPI(doc, environment);
  EXPECT_TRUE(generated.ok()) << (generated.ok() ? "" : generated.error().message());
  return generated.ok() ? std::move(*generated) : Generated{};
}

// The vector keeps the generator's issue order, so comparing whole vectors also checks that order.
std::vector<std::string> Issues(const Generated& g) {
  std::vector<std::string> out;
  for (const Issue& issue : g.issues) out.push_back(issue.requestId + " " + issue.path + ": " + issue.reason);
  return out;
}

// A websocket request gives no operation. The paths object stays empty, there is no components
// key, the servers list falls back to "/", and one issue is recorded under "protocol".
TEST(OpenAPI, AWorkspaceWithoutHTTPRequestsHasOnlyTheRootServer) {
  Json ws = Request("ws", "GET", "wss://echo.example.com/socket");
  ws["protocol"] = "websocket";
  Generated g = Generate(Workspace({ws}));
  EXPECT_EQ(g.document["openapi"], "3.0.3");
  EXPECT_EQ(
      g.document["info"],
      (Json{{"title", "문서 작업공간"}, {"version", "1.0.0"}, {"description", std::string(kDocumentDescription)}}));
  EXPECT_EQ(g.document["servers"], Json::parse(R"([{"url":"/"}])"));
  EXPECT_EQ(g.document["paths"], Json::object());
  EXPECT_FALSE(g.document.contains("components"));
  EXPECT_EQ(Issues(g),
            std::vector<std::string>{"ws protocol: HTTP 이외의 프로토콜은 OpenAPI 작업으로 내보내지 않았습니다"});
}

// Unlike a bad URL, which is skipped with an issue, an unknown environment id and a lowercase
// method both fail the whole generation.
TEST(OpenAPI, FailsOnlyOnAnInvalidWorkspaceOrAnUnknownEnvironment) {
  Json doc = Workspace({Request("a", "GET", "/a")});
  EXPECT_EQ(OpenAPI(doc, "nope").error().message(), "문서를 만들 환경을 찾지 못했습니다");
  doc["requests"][0]["method"] = "get";
  EXPECT_EQ(OpenAPI(doc, "").error().message(), "HTTP 메서드를 확인하세요");
}

TEST(OpenAPI, MapsPathsParametersAndServers) {
  Json user = Request("user", "GET", "{{baseUrl}}/users/:id?expand=profile&active=true");
  user["description"] = "한 사용자";
  user["query"] = Json::array({{{"key", "access_token"}, {"value", "qt-123456"}},
                               {{"key", "fields"}, {"value", "{{fields}}"}},
                               {{"key", "off"}, {"value", "x"}, {"enabled", false}},
                               {{"key", "expand"}, {"value", "again"}}});
  user["headers"] = Json::array({{{"key", "Authorization"}, {"value", "Bearer ab-777777"}},
                                 {{"key", "X-Custom-Token"}, {"value", "ct-1"}},
                                 {{"key", "accept"}, {"value", "application/json"}},
                                 {{"key", "X-Trace"}, {"value", "trace-1"}}});
  Json other = Request("other", "POST", "https://other.example.com/items");
  Json doc = Workspace({user, other}, Json::array({{{"key", "baseUrl"}, {"value", "https://api.example.com"}},
                                                   {{"key", "id"}, {"value", "42"}},
                                                   {{"key", "fields"}, {"value", "name,email"}}}));
  // With the default empty environment id, only globals resolve variables.
  Generated g = Generate(doc);
  // The root servers are the hosts of both requests, in request order. Here the host of "other"
  // comes second.
  EXPECT_EQ(g.document["servers"],
            Json::parse(R"([{"url":"https://api.example.com"},{"url":"https://other.example.com"}])"));
  const Json& op = g.document["paths"]["/users/{id}"]["get"];
  EXPECT_EQ(op["operationId"], "request_user");
  EXPECT_EQ(op["summary"], "요청 user");
  EXPECT_EQ(op["description"], "한 사용자");
  // Each operation also lists its own server.
  EXPECT_EQ(op["servers"], Json::parse(R"([{"url":"https://api.example.com"}])"));
  // The expected list shows several rules. Disabled "off" is dropped. The table's "expand" loses
  // to the URL's "expand=profile". "access_token" gets no example, only a writeOnly schema and a
  // prompt. "fields" takes its example from the global. Of the headers, only X-Trace becomes a
  // parameter: Authorization, X-Custom-Token and accept do not appear.
  EXPECT_EQ(op["parameters"], Json::parse(R"([
    {"name":"id","in":"path","required":true,"schema":{"type":"string"},"example":"42"},
    {"name":"active","in":"query","required":false,"schema":{"type":"string"},"example":"true"},
    {"name":"expand","in":"query","required":false,"schema":{"type":"string"},"example":"profile"},
    {"name":"access_token","in":"query","required":false,"schema":{"type":"string","writeOnly":true},
     "description":"개인 인증값을 입력하세요"},
    {"name":"fields","in":"query","required":false,"schema":{"type":"string"},"example":"name,email"},
    {"name":"X-Trace","in":"header","required":false,"schema":{"type":"string"},"example":"trace-1"}])"));
  // A request with no saved examples gets a single default response.
  EXPECT_EQ(op["responses"], Json::parse(R"({"default":{"description":"저장된 응답 예시가 없습니다"}})"));
  EXPECT_FALSE(op.contains("requestBody"));
  EXPECT_FALSE(op.contains("security"));
  // The duplicate "expand" is the only issue. The dropped headers and the disabled entry add none.
  EXPECT_EQ(Issues(g), std::vector<std::string>{"user parameters: 이름과 위치가 같은 파라미터는 하나만 내보냈습니다"});
  // Two operations, one GET and one POST, across two paths.
  EXPECT_EQ(OperationCount(g.document), 2);
}

TEST(OpenAPI, ASecretBaseAddressBecomesARelativePath) {
  Json r = Request("r", "GET", "{{baseUrl}}/v1/ping");
  // The secret baseUrl has no public value to stand in for it.
  Json doc = Workspace({r}, Json::array({{{"key", "baseUrl"}, {"value", ""}, {"secret", true}}}));
  Generated g = Generate(doc);
  // The address is left relative, so only the root "/" server remains.
  EXPECT_EQ(g.document["servers"], Json::parse(R"([{"url":"/"}])"));
  EXPECT_TRUE(g.document["paths"].contains("/v1/ping"));
  EXPECT_EQ(Issues(g), std::vector<std::string>{"r url: 주소 변수의 공개 기본값이 없어 상대 경로로 내보냈습니다"});
}

TEST(OpenAPI, OverlappingPathShapesKeepTheFirstRequest) {
  // "{{x}}", ":y" and "{y}" all give the same shape, /a/{one segment}. The first GET keeps its own
  // name, and the later GET "y" is dropped. The POST survives because its method differs. The
  // mailto URL is rejected and skipped.
  Generated g = Generate(Workspace({Request("x", "GET", "/a/{{x}}"), Request("y", "GET", "/a/:y"),
                                    Request("p", "POST", "/a/{y}"), Request("bad", "GET", "mailto:me@example.com")}));
  EXPECT_EQ(g.document["paths"]["/a/{x}"].size(), 1u);
  EXPECT_TRUE(g.document["paths"]["/a/{y}"].contains("post"));
  EXPECT_FALSE(g.document["paths"]["/a/{y}"].contains("get"));
  // Issues follow request order: the overlap on "y" comes before the bad URL of "bad".
  EXPECT_EQ(Issues(g), (std::vector<std::string>{"y url: 같은 HTTP 메서드와 경로 패턴이 겹쳐 뒤의 요청을 생략했습니다",
                                                 "bad url: HTTP 주소나 경로를 확인하세요. 이 요청은 생략했습니다"}));
}

TEST(OpenAPI, RequestBodiesByMode) {
  auto withBody = [](const std::string& id, Json body) {
    Json r = Request(id, "POST", "/" + id);
    r["body"] = std::move(body);
    return r;
  };
  // The disabled lowercase content-type is ignored. The enabled Content-Type sets the media type
  // to application/xml.
  Json text = withBody("text", {{"mode", "text"}, {"text", "<note password=p-1234/>"}});
  text["headers"] = Json::array({{{"key", "content-type"}, {"value", "text/html"}, {"enabled", false}},
                                 {{"key", "Content-Type"}, {"value", "application/xml"}}});
  Json doc = Workspace({
      withBody("json", {{"mode", "json"}, {"text", R"({"name":"a","client_secret":"cs-1","n":[1]})"}}),
      withBody("badjson", {{"mode", "json"}, {"text", "{nope"}}),
      text,
      withBody("gql", {{"mode", "graphql"}, {"query", "{ me { id } }"}, {"variables", ""}}),
      withBody("gqlvars", {{"mode", "graphql"}, {"query", "q"}, {"variables", R"({"id":7})"}}),
      withBody("form", {{"mode", "urlencoded"},
                        {"fields", Json::array({{{"key", "user"}, {"value", "kim"}},
                                                {{"key", "user"}, {"value", "lee"}},
                                                {{"key", "password"}, {"value", "pw-999"}},
                                                {{"key", ""}, {"value", "ignored"}}})}}),
      withBody("none", {{"mode", "none"}}),
  });
  Generated g = Generate(doc);
  const Json& paths = g.document["paths"];
  // The schema is inferred from the example. The array [1] gives items of type number. The key
  // client_secret stays in the schema, but its value is redacted in the example.
  EXPECT_EQ(paths["/json"]["post"]["requestBody"], Json::parse(R"({"required":false,"content":{"application/json":{
    "schema":{"type":"object","properties":{"name":{"type":"string"},"client_secret":{"type":"string"},
              "n":{"type":"array","items":{"type":"number"}}}},
    "example":{"name":"a","client_secret":"[REDACTED]","n":[1]}}}})"));
  // Invalid JSON keeps the media type with an empty schema and no example.
  EXPECT_EQ(paths["/badjson"]["post"]["requestBody"],
            Json::parse(R"({"required":false,"content":{"application/json":{"schema":{}}}})"));
  // Everything after "password=" is replaced, including the closing "/>".
  EXPECT_EQ(paths["/text"]["post"]["requestBody"]["content"]["application/xml"]["example"],
            "<note password=[REDACTED]");
  // Empty GraphQL variables become an empty object, and an issue says so.
  EXPECT_EQ(paths["/gql"]["post"]["requestBody"]["content"]["application/json"]["example"],
            Json::parse(R"({"query":"{ me { id } }","variables":{}})"));
  EXPECT_EQ(paths["/gqlvars"]["post"]["requestBody"]["content"]["application/json"]["example"],
            Json::parse(R"({"query":"q","variables":{"id":7}})"));
  // For the repeated key "user" the last value, "lee", wins. The entry with an empty key is
  // dropped, and the password value is redacted.
  EXPECT_EQ(paths["/form"]["post"]["requestBody"]["content"]["application/x-www-form-urlencoded"]["example"],
            Json::parse(R"({"user":"lee","password":"[REDACTED]"})"));
  // Mode "none" gives no requestBody at all.
  EXPECT_FALSE(paths["/none"]["post"].contains("requestBody"));
  const std::string gqlBody =
      "body: GraphQL 실행 본문을 HTTP JSON 예시로 내보냈으며 GraphQL 스키마는 포함하지 않았습니다";
  // Both GraphQL requests get the body issue. For "gql" the body issue comes before its variables
  // issue.
  EXPECT_EQ(Issues(g),
            (std::vector<std::string>{
                "badjson body: JSON 문법이 올바르지 않아 본문 예시를 생략했습니다", "gql " + gqlBody,
                "gql body/variables: GraphQL 변수 문법이 올바르지 않아 빈 객체로 내보냈습니다", "gqlvars " + gqlBody}));
}

TEST(OpenAPI, ResponsesFromExamples) {
  Json r = Request("r", "GET", "/r");
  // Examples 3 ("no status") and 4 ("+201") have invalid statuses and are skipped.
  r["examples"] = Json::parse(R"([
    {"name":"ok","status":"200","contentType":"application/json","body":"{\"id\":1,\"token\":\"t\"}"},
    {"name":"broken","status":"200","contentType":"application/json","body":"not json"},
    {"name":"no status","body":"x"},
    {"name":"signed","status":"+201","body":"x"},
    {"name":"plain","status":"default","body":"hello"},
    {"name":"second 200","status":"200","contentType":"application/json","body":"[true]"}])");
  Generated g = Generate(Workspace({r}));
  // Example keys count the position in the full list from 1, so skipped entries leave gaps
  // (example_3 and example_4 are missing). The 200 schema expected here is the one inferred from
  // example_6, [true]. The broken JSON example stays as a string. The default example has no
  // content type and comes out as text/plain with a string schema. The "token" value is redacted.
  EXPECT_EQ(g.document["paths"]["/r"]["get"]["responses"], Json::parse(R"({
    "200":{"description":"저장된 응답 예시","content":{"application/json":{
      "schema":{"type":"array","items":{"type":"boolean"}},
      "examples":{"example_1":{"summary":"ok","value":{"id":1,"token":"[REDACTED]"}},
                  "example_2":{"summary":"broken","value":"not json"},
                  "example_6":{"summary":"second 200","value":[true]}}}}},
    "default":{"description":"저장된 응답 예시","content":{"text/plain":{
      "schema":{"type":"string"},"examples":{"example_5":{"summary":"plain","value":"hello"}}}}}})"));
  // Each skipped status gives its own identical issue, so two appear.
  EXPECT_EQ(Issues(g),
            (std::vector<std::string>{"r examples/body: JSON 응답 예시의 문법을 확인하세요. 문자열 예시로 내보냈습니다",
                                      "r examples/status: HTTP 상태 코드가 올바르지 않은 응답 예시를 생략했습니다",
                                      "r examples/status: HTTP 상태 코드가 올바르지 않은 응답 예시를 생략했습니다"}));
}

TEST(OpenAPI, SecuritySchemesAndUnconvertedParts) {
  auto withAuth = [](const std::string& id, Json auth) {
    Json r = Request(id, "GET", "/" + id);
    r["auth"] = std::move(auth);
    return r;
  };
  // The empty tests script and the status check each count once, in the scripts and tests issues.
  Json scripted = withAuth("basic", {{"type", "basic"}, {"username", "u"}, {"password", "p"}});
  scripted["scripts"] = {{"preRequest", "pm.variables.set('a', 1)"}, {"tests", ""}};
  scripted["tests"] = Json::array({{{"type", "status"}, {"expected", 200}}});
  scripted["schema"] = Json::object();
  Generated g = Generate(Workspace({
      scripted,
      withAuth("bearer", {{"type", "bearer"}, {"token", "{{token}}"}}),
      withAuth("key", {{"type", "apiKey"}, {"key", "X-Key"}, {"value", "k-1"}, {"in", "query"}}),
      withAuth("key2", {{"type", "apiKey"}, {"key", "X-Key"}, {"value", "k-1"}}),
      withAuth("lower", {{"type", "apikey"}, {"key", "X-Key"}}),
  }));
  // Scheme names are fixed for basic and bearer. apiKey schemes are named after the request id, so
  // "key" and "key2" do not collide. "in" defaults to header when it is missing.
  EXPECT_EQ(g.document["components"]["securitySchemes"], Json::parse(R"({
    "basicAuth":{"type":"http","scheme":"basic"},
    "bearerAuth":{"type":"http","scheme":"bearer"},
    "apiKey_key":{"type":"apiKey","in":"query","name":"X-Key"},
    "apiKey_key2":{"type":"apiKey","in":"header","name":"X-Key"}})"));
  EXPECT_EQ(g.document["paths"]["/key"]["get"]["security"], Json::parse(R"([{"apiKey_key":[]}])"));
  // The type "apikey" is not recognised because the match is case-sensitive. The request gets no
  // security entry, and an issue is recorded.
  EXPECT_FALSE(g.document["paths"]["/lower"]["get"].contains("security"));
  // For one request, the issues come in the order schema, scripts, tests.
  EXPECT_EQ(Issues(g),
            (std::vector<std::string>{
                "basic schema: 추가 스키마와 외부 참조를 가져오지 않고 지원되는 예시에서 스키마를 추론했습니다",
                "basic scripts: 실행 스크립트는 API 문서에 포함하지 않았습니다",
                "basic tests: 실행 검사와 응답 변수 추출은 OpenAPI에 변환하지 않았습니다",
                "lower auth: 지원하지 않는 인증 헬퍼를 문서에서 생략했습니다"}));
}

TEST(OpenAPI, SecretsNeverReachTheDocument) {
  // Secrets arrive through several routes: a query value, "password=" text in the name, a bearer
  // header, the same token repeated in another header, a secret request variable, and an
  // environment value.
  Json r = Request("r", "POST", "https://api.example.com/login?api_key=qk-424242");
  r["name"] = "login with password=hunter22";
  r["description"] = "uses {{session}} then {{public}}";
  r["headers"] = Json::array(
      {{{"key", "Authorization"}, {"value", "Bearer zz-abcdef"}}, {{"key", "X-Echo"}, {"value", "zz-abcdef"}}});
  r["variables"] = Json::array({{{"key", "session"}, {"value", "sv-777777"}, {"secret", true}}});
  Json later = Request("later", "GET", "/later/{{session}}");
  later["description"] = "{{session}} sv-777777";
  Json doc = Workspace({r, later}, Json::array({{{"key", "public"}, {"value", "pub"}}}));
  doc["environments"] = Json::array(
      {{{"id", "env"}, {"name", "env"}, {"values", Json::array({{{"key", "password"}, {"value", "envpw-1"}}})}}});
  Generated g = Generate(doc);
  // The check searches the whole encoded document, not selected fields. The environment's value is
  // covered even though no environment is selected.
  const std::string text = EncodeJson(g.document);
  for (const char* secret : {"qk-424242", "hunter22", "zz-abcdef", "sv-777777", "envpw-1"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
  const Json& op = g.document["paths"]["/login"]["post"];
  EXPECT_EQ(op["summary"], "login with password=[REDACTED]");
  // The reference to a secret variable is redacted. {{public}} stays as a literal in the
  // description and is not replaced by its global value.
  EXPECT_EQ(op["description"], "uses [REDACTED] then {{public}}");
  // The variable was marked secret in another request: its references stay hidden here too.
  EXPECT_EQ(g.document["paths"]["/later/{session}"]["get"]["description"], "[REDACTED] [REDACTED]");
}

}  // namespace
}  // namespace corvane::apidocs
