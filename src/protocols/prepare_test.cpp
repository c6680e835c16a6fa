/*
 * Tests Prepare and Expand. A table of small changes to one valid WebSocket request checks that
 * each step refuses with its own message, and further tests cover the URL, header and limit
 * results of a successful preparation, the secrets collected on the way, the forms of
 * authentication and the gRPC method fallback. Expand is checked separately for its single pass
 * and its size limit.
 */
#include "protocols/prepare.h"

#include <gtest/gtest.h>

namespace corvane::protocols {
namespace {

// Pairs are enabled and not secret unless a test says otherwise.
httprunner::Pair P(std::string key, std::string value, bool enabled = true, bool secret = false) {
  return {std::move(key), std::move(value), enabled, secret};
}

// An authentication of a type with its fields in the stored order.
httprunner::Auth A(std::string type, std::string token = {}, std::string username = {}, std::string password = {},
                   std::string key = {}, std::string value = {}, std::string in = {}) {
  return {std::move(type), std::move(token), std::move(username), std::move(password),
          std::move(key),  std::move(value), std::move(in)};
}

// The default URL passes every check, so a case that changes one field is refused at that field
// alone.
Request WebSocketRequest(std::string url = "ws://127.0.0.1:9/chat") {
  Request request;
  request.id = "r1";
  request.protocol = "websocket";
  request.url = std::move(url);
  return request;
}

// An empty string stands for success, so a case that wrongly passes shows up as a mismatch with
// its expected message.
std::string PrepareError(const Request& request, const Options& options = {}) {
  auto prepared = Prepare(request, options);
  return prepared.ok() ? std::string() : prepared.error().message();
}

TEST(PrepareTest, RefusesWithTheMessageOfEachStep) {
  struct Case {
    const char* what;
    std::function<void(Request&)> change;
    std::string message;
  };
  // Both a and b are missing in the second case, and the message names b, the last missing
  // reference; the spaces in {{ b }} are not part of the name.
  const std::vector<Case> cases = {
      {"text over 1 MB", [](Request& r) { r.body.text = std::string(1048577, 'a'); }, "요청 값은 최대 1MB입니다"},
      {"missing variable, last one named", [](Request& r) { r.url = "ws://{{a}}/{{ b }}"; }, "변수 값을 입력하세요: b"},
      {"braces left over", [](Request& r) { r.url = "ws://h/{{{}}"; }, "변수 치환 형식이나 크기를 확인하세요"},
      {"URL over 20,000 bytes", [](Request& r) { r.url = "ws://h/" + std::string(20000, 'a'); },
       "요청 주소가 너무 깁니다"},
      {"user information", [](Request& r) { r.url = "ws://u:p@h/"; },
       "전체 요청 주소를 입력하고 인증 정보는 인증 항목에 넣으세요"},
      {"no host", [](Request& r) { r.url = "/only/path"; },
       "전체 요청 주소를 입력하고 인증 정보는 인증 항목에 넣으세요"},
      {"websocket over http", [](Request& r) { r.url = "http://h/"; },
       "WebSocket 주소는 ws:// 또는 wss://로 시작해야 합니다"},
      {"sse over ws",
       [](Request& r) {
         // The protocol is matched in any case, so the refusal comes from the ws scheme alone.
         r.protocol = "SSE";
         r.url = "ws://h/";
       },
       "SSE 주소는 http:// 또는 https://로 시작해야 합니다"},
      {"grpc over https",
       [](Request& r) {
         r.protocol = "grpc";
         r.url = "https://h/";
       },
       "gRPC 주소는 grpc:// 또는 grpcs://로 시작해야 합니다"},
      {"unknown protocol", [](Request& r) { r.protocol = "mqtt"; }, "지원하지 않는 프로토콜입니다"},
      {"2001 headers", [](Request& r) { r.headers.resize(2001, P("X-A", "1")); }, "헤더/매개변수 목록이 너무 큽니다"},
      {"bad header name", [](Request& r) { r.headers.push_back(P("X A", "1")); }, "헤더 이름과 값을 확인하세요"},
      {"line feed in header value", [](Request& r) { r.headers.push_back(P("X-A", "1\n2")); },
       "헤더 이름과 값을 확인하세요"},
      {"basic with CR", [](Request& r) { r.auth = A("basic", "", "a\r", "p"); }, "Basic 인증 정보를 확인하세요"},
      {"empty bearer", [](Request& r) { r.auth = A("Bearer"); }, "Bearer 토큰을 확인하세요"},
      {"api key without key", [](Request& r) { r.auth = A("apikey", "", "", "", "", "v"); }, "API 키를 확인하세요"},
      {"api key header name", [](Request& r) { r.auth = A("api-key", "", "", "", "X Key", "v"); },
       "API 키 헤더 이름을 확인하세요"},
      {"unknown auth", [](Request& r) { r.auth = A("digest"); }, "지원하지 않는 인증 방식입니다"},
      {"timeout too long", [](Request& r) { r.settings.timeout = 300001; }, "제한 시간은 1~300000ms입니다"},
      {"negative timeout", [](Request& r) { r.settings.timeout = -1; }, "제한 시간은 1~300000ms입니다"},
      {"duration 400000", [](Request& r) { r.stream.durationMs = 400000; }, "스트림 시간은 최대 300000ms입니다"},
      {"1001 messages", [](Request& r) { r.stream.maxMessages = 1001; }, "메시지 수는 1~1000개입니다"},
  };
  // The request is rebuilt on every pass so that no change carries into the next case.
  for (const Case& c : cases) {
    Request request = WebSocketRequest();
    c.change(request);
    EXPECT_EQ(PrepareError(request), c.message) << c.what;
  }
}

TEST(PrepareTest, BuildsURLHeadersAndLimits) {
  // The scheme is lowered, the host comes from a variable, the space in the path becomes %20 and
  // the fragment is dropped. The URL's own z=1&a=2 are merged with the enabled query pairs and
  // sorted by name, the URL's a=2 staying before the added a=3 and the space in "value 1" written
  // as +.
  Request request = WebSocketRequest("WS://{{host}}/a b?z=1&a=2#frag");
  request.protocol = "WebSocket";
  request.query = {P("b", "{{v}}"), P("off", "x", false), P("a", "3")};
  // Two header pairs under one lower-case name end up under the canonical name X-Trace, with their
  // values in order.
  request.headers = {P("x-trace", "{{v}}"), P("x-trace", "second")};
  request.stream.maxMessages = 1000;
  // No timeout setting is given, so the stream duration of 5000 ms becomes the prepared timeout,
  // as checked below.
  request.stream.durationMs = 5000;
  Options options;
  options.variables = {{"host", "127.0.0.1:8080"}, {"v", "value 1"}};
  auto prepared = Prepare(request, options);
  ASSERT_TRUE(prepared.ok()) << prepared.error().message();
  EXPECT_EQ(prepared->protocol, "websocket");
  EXPECT_EQ(prepared->url.String(), "ws://127.0.0.1:8080/a%20b?a=2&a=3&b=value+1&z=1");
  EXPECT_EQ(prepared->headers.at("X-Trace"), (std::vector<std::string>{"value 1", "second"}));
  EXPECT_EQ(prepared->timeout.count(), 5000);
  EXPECT_EQ(prepared->maxMessages, 1000);

  // With no settings, the limits fall back to kDefaultTimeoutMs and kDefaultMaxMessages.
  Request defaults = WebSocketRequest();
  auto plain = Prepare(defaults, {});
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->timeout.count(), 30000);
  EXPECT_EQ(plain->maxMessages, 100);
}

// Secrets come from four sources: query names private by name (access_token) or marked (sig),
// headers private by name (Cookie) or marked (X-Custom), marked variables, and the authentication.
// X-Api-Key and plain=1 stay visible.
TEST(PrepareTest, CollectsEverySecretTheRequestUses) {
  Request request = WebSocketRequest("wss://h/?access_token=fromurl&plain=1");
  request.query = {P("sig", "q-secret", true, true)};
  request.headers = {P("Cookie", "c=1"), P("X-Api-Key", "not-private-by-name"), P("X-Custom", "h-secret", true, true)};
  // The variable is marked secret but has no value here, so the run's secret of the same name
  // supplies "vault-pw".
  request.variables = {P("pw", "", true, true)};
  request.auth = A("bearer", "{{tok}}");
  Options options;
  options.variables = {{"tok", "tok-1234"}};
  // The empty secret is not collected, since the values set never holds an empty text.
  options.secrets = {{"pw", "vault-pw"}, {"empty", ""}};
  auto prepared = Prepare(request, options);
  ASSERT_TRUE(prepared.ok()) << prepared.error().message();
  const Privacy& privacy = prepared->privacy;
  EXPECT_EQ(privacy.values,
            (httprunner::TextSet{"Bearer tok-1234", "c=1", "fromurl", "h-secret", "q-secret", "tok-1234", "vault-pw"}));
  EXPECT_EQ(privacy.queries, (httprunner::TextSet{"access_token", "sig"}));
  // Header names are collected in lower case, and X-Api-Key is not among them.
  EXPECT_EQ(privacy.headers, (httprunner::TextSet{"cookie", "x-custom"}));
  EXPECT_EQ(prepared->headers.at("Authorization"), std::vector<std::string>{"Bearer tok-1234"});
}

TEST(PrepareTest, AuthenticationForms) {
  Request basic = WebSocketRequest();
  // The encoded credential is collected as a secret, as well as the full header value.
  basic.auth = A("basic", "", "user", "pa ss");
  auto prepared = Prepare(basic, {});
  ASSERT_TRUE(prepared.ok());
  EXPECT_EQ(prepared->headers.at("Authorization"), std::vector<std::string>{"Basic dXNlcjpwYSBzcw=="});
  EXPECT_TRUE(prepared->privacy.values.count("dXNlcjpwYSBzcw=="));

  // An API key placed in the query replaces the URL's existing key rather than adding a second
  // one.
  Request inQuery = WebSocketRequest("ws://h/?key=old");
  inQuery.auth = A("apikey", "", "", "", "key", "k-value", "query");
  prepared = Prepare(inQuery, {});
  ASSERT_TRUE(prepared.ok());
  EXPECT_EQ(prepared->url.rawQuery, "key=k-value");
  EXPECT_TRUE(prepared->privacy.queries.count("key"));
}

TEST(PrepareTest, GrpcMethodFallsBackToThePath) {
  // With no grpc.method set, the method is taken from the URL path without its leading slash.
  Request request = WebSocketRequest("grpc://h:50051/pkg.Service/Method");
  request.protocol = "grpc";
  auto prepared = Prepare(request, {});
  ASSERT_TRUE(prepared.ok());
  EXPECT_EQ(prepared->method, "pkg.Service/Method");
}

// A reference may have spaces inside its braces. In "{{{name}}" the first brace stays as literal
// text, giving "{v".
TEST(ExpandTest, ReplacesInOnePass) {
  const std::map<std::string, std::string> variables = {{"a", "{{b}}"}, {"b", "x"}, {"name", "v"}};
  EXPECT_EQ(*Expand("{{ name }}-{{{name}}", {{"name", "v"}}), "v-{v");
  // A value that itself looks like a reference is not expanded again, and is then refused.
  EXPECT_EQ(Expand("{{a}}", variables).error().message(), "변수 치환 형식이나 크기를 확인하세요");
  // Two copies of 600000 bytes make 1200000 bytes, more than kMaxExpandedBytes (1048576).
  EXPECT_EQ(Expand("{{big}}{{big}}", {{"big", std::string(600000, 'x')}}).error().message(),
            "변수 치환 형식이나 크기를 확인하세요");
}

}  // namespace
}  // namespace corvane::protocols
