#include "httprunner/redact.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "base/encoding.h"
#include "base/utf8.h"
#include "httprunner/body_json.h"
#include "httprunner/test_support.h"

namespace corvane::httprunner {
namespace {

TEST(PrivateField, NamesThatAlwaysHideTheirValues) {
  for (const char* name :
       {"authorization", "Proxy-Authorization", "COOKIE", "set-cookie", "X-Api-Key", "password", "PASSWD", "Secret",
        "api_key", "Api-Key", "apikey", "token", "Access-Token", "refresh_token", "idToken", "x-auth-token"}) {
    EXPECT_TRUE(PrivateField(name)) << name;
  }
  for (const char* name : {"", "client_secret", "passphrase", "tokens", "tokenType", "key", "x-api", "auth"}) {
    EXPECT_FALSE(PrivateField(name)) << name;
  }
}

TEST(Redactor, FieldsOfThisRequest) {
  const Redactor r = NewRedactor({}, {"X-Custom-Key"}, {"Sig"});
  EXPECT_TRUE(r.field("x-custom-key"));
  EXPECT_TRUE(r.field("X-CUSTOM-KEY"));
  EXPECT_TRUE(r.field("Sig"));
  EXPECT_FALSE(r.field("sig"));  // query names are exact
  EXPECT_TRUE(r.field("refresh_token"));
  EXPECT_FALSE(r.field("name"));
  EXPECT_EQ(r.headers, (TextSet{"x-custom-key"}));
}

TEST(Redactor, TextsHideEveryFormOfASecret) {
  const Redactor r = NewRedactor({"abc", "my secret/value", "a<b&c\"d", "tok-123456"}, {}, {});
  const struct {
    const char* text;
    const char* hidden;
  } cases[] = {
      {"abc", "[REDACTED]"},  // a short secret only as a whole text
      {"xabcx", "xabcx"},
      {"", ""},
      {"Bearer tok-123456", "Bearer [REDACTED]"},
      {"echo q=my+secret%2Fvalue&x=1", "echo q=[REDACTED]&x=1"},
      {"/path/my%20secret%2Fvalue/", "/path/[REDACTED]/"},
      {"{\"v\":\"a\\u003cb\\u0026c\\\"d\"}", "{\"v\":\"[REDACTED]\"}"},
      {"raw a<b&c\"d", "raw [REDACTED]"},
      {"tok-123456tok-123456", "[REDACTED][REDACTED]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(r.text(c.text), c.hidden);
  }
  // Up to four forms per secret of at least 4 characters ("abc" has none): value, query and
  // path escaping, JSON string; equal ones count once.
  EXPECT_EQ(r.replacer.forms(),
            (std::vector<std::string>{"my%20secret%2Fvalue", "a\\u003cb\\u0026c\\\"d", "my+secret%2Fvalue",
                                      "my secret/value", "a%3Cb%26c%22d", "a%3Cb&c%22d", "tok-123456", "a<b&c\"d"}));
  EXPECT_EQ(r.values.size(), 4u);
}

TEST(Redactor, ShortSecretsCountCharactersNotBytes) {
  const Redactor r = NewRedactor({"비밀", "비밀번호"}, {}, {});
  EXPECT_EQ(r.text("내 비밀"), "내 비밀");
  EXPECT_EQ(r.text("내 비밀번호!"), "내 [REDACTED]!");
}

TEST(Redactor, ResponseHeaders) {
  const Redactor r = NewRedactor({"abc", "tok-123456"}, {"x-custom-key"}, {});
  const struct {
    Header raw;
    const char* shown;
  } cases[] = {
      {{"Set-Cookie", "session=1; Path=/"}, "[REDACTED]"},
      {{"Authorization", "none"}, "[REDACTED]"},
      {{"X-Custom-Key", "anything"}, "[REDACTED]"},
      {{"X-Echo", "abc"}, "[REDACTED]"},
      {{"X-Echo", "xabcx"}, "xabcx"},
      {{"X-Echo", "Bearer tok-123456"}, "Bearer [REDACTED]"},
      {{"Content-Type", "text/plain"}, "text/plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw.key + ": " + c.raw.value);
    const Header shown = r.header(c.raw);
    EXPECT_EQ(shown.key, c.raw.key);
    EXPECT_EQ(shown.value, c.shown);
  }
}

std::string HiddenUrl(const Redactor& r, std::string_view text) {
  corvane::Result<URL> parsed = ParseURL(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? r.url(*parsed) : std::string();
}

TEST(Redactor, UrlHidesPathQueryAndFragment) {
  const Redactor r = NewRedactor({"tok-123456", "abc", "my secret"}, {}, {"Sig"});
  const struct {
    const char* url;
    const char* shown;
  } cases[] = {
      {"https://example.com:8443/users/tok-123456/x%20y/my%20secret"
       "?z=1&api_key=k&q=tok-123456+and+more&q=abc&q=abcd&Sig=s&tok-123456=#frag%20tok-123456",
       "https://example.com:8443/users/%5BREDACTED%5D/x%20y/%5BREDACTED%5D"
       "?Sig=%5BREDACTED%5D&%5BREDACTED%5D=&api_key=%5BREDACTED%5D"
       "&q=%5BREDACTED%5D+and+more&q=%5BREDACTED%5D&q=abcd&z=1#frag%20%5BREDACTED%5D"},
      {"http://h", "http://h"},
      {"http://h/?b=2&a=1", "http://h/?a=1&b=2"},
      {"http://h/search?q=my+secret", "http://h/search?q=%5BREDACTED%5D"},
      // The path keeps its escaping unless hiding changed it.
      {"http://h/a%2Fb/c!*", "http://h/a%2Fb/c!*"},
      {"http://h/a%2Fb/tok-123456", "http://h/a/b/%5BREDACTED%5D"},
      {"http://h/a,b;c=d@e:f$g&h+i!j*k/abc#x?y!(z)", "http://h/a,b;c=d@e:f$g&h+i%21j%2Ak/%5BREDACTED%5D#x?y!(z)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(HiddenUrl(r, c.url), c.shown);
  }
}

TEST(Redactor, JsonValues) {
  const Redactor r = NewRedactor({"123456", "42", "tok-123456"}, {"x-custom-key"}, {"sig"});
  const struct {
    const char* name;
    Json input;
    std::string key;
    Json hidden;
  } cases[] = {
      {"private key hides objects", Json{{"a", 1}}, "password", Json("[REDACTED]")},
      {"private header name as key", Json("v"), "X-Custom-Key", Json("[REDACTED]")},
      {"private query name as key", Json(7), "sig", Json("[REDACTED]")},
      {"written number that is a secret", WrittenNumber("123456"), "", Json("[REDACTED]")},
      {"written number that merely contains one", WrittenNumber("1234567"), "", WrittenNumber("1234567")},
      {"ordinary number that is a secret", Json(42), "", Json("[REDACTED]")},
      {"strings are texts", Json("Bearer tok-123456"), "", Json("Bearer [REDACTED]")},
      {"a short secret as a whole string", Json::array({"42", "142"}), "", Json::array({"[REDACTED]", "142"})},
      {"unchanged elements before a change", Json::array({"plain", 7, "tok-123456"}), "",
       Json::array({"plain", 7, "[REDACTED]"})},
      {"literals stay", Json::array({true, false, nullptr}), "", Json::array({true, false, nullptr})},
      {"members and elements", Json{{"list", Json::array({"tok-123456", Json{{"token", "x"}}})}, {"n", 5}}, "",
       Json{{"list", Json::array({"[REDACTED]", Json{{"token", "[REDACTED]"}}})}, {"n", 5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncodeBodyJson(r.value(c.input, c.key, 0)), EncodeBodyJson(c.hidden));
  }
  EXPECT_EQ(r.value(Json::array({1}), "", 64), Json::array({"[내용 생략]"}));
  EXPECT_EQ(r.value(Json::array({1}), "", 65), Json("[내용 생략]"));
}

TEST(Redactor, JsonResponseWithPrivateMembersIsReindented) {
  const Redactor r = NewRedactor({}, {}, {});
  const std::string body = R"({"access_token":"abc.def","user":{"name":"kim","password":"pw1","age":30.0}})";
  const std::optional<Json> parsed = ParseJSON(body);
  ASSERT_TRUE(parsed.has_value());
  const HiddenBody hidden = r.response(body, body, &*parsed);
  const std::string expected =
      "{\n  \"access_token\": \"[REDACTED]\",\n  \"user\": {\n    \"age\": 30.0,\n    \"name\": \"kim\",\n"
      "    \"password\": \"[REDACTED]\"\n  }\n}";
  EXPECT_EQ(hidden.body, expected);
  EXPECT_EQ(hidden.bodyBase64, Base64Encode(expected));
  EXPECT_TRUE(hidden.redacted);
}

std::string Nested(size_t depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); }

TEST(Redactor, DeeplyNestedResponsesAreCutAt64Levels) {
  const Redactor r = NewRedactor({}, {}, {});
  // 65 arrays: the innermost value stands at depth 65 and is replaced.
  const std::string deep = Nested(65);
  std::optional<Json> parsed = ParseJSON(deep);
  ASSERT_TRUE(parsed.has_value());
  HiddenBody hidden = r.response(deep, deep, &*parsed);
  EXPECT_TRUE(hidden.redacted);
  corvane::Result<Json> shown = DecodeJson(hidden.body);
  ASSERT_TRUE(shown.ok());
  const Json* node = &*shown;
  for (int level = 0; level < 65; ++level) {
    ASSERT_TRUE(node->is_array() && node->size() == 1) << level;
    node = &(*node)[0];
  }
  EXPECT_EQ(*node, Json("[내용 생략]"));

  // 64 arrays are shown as they came.
  const std::string shallow = Nested(64);
  parsed = ParseJSON(shallow);
  ASSERT_TRUE(parsed.has_value());
  hidden = r.response(shallow, shallow, &*parsed);
  EXPECT_FALSE(hidden.redacted);
  EXPECT_EQ(hidden.body, shallow);

  // A hostile depth is cut the same way without walking it all.
  const std::string hostile = Nested(100000);
  parsed = ParseJSON(hostile);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_TRUE(r.response(hostile, hostile, &*parsed).redacted);
}

TEST(Redactor, ResponseBodies) {
  const Redactor r = NewRedactor({"tok-123456", "topsecret"}, {}, {});
  const std::string binary("\x00\xff\xfe\x80 bytes", 10);

  // Non-text bytes without secrets keep their exact bytes in Base64.
  HiddenBody hidden = r.response(binary, RepairUTF8(binary), nullptr);
  EXPECT_FALSE(hidden.redacted);
  EXPECT_EQ(hidden.body, RepairUTF8(binary));
  EXPECT_EQ(hidden.bodyBase64, Base64Encode(binary));

  // A bearer token echoed in a text body.
  const std::string echo = "you sent Bearer tok-123456";
  hidden = r.response(echo, echo, nullptr);
  EXPECT_TRUE(hidden.redacted);
  EXPECT_EQ(hidden.body, "you sent Bearer [REDACTED]");
  EXPECT_EQ(hidden.bodyBase64, Base64Encode("you sent Bearer [REDACTED]"));

  // A secret visible only in the raw bytes (the decoded text came from another character set).
  const std::string raw = std::string("\xff", 1) + "topsecret";
  hidden = r.response(raw, "\xC3\xBF\xE2\x80\xA6", nullptr);
  EXPECT_TRUE(hidden.redacted);
  EXPECT_EQ(hidden.body, "\xEF\xBF\xBD[REDACTED]");
  EXPECT_EQ(hidden.bodyBase64, Base64Encode("\xff[REDACTED]"));

  // A JSON body whose only secret sits in a string is shown re-encoded.
  const std::string json = R"({"echo":"tok-123456","n":1})";
  const std::optional<Json> parsed = ParseJSON(json);
  hidden = r.response(json, json, &*parsed);
  EXPECT_EQ(hidden.body, "{\n  \"echo\": \"[REDACTED]\",\n  \"n\": 1\n}");

  // A secret used as a member name is hidden there too, also beside a member hidden whole.
  const std::string keyed = R"({"sessions":{"tok-123456":{"password":"pw"}}})";
  const std::optional<Json> keyedParsed = ParseJSON(keyed);
  hidden = r.response(keyed, keyed, &*keyedParsed);
  EXPECT_EQ(hidden.body,
            "{\n  \"sessions\": {\n    \"[REDACTED]\": {\n      \"password\": \"[REDACTED]\"\n    }\n  }\n}");

  // JSON without anything to hide is left exactly as received.
  const std::string plain = R"({"b": 1.50, "a": "x"})";
  const std::optional<Json> plainParsed = ParseJSON(plain);
  hidden = r.response(plain, plain, &*plainParsed);
  EXPECT_FALSE(hidden.redacted);
  EXPECT_EQ(hidden.body, plain);
}

// Equal texts; otherwise where they first differ (a diff of texts of megabytes would take
// longer than the test).
testing::AssertionResult SameText(const std::string& got, const std::string& want) {
  if (got == want) return testing::AssertionSuccess();
  const size_t at = static_cast<size_t>(
      std::mismatch(got.begin(), got.begin() + std::min(got.size(), want.size()), want.begin()).first - got.begin());
  const size_t from = at < 40 ? 0 : at - 40;
  return testing::AssertionFailure() << "sizes " << got.size() << " and " << want.size() << ", first difference at "
                                     << at << ": got \"" << got.substr(from, 80) << "\", want \""
                                     << want.substr(from, 80) << "\"";
}

// What hiding a JSON body read as text must give: what hiding its parsed tree gives.
void ExpectBodyHiddenAsItsTree(const Redactor& r, const std::string& text) {
  const std::optional<Json> tree = ParseJSON(text);
  const std::optional<JsonText> json = JsonText::Parse(text);
  ASSERT_EQ(json.has_value(), tree.has_value());
  if (!tree) return;
  const Json hidden = r.value(*tree, "", 0);
  const std::string compact = EncodeBodyJson(hidden);
  EXPECT_EQ(r.changes(*json), compact != EncodeBodyJson(*tree));
  EXPECT_TRUE(SameText(r.encode(*json, 0), compact));
  const std::string indented = EncodeBodyJsonIndented(hidden);
  EXPECT_TRUE(SameText(r.encode(*json, 2), indented));
  std::string base64;  // written along with the text
  EXPECT_TRUE(SameText(r.encode(*json, 2, SIZE_MAX, &base64), indented));
  EXPECT_TRUE(SameText(base64, Base64Encode(indented)));
  // A limited encoding is the start of the whole one, one byte longer than the limit when
  // the whole one is longer.
  for (size_t limit : {size_t{0}, size_t{5}, compact.size() / 2, compact.size()}) {
    const std::string start = r.encode(*json, 0, limit);
    if (compact.size() <= limit) {
      EXPECT_TRUE(SameText(start, compact));
    } else {
      EXPECT_GT(start.size(), limit);
      EXPECT_EQ(compact.compare(0, start.size(), start), 0) << limit;
    }
  }
}

TEST(Redactor, JsonTextIsHiddenAsItsTree) {
  const Redactor r = NewRedactor({"tok-123456", "abc", "12", "a<b&c\"d"}, {"X-Custom"}, {"Sig"});
  const char* const cases[] = {
      R"({"password":"[REDACTED]","api_key":{"deep":[1]},"X-CUSTOM":2,"Sig":"s","sig":"tok-123456"})",
      R"({"n":12,"m":12.0,"s":"12","t":"x 12 y","u":"abc","v":"xabcx"})",
      R"({"\u0070assword":1,"a":"tok\u002d123456","b":"a\u003cb\u0026c\"d","c":"\u2028"})",
      R"({"a":"tok-123456","a":"plain","b":{"token":1},"b":{"x":2}})",
      R"(["[REDACTED]","[내용 생략]",{"password":"[REDACTED]"}])",
      R"({"z":"tok-123456","y":"tok-123456tok-123456","x":"\ud83d\ude00 tok-123456"})",
      R"({"tok-123456":1,"password":"p","x tok-123456":{"abc":[2]}})",
      R"({"a tok-123456":1,"a [REDACTED]":2,"a\u0020tok-123456":3,"b":"abc"})",
      "\"tok-123456\"",
      " \"x tok-123456 y\"\n",
      "\"abc\"",
      "\"ok\"",
      "12",
      " 12.0 ",
      "null",
      "\ttrue ",
      "false",
      "[]",
      "{}",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    ExpectBodyHiddenAsItsTree(r, text);
  }
  const std::string deep = std::string(70, '[') + "\"x\"" + std::string(70, ']');
  ExpectBodyHiddenAsItsTree(r, deep);
  ExpectBodyHiddenAsItsTree(r, "{\"k\":" + deep + ",\"password\":" + deep + "}");
  // Output of many stages, with a string and a member name longer than a stage or a line.
  std::string big =
      "{\"" + std::string(2000, 'n') + "\":1,\"long\":\"" + std::string(40000, 'x') + " tok-123456\",\"list\":[";
  for (int i = 0; i < 3000; ++i)
    big += (i > 0 ? "," : "") + std::string("{\"b\":") + std::to_string(i) + ",\"a\":[\"v\",{}]}";
  ExpectBodyHiddenAsItsTree(r, big + "]}");

  // Bodies large enough to be written by several threads, each a stretch of the array that
  // holds most of the body: reached through an object (with a secret after the array),
  // through an array, under a private name (written as the marker), and under a name that a
  // later member of that name replaces.
  std::string list = "[";
  for (int i = 0; i < 12000; ++i) {
    list += (i > 0 ? "," : "") + std::string("{\"z\":") + std::to_string(i) + ",\"a\":[\"tok-123456\",{\"k\":null}]}";
  }
  list += "]";
  const std::string elements = list.substr(1, list.size() - 2);
  std::string longList = "[" + elements;  // past 1 MiB, where the reading of the text is shared out too
  while (longList.size() < (1u << 20)) longList += "," + elements;
  longList += "]";
  for (const std::string& text :
       {"{\"echo\":\"tok-123456\",\"items\":" + list + ",\"z\":\"a tok-123456\"}",
        "{\"a\":{\"b\":" + longList + "},\"z\":\"tok-123456\"}", "{\"password\":" + longList + ",\"z\":\"tok-123456\"}",
        "[" + list + "]", "{\"password\":{\"items\":" + list + "},\"x\":1}",
        "{\"a\":" + list + ",\"a\":\"tok-123456\"}"}) {
    ExpectBodyHiddenAsItsTree(r, text);
  }

  std::mt19937 random(424242);
  for (int round = 0; round < 5000; ++round) {
    const std::string text = testsupport::RandomJsonText(random);
    SCOPED_TRACE(text);
    ExpectBodyHiddenAsItsTree(r, text);
    if (HasFailure()) return;
  }
}

TEST(Redactor, ExtractedPreviews) {
  const Redactor r = NewRedactor({"tok-123456"}, {}, {});
  EXPECT_EQ(r.extractedPreview("accessToken", "anything"), "[REDACTED]");
  EXPECT_EQ(r.extractedPreview("greeting", "hi tok-123456"), "hi [REDACTED]");
  EXPECT_EQ(r.extractedPreview("id", "42"), "42");
}

}  // namespace
}  // namespace corvane::httprunner
