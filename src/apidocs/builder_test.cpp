#include "apidocs/builder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace corvane::apidocs {
namespace {

Json Pair(const std::string& key, const std::string& value, bool secret = false) {
  Json pair{{"key", key}, {"value", value}};
  if (secret) pair["secret"] = true;
  return pair;
}

TEST(SecretBearing, MatchesWordsAndWholeNames) {
  struct Case {
    const char* name;
    bool want;
  } cases[] = {
      {"Authorization", true}, {"X-Cookie-Id", true},   {"db_password", true},
      {"PASSWD", true},        {"client_secret", true}, {"token", true},
      {"api_token", true},     {"X-Auth-Token", true},  {"api key", true},
      {"api.key", true},       {"x-api-key", true},     {"apikey", true},
      {"accessToken", true},   {"REFRESHTOKEN", true},  {"apiKey", true},
      {"apiToken", false},     {"tokens", false},       {"mytoken", false},
      {"X-Trace", false},      {"keyword", false},      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(SecretBearing(c.name), c.want) << c.name;
  EXPECT_TRUE(ImportedSecret("IMPORTED_"));
  EXPECT_TRUE(ImportedSecret("IMPORTED_X"));
  EXPECT_FALSE(ImportedSecret("IMPORTED"));
  EXPECT_FALSE(ImportedSecret("imported_x"));
}

TEST(Builder, BearerHeaderHidesTheWholeValueAndTheToken) {
  Builder b;
  b.Collect("Bearer tok-12345");
  EXPECT_EQ(b.Safe("Bearer tok-12345"), "[REDACTED]");
  EXPECT_EQ(b.Safe("send tok-12345 please"), "send [REDACTED] please");
  EXPECT_EQ(b.Safe("x Bearer tok-12345!"), "x [REDACTED]!");
}

TEST(Builder, ShortSecretsGoOnlyWhole) {
  Builder b;
  b.Collect("abc");
  EXPECT_EQ(b.Safe("abc"), "[REDACTED]");
  EXPECT_EQ(b.Safe("abcdef"), "abcdef");
}

TEST(Builder, CollectSkipsReferencesAndEmptyTexts) {
  Builder b;
  b.Collect("");
  b.Collect("{{token}}");
  b.Collect("Basic {{creds}}");
  EXPECT_TRUE(b.secrets().empty());
}

TEST(Builder, SafeHidesQueryEncodedSecretsReferencesAndInlineLabels) {
  Builder b;
  b.Merge(Json::array({Pair("vaultKey", "", true)}));
  b.Collect("my secret value");
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"q=my+secret+value&x=1", "q=[REDACTED]&x=1"},
      {"{{ vaultKey }} and {{api_key}} and {{IMPORTED_TOKEN}} and {{host}}",
       "[REDACTED] and [REDACTED] and [REDACTED] and {{host}}"},
      {"login with password=hunter2 now", "login with password=[REDACTED] now"},
      {"{\"api_key\": \"abc\", \"n\": 1}", "{\"api_key\": [REDACTED], \"n\": 1}"},
      {"Authorization:xyz;rest", "Authorization:[REDACTED];rest"},
      {"a passwordless login", "a passwordless login"},
  };
  for (const Case& c : cases) EXPECT_EQ(b.Safe(c.in), c.want) << c.in;
}

TEST(Builder, MergeHidesSecretVariablesAndCollectsURLCredentials) {
  Builder b;
  b.Merge(Json::array({Pair("api_token", "t-0123456789"), Pair("apiToken", "visible-value"), Pair("vault", "", true),
                       Pair("IMPORTED_SECRET_1", "imp-value"),
                       Pair("base", "https://alice:pa55word@api.example.com/?token=qtok-999"),
                       Json{{"key", "off"}, {"value", "x"}, {"enabled", false}}}));
  EXPECT_EQ(b.variables["api_token"], "[REDACTED]");
  EXPECT_EQ(b.variables["apiToken"], "visible-value");
  EXPECT_EQ(b.variables["vault"], "[REDACTED]");
  EXPECT_EQ(b.variables["IMPORTED_SECRET_1"], "[REDACTED]");
  EXPECT_EQ(b.variables.count("off"), 0u);
  EXPECT_EQ(b.Safe("t-0123456789 imp-value alice pa55word qtok-999"),
            "[REDACTED] [REDACTED] [REDACTED] [REDACTED] [REDACTED]");
  EXPECT_EQ(b.Safe("{{vault}}"), "[REDACTED]");
}

TEST(Builder, CollectJSONTakesSecretMembersAtAnyDepthUpTo50) {
  Builder b;
  b.CollectJSON(R"({"data":{"client_secret":"cs-abcdef","list":[{"password":"pw-123456"}],"token":5}})");
  b.CollectJSON("not json");
  std::string deep = R"({"password":"too-deep-1"})";
  for (int i = 0; i < 60; ++i) deep = "{\"a\":" + deep + "}";
  b.CollectJSON(deep);
  EXPECT_EQ(b.Safe("cs-abcdef pw-123456 too-deep-1"), "[REDACTED] [REDACTED] too-deep-1");
}

