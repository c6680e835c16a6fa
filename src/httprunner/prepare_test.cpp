/*
 * Exercises Prepare, CheckedURL and ValidHeader through table-driven cases, and ends with a check
 * on NewID. Each case starts from the plain GET that Get builds, changes one thing, and runs the
 * two-argument Prepare overload. That overload's workspace supplies host=api.test and user=alice,
 * so substituted texts can be compared exactly. Failure tables compare only the returned message.
 * Success tests check the encoded query, header values joined by Header, the body and its content
 * type, and the exact secret and private-name sets that are later handed to the redactor.
 */
#include "httprunner/prepare.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/encoding.h"
#include "base/ids.h"
#include "httprunner/test_support.h"

namespace corvane::httprunner {
namespace {

using namespace testsupport;

// Leaving enabled unset yields a pair the cases treat as enabled; passing false disables it.
Pair P(std::string key, std::string value, std::optional<bool> enabled = std::nullopt) {
  return Pair{std::move(key), std::move(value), enabled, false};
}

// A minimal valid request with no body, so a case that changes one field fails only on that field.
Request Get(std::string url = "https://api.test/items") {
  Request request;
  request.id = "r1";
  request.method = "GET";
  request.url = std::move(url);
  return request;
}

// Overload that calls the five-argument Prepare with a fixed workspace, no environment and no run
// values, and with only the private values a case passes.
corvane::Result<Prepared> Prepare(const Request& request, const VariableMap& privateValues = {}) {
  // The first list holds the workspace variables host and user; the second list is empty.
  const Workspace values{{P("host", "api.test"), P("user", "alice")}, {}};
  return Prepare(values, "", privateValues, {}, request);
}

std::string Header(const Prepared& p, const std::string& name) {
  auto it = p.headers.find(name);
  if (it == p.headers.end()) return "<none>";
  std::string joined;
  for (const std::string& v : it->second) joined += (joined.empty() ? "" : "|") + v;
  return joined;
}

TEST(Prepare, RefusesMalformedRequestsWithTheirMessage) {
  // 600 KiB each: one such form field fits under the 1 MiB body limit, but two together exceed it.
  const std::string hugeValue(600 * 1024, 'x');
  const struct {
    const char* name;
    std::function<void(Request&)> change;
    std::string_view message;
  } cases[] = {
      {"lower-case method", [](Request& r) { r.method = "get"; }, kBadMethod},
      {"unknown method", [](Request& r) { r.method = "TRACE"; }, kBadMethod},
      {"timeout 99", [](Request& r) { r.settings.timeout = 99; }, kBadTimeout},
      {"timeout 300001", [](Request& r) { r.settings.timeout = 300001; }, kBadTimeout},
      {"negative timeout", [](Request& r) { r.settings.timeout = -1; }, kBadTimeout},
      {"missing variable", [](Request& r) { r.url = "https://{{nope}}/"; }, "변수 값을 입력하세요: nope"},
      {"URL over 20000 bytes", [](Request& r) { r.url = "https://a.test/" + std::string(20000, 'a'); }, kURLTooLarge},
      {"unparsable URL", [](Request& r) { r.url = "https://a.test:x/"; }, kBadURL},
      {"ftp scheme", [](Request& r) { r.url = "ftp://a.test/file"; }, kNotHTTP},
      {"no scheme", [](Request& r) { r.url = "a.test/items"; }, kNotHTTP},
      {"no host", [](Request& r) { r.url = "http:///items"; }, kNoHost},
      {"user information", [](Request& r) { r.url = "https://bob:pw@a.test/"; }, kUserInfoInURL},
      {"too many query pairs", [](Request& r) { r.query.assign(2001, P("a", "b")); }, "이름과 값 목록이 너무 큽니다"},
      {"header key too long", [](Request& r) { r.headers = {P(std::string(801, 'k'), "v", false)}; },
       "이름 또는 값이 너무 큽니다"},
      {"header value with a line feed", [](Request& r) { r.headers = {P("X-Test", "a\nb")}; }, kBadHeader},
      {"header name with a space", [](Request& r) { r.headers = {P("X Test", "a")}; }, kBadHeader},
      {"empty header name", [](Request& r) { r.headers = {P("", "a")}; }, kBadHeader},
      {"header value with DEL", [](Request& r) { r.headers = {P("X-Test", "a\x7f")}; }, kBadHeader},
      {"empty bearer token",
       [](Request& r) {
         // The token is a variable that resolves to empty text, so the refusal comes from the
         // check after substitution, not from a missing variable.
         r.auth = Bearer("{{empty}}");
         r.variables = {P("empty", "")};
       },
       kNoBearerToken},
      {"colon in basic user name", [](Request& r) { r.auth = Basic("a:b", "pw"); }, kColonInUsername},
      {"API key without value", [](Request& r) { r.auth = APIKey("X-Key", "", ""); }, kNoAPIKey},
      {"API key in a cookie", [](Request& r) { r.auth = APIKey("k", "v", "cookie"); }, kBadAPIKeyPlace},
      {"API key spelt apikey", [](Request& r) { r.auth = APIKey("k", "v", "", "apikey"); }, kBadAuthType},
      {"API key spelt api-key", [](Request& r) { r.auth = APIKey("k", "v", "", "api-key"); }, kBadAuthType},
      {"digest auth", [](Request& r) { r.auth = AuthOfType("digest"); }, kBadAuthType},
      {"empty JSON body",
       [](Request& r) {
         r.method = "POST";
         r.body.mode = "json";
       },
       kBadJSONBody},
      {"broken JSON body",
       [](Request& r) {
         r.method = "POST";
         r.body = BodyOf("json", "{\"a\":");
       },
       kBadJSONBody},
      {"JSON body with trailing data",
       [](Request& r) {
         r.method = "POST";
         r.body = BodyOf("json", "{} {}");
       },
       kBadJSONBody},
      {"GraphQL variables as an array",
       [](Request& r) {
         r.method = "POST";
         r.body = GraphQL("{ a }", "[]");
       },
       kBadGraphQLVariables},
      {"GraphQL variables null",
       [](Request& r) {
         r.method = "POST";
         r.body = GraphQL("{ a }", "null");
       },
       kBadGraphQLVariables},
      {"unknown body mode",
       [](Request& r) {
         r.method = "POST";
         r.body.mode = "xml";
       },
       kBadBodyMode},
      {"body over 1 MiB",
       [&](Request& r) {
         r.method = "POST";
         r.body.mode = "urlencoded";
         r.body.fields = {P("a", hugeValue), P("b", hugeValue)};
       },
       kBodyTooLarge},
      {"empty text body on GET", [](Request& r) { r.body.mode = "text"; }, kBodyWithGetOrHead},
      {"form body on HEAD",
       [](Request& r) {
         r.method = "HEAD";
         r.body.mode = "urlencoded";
       },
       kBodyWithGetOrHead},
  };
  // A fresh request per case keeps changes from leaking between cases; SCOPED_TRACE names the case
  // that failed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Request request = Get();
    c.change(request);
    corvane::Result<Prepared> p = Prepare(request);
    ASSERT_FALSE(p.ok());
    // The exact message also pins which check fires first when a change could trip more than one.
    EXPECT_EQ(p.error().message(), c.message);
  }
}

// Zero takes the 30000 default, and both bounds are themselves accepted.
TEST(Prepare, TimeoutDefaultsAndBounds) {
  const struct {
    int64_t setting;
    int64_t expected;
  } cases[] = {{0, 30000}, {100, 100}, {300000, 300000}};
  for (const auto& c : cases) {
    Request request = Get();
    request.settings.timeout = c.setting;
    corvane::Result<Prepared> p = Prepare(request);
    ASSERT_TRUE(p.ok()) << p.error().message();
    EXPECT_EQ(p->timeout.count(), c.expected);
  }
}

TEST(Prepare, QueryGoesOutSortedAndFormEncoded) {
  // The URL already holds b=1 and z=last. The pair b={{user}} lands after b=1, the disabled pair
  // is dropped, spaces become '+', and the fragment survives.
  Request request = Get("https://{{host}}/search?b=1&z=last#frag");
  request.query = {P("a", "2"), P("q", "two words"), P("b", "{{user}}"), P("off", "x", false)};
  corvane::Result<Prepared> p = Prepare(request);
  ASSERT_TRUE(p.ok()) << p.error().message();
  EXPECT_EQ(p->url.rawQuery, "a=2&b=1&b=alice&q=two+words&z=last");
  EXPECT_EQ(p->url.host, "api.test");
  EXPECT_EQ(p->url.fragment, "frag");
}

TEST(Prepare, LaterHeadersAndAuthenticationReplaceEarlierOnes) {
  Request request = Get();
  request.headers = {P("X-Test", "first"), P("x-test", "second"), P("authorization", "Basic dXNlcjpwdw==")};
  // The bearer auth replaces the Authorization header from the Basic pair, yet that pair's
  // password "pw" stays secret because SetHeader marked it first.
  request.auth = Bearer("tok-{{user}}");
  corvane::Result<Prepared> p = Prepare(request);
  ASSERT_TRUE(p.ok()) << p.error().message();
  EXPECT_EQ(Header(*p, "X-Test"), "second");
  EXPECT_EQ(Header(*p, "Authorization"), "Bearer tok-alice");
  EXPECT_EQ(p->headers.count("x-test"), 0u);
  EXPECT_EQ(p->privateHeaders, (TextSet{"authorization"}));
  // The earlier Basic header's password stays marked: it was set, if only for a moment.
  EXPECT_EQ(p->secrets.count("tok-alice"), 1u);
  EXPECT_EQ(p->secrets.count("pw"), 1u);
}

TEST(Prepare, APIKeyInTheQueryReplacesAPairOfTheSameName) {
  // Sig appears both in the URL and as a pair; the query API key replaces both, leaving a single
  // Sig with the key's value.
  Request request = Get("https://api.test/?Sig=old");
  request.query = {P("Sig", "pair"), P("other", "1")};
  request.auth = APIKey("Sig", "s3cr3t-key", "query");
  corvane::Result<Prepared> p = Prepare(request);
  ASSERT_TRUE(p.ok()) << p.error().message();
  EXPECT_EQ(p->url.rawQuery, "Sig=s3cr3t-key&other=1");
  EXPECT_EQ(p->privateQueries, (TextSet{"Sig"}));
  EXPECT_EQ(p->secrets.count("s3cr3t-key"), 1u);
  EXPECT_TRUE(p->privateHeaders.empty());
}

TEST(Prepare, APIKeyInAHeaderMakesTheHeaderPrivate) {
  // An empty place and "header" must behave the same.
  for (const char* in : {"", "header"}) {
    Request request = Get();
    request.auth = APIKey("X-Custom-Key", "k3y-value", in);
    corvane::Result<Prepared> p = Prepare(request);
    ASSERT_TRUE(p.ok()) << p.error().message();
    EXPECT_EQ(Header(*p, "X-Custom-Key"), "k3y-value");
    EXPECT_EQ(p->privateHeaders, (TextSet{"x-custom-key"}));
    EXPECT_EQ(p->secrets, (TextSet{"k3y-value"}));
  }
}

TEST(Prepare, BasicAuthEncodesUserAndPassword) {
  const struct {
    std::string password;
    std::string header;
    TextSet secrets;
  } cases[] = {
      {"pw",
       "Basic " + Base64Encode("alice:pw"),
       {"pw", Base64Encode("alice:pw"), "Basic " + Base64Encode("alice:pw")}},
      // An empty password still sends the user name and the colon.
      {"", "Basic " + Base64Encode("alice:"), {Base64Encode("alice:"), "Basic " + Base64Encode("alice:")}},
  };
  // The whole header value is secret because Authorization is sensitive. With an empty password
  // only the base64 and header forms are secret, since empty text is never recorded.
  for (const auto& c : cases) {
    Request request = Get();
    request.auth = Basic("{{user}}", c.password);
    corvane::Result<Prepared> p = Prepare(request);
    ASSERT_TRUE(p.ok()) << p.error().message();
    EXPECT_EQ(Header(*p, "Authorization"), c.header);
    EXPECT_EQ(p->secrets, c.secrets);
  }
}

TEST(Prepare, SensitiveHeadersMarkTheCredentialsTheyCarry) {
  const struct {
    const char* name;
    std::string value;
    TextSet secrets;
  } cases[] = {
      {"Authorization", "BEARER  tok123 ", {"BEARER  tok123 ", "tok123"}},
      {"Authorization",
       "basic " + Base64Encode("u:p:q"),
       {"basic " + Base64Encode("u:p:q"), Base64Encode("u:p:q"), "p:q"}},
      {"Proxy-Authorization", "Basic not-base64", {"Basic not-base64", "not-base64"}},
      {"cookie", "a=1; session = abc ;flag", {"a=1; session = abc ;flag", "1", "abc"}},
      {"X-Api-Key", "k", {"k"}},
      {"X-Other", "plain", {}},
  };
  // For each sensitive header, the whole value plus the parts SetHeader extracts are secret.
  // X-Api-Key is sensitive with nothing to extract, and X-Other is not sensitive, so it leaves no
  // secret and no private name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Request request = Get();
    request.headers = {P(c.name, c.value)};
    corvane::Result<Prepared> p = Prepare(request);
    ASSERT_TRUE(p.ok()) << p.error().message();
    EXPECT_EQ(p->secrets, c.secrets);
    // One header per case, so privateHeaders holds one name exactly when the header was sensitive.
    EXPECT_EQ(p->privateHeaders.size(), c.secrets.empty() ? 0u : 1u);
  }
}

