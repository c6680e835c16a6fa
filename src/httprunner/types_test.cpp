/*
 * Tests the request and workspace codecs. It checks that a full request survives decoding and
 * encoding unchanged, which members each encoder omits, how members of the wrong type decode, and
 * that globals and environments are read out of a larger workspace document.
 */
#include "httprunner/types.h"

#include <gtest/gtest.h>

namespace corvane::httprunner {
namespace {

// A parse failure is recorded without stopping the test and yields a null Json, which the decoders
// then read as a record with no members.
Json Parse(std::string_view text) {
  corvane::Result<Json> value = DecodeJson(text);
  EXPECT_TRUE(value.ok()) << text;
  return value.ok() ? std::move(value).value() : Json();
}

TEST(RequestJson, FullRequestRoundTrips) {
  // Written in the encoder's own form: keys sorted, every optional member present.
  const std::string text =
      R"({"auth":{"in":"query","key":"api_key","password":"pw","token":"t","type":"apiKey","username":"u","value":"v"},)"
      R"("body":{"fields":[{"enabled":false,"key":"f","secret":true,"value":"1"}],"mode":"urlencoded",)"
      R"("query":"{ a }","text":"t","variables":"{}"},)"
      R"("extract":[{"enabled":true,"path":"$.id","variable":"id"}],)"
      R"("headers":[{"enabled":true,"key":"X-A","value":"1"}],"id":"r1","method":"POST",)"
      R"("query":[{"key":"q","value":"2"}],"settings":{"followRedirects":false,"timeout":5000},)"
      R"("tests":[{"enabled":false,"expected":{"a":[1,"x",null]},"name":"n","path":"$.a","type":"jsonEquals","value":0}],)"
      R"("url":"https://example.com","variables":[{"key":"v","secret":true,"value":""}]})";
  // Compares exact text, so any change to which members are written, or to their form, breaks this
  // test.
  EXPECT_EQ(EncodeJson(ToJson(DecodeRequest(Parse(text)))), text);
}

TEST(RequestJson, EmptyAndAbsentMembersAreLeftOut) {
  // Each case pairs a record built in code with the exact text its encoder must produce; "pair
  // enabled true is kept" shows that presence, not the flag's value, decides.
  const struct {
    const char* name;
    Json encoded;
    const char* text;
  } cases[] = {
      {"pair without flags", ToJson(Pair{"k", "v", std::nullopt, false}), R"({"key":"k","value":"v"})"},
      {"pair enabled true is kept", ToJson(Pair{"k", "v", true, false}), R"({"enabled":true,"key":"k","value":"v"})"},
      {"pair disabled and secret", ToJson(Pair{"", "", false, true}),
       R"({"enabled":false,"key":"","secret":true,"value":""})"},
      {"auth keeps only its type", ToJson(Auth{}), R"({"type":""})"},
      {"settings keep the timeout", ToJson(Settings{}), R"({"timeout":0})"},
      {"follow redirects false is kept", ToJson(Settings{0, false}), R"({"followRedirects":false,"timeout":0})"},
      {"assertion keeps only its type", ToJson(Assertion{"status", "", "", Json(), Json(), std::nullopt}),
       R"({"type":"status"})"},
      {"falsy expected values are kept", ToJson(Assertion{"status", "", "", Json(""), Json(false), std::nullopt}),
       R"({"expected":"","type":"status","value":false})"},
      {"extraction keeps path and variable", ToJson(Extraction{}), R"({"path":"","variable":""})"},
      {"body keeps every member", ToJson(Body{}), R"({"fields":[],"mode":"","query":"","text":"","variables":""})"},
      {"empty request", ToJson(Request{}),
       R"({"auth":{"type":""},"body":{"fields":[],"mode":"","query":"","text":"","variables":""},"extract":[],)"
       R"("headers":[],"id":"","method":"","query":[],"settings":{"timeout":0},"tests":[],"url":"","variables":[]})"},
      {"workspace", ToJson(Workspace{{Pair{"g", "1", std::nullopt, false}}, {Environment{"dev", {}}}}),
       R"({"environments":[{"id":"dev","values":[]}],"globals":[{"key":"g","value":"1"}]})"},
  };
  // SCOPED_TRACE labels a failure with its case name, since all cases share one loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncodeJson(c.encoded), c.text);
  }
}

TEST(RequestJson, MembersOfTheWrongTypeAreEmpty) {
  // Every member has a wrong type except auth.type, headers[1].key and extract[0].path: a number
  // for id, an array for method, a string for query, 1 as a header, an array for body, 1.5 for
  // timeout and an object for tests. The unknown member is ignored.
  const Request request = DecodeRequest(Parse(
      R"({"id":7,"method":["GET"],"url":null,"query":"a=1","headers":[1,{"key":"X","value":2,"enabled":"no","secret":"yes"}],)"
      R"("body":[],"auth":{"type":"bearer","token":{}},"settings":{"timeout":1.5,"followRedirects":"no"},)"
      R"("tests":{"type":"status"},"extract":[{"path":"$.a","variable":3,"enabled":1}],"unknown":true})"));
  EXPECT_EQ(request.id, "");
  EXPECT_EQ(request.method, "");
  EXPECT_TRUE(request.query.empty());
  ASSERT_EQ(request.headers.size(), 2u);  // an element of the wrong kind stays as an empty pair
  EXPECT_EQ(request.headers[0].key, "");
  EXPECT_EQ(request.headers[1].key, "X");
  EXPECT_EQ(request.headers[1].value, "");
  // "no" and "yes" are not booleans, so enabled stays absent and secret stays false.
  EXPECT_FALSE(request.headers[1].enabled.has_value());
  EXPECT_FALSE(request.headers[1].secret);
  EXPECT_EQ(request.body.mode, "");
  EXPECT_EQ(request.auth.type, "bearer");
  EXPECT_EQ(request.auth.token, "");
  // 1.5 is not a whole number, so Integer returns 0.
  EXPECT_EQ(request.settings.timeout, 0);
  EXPECT_FALSE(request.settings.followRedirects.has_value());
  EXPECT_TRUE(request.tests.empty());
  ASSERT_EQ(request.extract.size(), 1u);
  EXPECT_EQ(request.extract[0].path, "$.a");
  EXPECT_EQ(request.extract[0].variable, "");
  EXPECT_FALSE(request.extract[0].enabled.has_value());

  // A whole timeout in range is kept, 1e300 lies beyond the int64_t range and reads as 0, and a
  // negative value is returned unchanged.
  EXPECT_EQ(DecodeSettings(Parse(R"({"timeout":300000})")).timeout, 300000);
  EXPECT_EQ(DecodeSettings(Parse(R"({"timeout":1e300})")).timeout, 0);
  EXPECT_EQ(DecodeSettings(Parse(R"({"timeout":-5})")).timeout, -5);
}

TEST(WorkspaceJson, ReadsGlobalsAndEnvironmentsOfADocument) {
  // Members other than globals and environments, such as schema, requests and scriptsEnabled, are
  // ignored.
  const Workspace ws = DecodeWorkspace(Parse(
      R"({"schema":1,"id":"w","name":"W","requests":[],"scriptsEnabled":false,)"
      R"("globals":[{"key":"host","value":"h"},{"key":"token","value":"","secret":true}],)"
      R"("environments":[{"id":"dev","name":"Dev","values":[{"key":"host","value":"d","enabled":false}]},"bad"]})"));
  ASSERT_EQ(ws.globals.size(), 2u);
  EXPECT_EQ(ws.globals[0].key, "host");
  EXPECT_TRUE(ws.globals[1].secret);
  ASSERT_EQ(ws.environments.size(), 2u);
  EXPECT_EQ(ws.environments[0].id, "dev");
  ASSERT_EQ(ws.environments[0].values.size(), 1u);
  EXPECT_EQ(ws.environments[0].values[0].enabled, std::optional<bool>(false));
  // The string "bad" in the environments array is not an object, so it decodes as an environment
  // with an empty id and no values.
  EXPECT_EQ(ws.environments[1].id, "");
  // Encoding drops the environment's name, which Environment does not hold, and keeps secret only
  // where it was true.
  EXPECT_EQ(
      EncodeJson(ToJson(ws)),
      R"({"environments":[{"id":"dev","values":[{"enabled":false,"key":"host","value":"d"}]},{"id":"","values":[]}],)"
      R"("globals":[{"key":"host","value":"h"},{"key":"token","secret":true,"value":""}]})");
}

}  // namespace
}  // namespace corvane::httprunner