TEST(Builder, ExpandResolvesChainsThenScrubs) {
  Builder b;
  b.Merge(Json::array({Pair("host", "{{sub}}.example.com"), Pair("sub", "api"), Pair("self", "{{self}}"),
                       Pair("token", "tk-abcdef"), Pair("loop", "{{loop}}{{loop}}")}));
  EXPECT_EQ(b.Expand("https://{{ host }}/v1"), "https://api.example.com/v1");
  EXPECT_EQ(b.Expand("{{self}}"), "{{self}}");
  EXPECT_EQ(b.Expand("{{token}}"), "[REDACTED]");
  EXPECT_EQ(b.Expand("{{unknown}}"), "{{unknown}}");
  // Twelve passes at most: each one doubles this text.
  EXPECT_EQ(b.Expand("{{loop}}").size(), 8u * 4096);
  b.Merge(Json::array({Pair("big", std::string(600000, 'x') + "{{big}}")}));
  EXPECT_EQ(b.Expand("{{big}}"), "[REDACTED]");
}

// Thousands of references to a 1 MiB value in one text: the expansion gives up as soon as the
// text would pass 1 MiB instead of building gigabytes first. It runs in a child process whose
// address space is limited far below what building the whole text would take.
TEST(Builder, ExpandGivesUpBeforeBuildingAnOversizedText) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
  Builder b;
  b.Merge(Json::array({Pair("large", std::string(1048576, 'x'))}));
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "{{large}}";
  size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const rlim_t limit = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{512} << 20);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit space{limit, limit};
    setrlimit(RLIMIT_AS, &space);
    try {
      _exit(b.Expand(text) == kRedacted ? 0 : 1);
    } catch (const std::bad_alloc&) {
      _exit(2);  // the text was being built whole
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Builder, SanitizeHidesSecretMembersAndCutsDeepValues) {
  Builder b;
  b.Collect("sess-9f8e7d");
  Json value = Json::parse(R"({"client_secret":{"nested":1},"user":"sess-9f8e7d","n":1.5,"ok":true,"none":null,
                               "sess-9f8e7d":"key scrubbed","items":[{"password":"x"},"plain"]})");
  Json want = Json::parse(R"({"client_secret":"[REDACTED]","user":"[REDACTED]","n":1.5,"ok":true,"none":null,
                              "[REDACTED]":"key scrubbed","items":[{"password":"[REDACTED]"},"plain"]})");
  EXPECT_EQ(b.Sanitize(value, "", 0), want);
  EXPECT_EQ(b.Sanitize("anything", "Authorization", 0), "[REDACTED]");

  // 51 levels of objects: the value at depth 51 is cut.
  Json deep = "leaf";
  for (int i = 0; i < 51; ++i) deep = Json{{"a", deep}};
  Json cut = b.Sanitize(deep, "", 0);
  const Json* node = &cut;
  for (int i = 0; i < 50; ++i) node = &(*node)["a"];
  EXPECT_EQ((*node)["a"], "[내용 생략]");
}

TEST(Builder, CollectionPassSortsLongestFirstAndNeedsTheChosenEnvironment) {
  Json workspace{
      {"globals", Json::array({Pair("api_token", "tok-1234")})},
      {"environments",
       Json::array({{{"id", "dev"},
                     {"values", Json::array({Pair("host", "dev.example.com"), Pair("password", "tok-1234-longer")})}},
                    {{"id", "prod"}, {"values", Json::array({Pair("host", "prod.example.com")})}}})},
      {"requests",
       Json::array({{{"url", "https://u:p4ssw0rd@x.example.com/?api_key=key-777"},
                     {"auth", {{"type", "bearer"}, {"token", "Bearer bt-999999"}}},
                     {"headers", Json::array({Pair("X-Api-Key", "hk-000111"), Pair("X-Plain", "visible", true)})},
                     {"body",
                      {{"text", R"({"secret":"bs-424242"})"},
                       {"fields", Json::array({Pair("password", "fp-313131"), Pair("pin", "fp-pin-4040", true)})}}},
                     {"examples", Json::array({{{"body", R"({"refresh_token":"rt-555555"})"}}})}}})}};
  Builder b;
  EXPECT_EQ(b.CollectWorkspace(workspace, "missing").error().message(), "문서를 만들 환경을 찾지 못했습니다");

  Builder chosen;
  ASSERT_TRUE(chosen.CollectWorkspace(workspace, "prod").ok());
  EXPECT_EQ(chosen.variables["host"], "prod.example.com");
  EXPECT_EQ(chosen.variables["api_token"], "[REDACTED]");
  // The longer secret goes first, so it is hidden whole rather than around a shorter one.
  EXPECT_EQ(chosen.Safe("tok-1234-longer"), "[REDACTED]");
  EXPECT_EQ(chosen.Safe("x tok-1234-longer y"), "x [REDACTED] y");
  for (const char* hidden : {"p4ssw0rd", "key-777", "bt-999999", "hk-000111", "visible", "bs-424242", "fp-313131",
                             "fp-pin-4040", "rt-555555"}) {
    EXPECT_EQ(chosen.Safe(std::string("<") + hidden + ">"), "<[REDACTED]>") << hidden;
  }
  for (size_t i = 1; i < chosen.secrets().size(); ++i) {
    EXPECT_GE(chosen.secrets()[i - 1].size(), chosen.secrets()[i].size());
  }
}

TEST(Builder, IssuesStopAt5000) {
  Builder b;
  b.requestID = "r1";
  for (int i = 0; i < 5003; ++i) b.RecordIssue("url", "x");
  EXPECT_EQ(b.issues().size(), 5000u);
  EXPECT_EQ(ToJson(b.issues()[0]), (Json{{"requestId", "r1"}, {"path", "url"}, {"reason", "x"}}));
  EXPECT_EQ(ToJson(Issue{"", "p", "r"}), (Json{{"path", "p"}, {"reason", "r"}}));
}

}  // namespace
}  // namespace corvane::apidocs