TEST(Prepare, PrivateValuesAndTheirResolvedVariablesAreSecret) {
  Request request = Get();
  // vaultToken is declared secret with no value of its own. Both the private value and the run
  // value it resolves to end up secret, while the empty private value is skipped.
  request.variables = {P("vaultToken", "", std::nullopt)};
  request.variables[0].secret = true;
  const Workspace values;
  const VariableMap privateValues{{"vaultToken", "v-secret"}, {"empty", ""}};
  const VariableMap runValues{{"vaultToken", "run-value"}};
  corvane::Result<Prepared> p = Prepare(values, "", privateValues, runValues, request);
  ASSERT_TRUE(p.ok()) << p.error().message();
  EXPECT_EQ(p->secrets, (TextSet{"v-secret", "run-value"}));
}

TEST(Prepare, BodiesByMode) {
  const struct {
    const char* name;
    Body body;
    std::vector<Pair> headers;
    std::string sent;
    std::string contentType;
  } cases[] = {
      {"text", BodyOf("text", "hi {{user}}"), {}, "hi alice", "text/plain; charset=utf-8"},
      {"empty text is still a body", BodyOf("text"), {}, "", "text/plain; charset=utf-8"},
      {"json keeps the text as written",
       BodyOf("json", "{\"n\": 1.0, \"u\": \"{{user}}\"}"),
       {},
       "{\"n\": 1.0, \"u\": \"alice\"}",
       "application/json"},
      {"a Content-Type pair wins",
       BodyOf("json", "[]"),
       {P("content-type", "application/vnd.api+json")},
       "[]",
       "application/vnd.api+json"},
      {"urlencoded is sorted",
       Form({P("b", "2 3"), P("a", "{{user}}"), P("off", "x", false)}),
       {},
       "a=alice&b=2+3",
       "application/x-www-form-urlencoded"},
      {"urlencoded without fields", Form({}), {}, "", "application/x-www-form-urlencoded"},
      {"graphql with empty variables",
       GraphQL("query { me }", ""),
       {},
       "{\"query\":\"query { me }\",\"variables\":{}}",
       "application/json"},
      {"graphql keeps large numbers",
       GraphQL("q", "{\"id\": 12345678901234567890, \"b\": 1.50}"),
       {},
       "{\"query\":\"q\",\"variables\":{\"b\":1.50,\"id\":12345678901234567890}}",
       "application/json"},
  };
  // POST avoids the refusal of bodies on GET. Every mode here sets hasBody, even when its output
  // is empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Request request = Get();
    request.method = "POST";
    request.body = c.body;
    request.headers = c.headers;
    corvane::Result<Prepared> p = Prepare(request);
    ASSERT_TRUE(p.ok()) << p.error().message();
    EXPECT_TRUE(p->hasBody);
    EXPECT_EQ(p->body, c.sent);
    EXPECT_EQ(Header(*p, "Content-Type"), c.contentType);
  }
}

TEST(Prepare, NoBodyModeSetsNothing) {
  // Both modes ignore the stored text and add no Content-Type.
  for (const char* mode : {"", "none"}) {
    Request request = Get();
    request.body.mode = mode;
    request.body.text = "ignored";
    corvane::Result<Prepared> p = Prepare(request);
    ASSERT_TRUE(p.ok()) << p.error().message();
    EXPECT_FALSE(p->hasBody);
    EXPECT_EQ(p->headers.count("Content-Type"), 0u);
  }
}

TEST(CheckedURL, ResolvesRedirectTargetsAgainstTheirBase) {
  // The base for relative targets: "next?y=2" resolves against /dir/, and "//b.test:8443/x" takes
  // the base's https scheme.
  corvane::Result<URL> base = CheckedURL("https://a.test/dir/page?x=1");
  ASSERT_TRUE(base.ok());
  const struct {
    const char* location;
    std::string result;  // or the error message
  } cases[] = {
      {"/other", "https://a.test/other"},           {"next?y=2", "https://a.test/dir/next?y=2"},
      {"//b.test:8443/x", "https://b.test:8443/x"}, {"http://c.test", "http://c.test"},
      {"ftp://c.test/", std::string(kNotHTTP)},     {"https://u:p@c.test/", std::string(kUserInfoInURL)},
      {"https://c.test:x/", std::string(kBadURL)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    corvane::Result<URL> url = CheckedURL(c.location, &*base);
    // One string holds either the resolved URL or the error message, so success and failure rows
    // share a column.
    EXPECT_EQ(url.ok() ? url->String() : url.error().message(), c.result);
  }
}

TEST(ValidHeader, NamesAreTokensAndValuesHaveNoControls) {
  // The punctuation allowed in tokens is accepted in the name, tab and non-ASCII text are accepted
  // in the value, and an empty value is valid.
  EXPECT_TRUE(ValidHeader("X-Custom_1!#$%&'*+.^`|~", "tab\tand ünïcode"));
  EXPECT_TRUE(ValidHeader("X-Empty", ""));
  // An empty name, or one holding a space, a colon, a non-ASCII character or a quote, is refused.
  for (const char* name : {"", "a b", "a:b", "ä", "a\"b"}) EXPECT_FALSE(ValidHeader(name, "v")) << name;
  for (const char* value : {"a\rb", "a\nb", "a\x01", "\x7f"}) EXPECT_FALSE(ValidHeader("X", value));
}

// Checks the 36-character length, a '4' at the UUID version position, and that two calls differ.
TEST(NewID, IsAVersionFourUUID) {
  const std::string id = NewID();
  ASSERT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  EXPECT_NE(id, NewID());
}

}  // namespace
}  // namespace corvane::httprunner
