/*
 * Tests variable merging and substitution through NewResolver, ResolveVariables and
 * Resolver::interpolate. It covers the order in which sources override one another, pairs that
 * define nothing or remove a name, trimming of reference names, nested references, each failure
 * message, and the limits on depth, sizes, reference count and total resolved bytes. Several tests
 * read the resolver's public raw, resolved and expansions members directly to check its state
 * after building.
 */
#include "httprunner/variables.h"

#include <gtest/gtest.h>

#include <functional>

namespace corvane::httprunner {
namespace {

Pair Var(std::string key, std::string value, std::optional<bool> enabled = std::nullopt, bool secret = false) {
  return Pair{std::move(key), std::move(value), enabled, secret};
}

// The document value never reaches the result, because a secret pair only removes the name from
// the merged sources.
Pair Secret(std::string key) { return Var(std::move(key), "from-the-document", std::nullopt, true); }

// The error message, or "" on success.
template <class T>
std::string MessageOf(const corvane::Result<T>& r) {
  return r.ok() ? std::string() : r.error().message();
}

// Builds an expected message by replacing "%s" the same way the resolver does for kMissingVariable
// and kCircularReference.
std::string Named(std::string_view templ, std::string_view name) {
  std::string text(templ);
  return text.replace(text.find("%s"), 2, name);
}

TEST(ResolveVariables, LaterSourcesWin) {
  // Each case lays one more source over the previous ones, so host follows the latest source,
  // while onlyGlobal is set only in globals and survives every case.
  Workspace ws{{Var("host", "global"), Var("onlyGlobal", "g")},
               {{"dev", {Var("host", "environment")}}, {"prod", {Var("host", "production")}}}};
  Request request;
  request.variables = {Var("host", "request")};

  const struct {
    const char* name;
    const Request* request;
    std::string environment;
    VariableMap privateValues;
    VariableMap runValues;
    std::string host;
  } cases[] = {
      {"globals only", nullptr, "", {}, {}, "global"},
      {"environment over globals", nullptr, "dev", {}, {}, "environment"},
      {"the selected environment", nullptr, "prod", {}, {}, "production"},
      {"request over environment", &request, "dev", {}, {}, "request"},
      {"private over request", &request, "dev", {{"host", "private"}}, {}, "private"},
      {"run value over everything", &request, "dev", {{"host", "private"}}, {{"host", "run"}}, "run"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    corvane::Result<VariableMap> vars = ResolveVariables(ws, c.request, c.environment, c.privateValues, c.runValues);
    ASSERT_TRUE(vars.ok()) << vars.error().message();
    EXPECT_EQ(vars->at("host"), c.host);
    EXPECT_EQ(vars->at("onlyGlobal"), "g");
  }
}

TEST(ResolveVariables, DisabledPairsAndBlankKeysDefineNothing) {
  // Blank keys, including ones made of Unicode spaces, define nothing. The disabled "kept" in dev
  // neither overrides nor removes the global one, and "on" is kept because its enabled is
  // explicitly true.
  Workspace ws{{Var("kept", "global"), Var("   ", "blank"), Var("\u3000\t", "unicode blank")},
               {{"dev", {Var("kept", "disabled", false), Var("off", "x", false), Var("on", "y", true)}}}};
  corvane::Result<VariableMap> vars = ResolveVariables(ws, nullptr, "dev", {}, {});
  ASSERT_TRUE(vars.ok()) << vars.error().message();
  EXPECT_EQ(*vars, (VariableMap{{"kept", "global"}, {"on", "y"}}));
}

TEST(ResolveVariables, KeysAreStoredUntrimmedAndReferencesTrimmed) {
  Workspace ws{{Var("my var", "1"), Var(" padded ", "2"), Var("name", "3")}, {}};
  corvane::Result<Resolver> r = NewResolver(ws, nullptr, "", {}, {});
  ASSERT_TRUE(r.ok()) << r.error().message();
  // The key is stored with its spaces, but a reference is trimmed before lookup, so "{{ padded }}"
  // looks for "padded" and fails. Trimming also covers U+3000 and tabs.
  EXPECT_EQ(r->raw.count(" padded "), 1u);
  EXPECT_EQ(MessageOf(r->interpolate("{{ padded }}", 0)), Named(kMissingVariable, "padded"));
  corvane::Result<std::string> text = r->interpolate("{{my var}}/{{\u3000name\t}}", 0);
  ASSERT_TRUE(text.ok()) << text.error().message();
  EXPECT_EQ(*text, "1/3");
}

TEST(ResolveVariables, SecretPairRemovesEarlierValue) {
  Workspace ws{{Var("token", "global-token")}, {{"dev", {Secret("token")}}}};
  // Without an environment, the secret in dev is never applied, so the global token resolves.
  EXPECT_EQ(MessageOf(NewResolver(ws, nullptr, "", {}, {})), "");

  corvane::Result<Resolver> r = NewResolver(ws, nullptr, "dev", {}, {});
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->raw.count("token"), 0u);
  EXPECT_EQ(MessageOf(r->interpolate("Bearer {{token}}", 0)), Named(kMissingVariable, "token"));

  // The value comes from the private values instead, also past a secret request variable.
  Request request;
  request.variables = {Secret("token")};
  // Private values are applied after the request's own variables, so they supply the token even
  // though both dev and the request mark it secret.
  corvane::Result<VariableMap> vars = ResolveVariables(ws, &request, "dev", {{"token", "vault-token"}}, {});
  ASSERT_TRUE(vars.ok()) << vars.error().message();
  EXPECT_EQ(vars->at("token"), "vault-token");
}

TEST(ResolveVariables, ValuesReferToOtherVariables) {
  // References cross sources because every source is merged into one map before any substitution.
  // base uses a global and an environment value, users is a request variable, and id is a run
  // value.
  Workspace ws{{Var("base", "https://{{host}}:{{port}}"), Var("host", "example.com")},
               {{"dev", {Var("port", "8443")}}}};
  Request request;
  request.variables = {Var("users", "{{base}}/users/{{ id }}")};
  corvane::Result<VariableMap> vars = ResolveVariables(ws, &request, "dev", {}, {{"id", "42"}});
  ASSERT_TRUE(vars.ok()) << vars.error().message();
  EXPECT_EQ(vars->at("users"), "https://example.com:8443/users/42");
}

TEST(ResolveVariables, BrokenVariableFailsEveryRequest) {
  // Each case breaks some variable the request's url never refers to, yet both entry points must
  // fail with the listed message. In the cycle, a sorts first and is resolved first, so the chain
  // a, b, a reports a. In the last case, "{{{brace}}" matches at the second brace and becomes
  // "{{", which fails the final check.
  const struct {
    const char* name;
    std::vector<Pair> globals;
    std::string message;
  } cases[] = {
      {"missing reference", {Var("unused", "{{missing}}"), Var("used", "ok")}, Named(kMissingVariable, "missing")},
      {"two variables in a cycle", {Var("a", "{{b}}"), Var("b", "{{a}}")}, Named(kCircularReference, "a")},
      {"self reference", {Var("self", "x{{self}}")}, Named(kCircularReference, "self")},
      {"unclosed reference", {Var("u", "{{name")}, std::string(kBadReference)},
      {"empty reference", {Var("u", "{{}}")}, std::string(kBadReference)},
      {"brace in a name", {Var("u", "{{a{b}}")}, std::string(kBadReference)},
      {"braces left after substitution", {Var("brace", "{"), Var("u", "{{{brace}}")}, std::string(kBadReference)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Request request;
    request.url = "https://example.com";
    Workspace ws{c.globals, {}};
    EXPECT_EQ(MessageOf(NewResolver(ws, &request, "", {}, {})), c.message);
    EXPECT_EQ(MessageOf(ResolveVariables(ws, &request, "", {}, {})), c.message);
  }
}

TEST(ResolveVariables, EnvironmentMustExistWhenNamed) {
  Workspace ws{{Var("a", "1")}, {{"dev", {Var("a", "2")}}}};
  // A named but unknown environment fails, even though the globals alone would resolve.
  EXPECT_EQ(MessageOf(ResolveVariables(ws, nullptr, "missing", {}, {})), kNoSuchEnvironment);
  corvane::Result<VariableMap> none = ResolveVariables(ws, nullptr, "", {}, {});
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none->at("a"), "1");
}

// Variables named so that the chain's head sorts first or last: the outcome must not depend
// on which variable happens to be resolved first.
std::vector<Pair> Chain(int links, bool headSortsFirst) {
  std::vector<Pair> pairs;
  // Ranks are zero-padded to two digits so that string order follows numeric order. With
  // headSortsFirst false the ranks run backwards: for 33 links the head is v33 and the tail v01,
  // so the map resolves the tail first.
  const auto name = [&](int i) {
    const int rank = headSortsFirst ? i : links - i;
    return "v" + std::string(rank < 10 ? "0" : "") + std::to_string(rank);
  };
  for (int i = 0; i < links; ++i) {
    // Each link refers to the next one and the last holds "end", so a chain of n links nests n-1
    // references.
    pairs.push_back(Var(name(i), i + 1 < links ? "{{" + name(i + 1) + "}}" : "end"));
  }
  return pairs;
}

TEST(ResolveVariables, NestingDepthIsLimitedTo32) {
  // The head-last order exercises the stored heights. By the time the head is resolved, its
  // neighbour is already in resolved and must still be held to the depth limit.
  for (bool headFirst : {true, false}) {
    SCOPED_TRACE(headFirst ? "head sorts first" : "head sorts last");
    // With 33 links the tail is substituted at depth 32, the deepest allowed.
    const std::vector<Pair> ok = Chain(33, headFirst);
    corvane::Result<Resolver> r = NewResolver(Workspace{ok, {}}, nullptr, "", {}, {});
    ASSERT_TRUE(r.ok()) << r.error().message();
    const std::string head = ok.front().key;
    EXPECT_EQ(r->resolved.at(head), "end");
    corvane::Result<std::string> field = r->interpolate("{{" + head + "}}", 0);
    ASSERT_TRUE(field.ok()) << field.error().message();
    EXPECT_EQ(*field, "end");

    // With 34 links the tail would be substituted at depth 33. In head-last order, the head
    // instead reuses a neighbour of height 32 at depth 1, and 1 + 32 > 32 fails with the same
    // message.
    EXPECT_EQ(MessageOf(NewResolver(Workspace{Chain(34, headFirst), {}}, nullptr, "", {}, {})), kTooDeep);
  }
  corvane::Result<Resolver> r = NewResolver(Workspace{}, nullptr, "", {}, {});
  ASSERT_TRUE(r.ok());
  // The depth check applies to the text itself, so depth 33 fails even without references.
  EXPECT_TRUE(r->interpolate("plain", 32).ok());
  EXPECT_EQ(MessageOf(r->interpolate("plain", 33)), kTooDeep);
}

TEST(Interpolate, FindsReferencesLeftToRightWithoutOverlap) {
  Workspace ws{{Var("a", "A"), Var("b", "B"), Var("empty", "")}, {}};
  corvane::Result<Resolver> r = NewResolver(ws, nullptr, "", {}, {});
  ASSERT_TRUE(r.ok());
  // Expected results follow NextReference's scan. In "{{{a}}}" no reference can start at the first
  // brace, so it begins at the second and the outer braces stay. In "{ {a}} {{a} }" the only "{{"
  // is followed by "a} " rather than "}}", so the text is left whole and its "{{" gives
  // kBadReference.
  const struct {
    const char* text;
    const char* out;
    std::string_view error;
  } cases[] = {
      {"", "", ""},
      {"no references", "no references", ""},
      {"{{a}}", "A", ""},
      {"x{{a}}y{{ b }}z", "xAyBz", ""},
      {"{{a}}{{b}}{{a}}", "ABA", ""},
      {"{{{a}}}", "{A}", ""},
      {"}}{{a}}{", "}}A{", ""},
      {"{a}}", "{a}}", ""},
      {"{{empty}}", "", ""},
      {"{ {a}} {{a} }", "", kBadReference},
      {"{{a", "", kBadReference},
      {"{{}}", "", kBadReference},
      {"{{ nope }}", "", "변수 값을 입력하세요: nope"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    corvane::Result<std::string> out = r->interpolate(c.text, 0);
    EXPECT_EQ(MessageOf(out), c.error);
    if (out.ok()) {
      EXPECT_EQ(*out, c.out);
    }
  }
}
TEST(Interpolate, SizeLimitsAtTheExactBoundary) {
  // A value of exactly kMaxValueBytes is allowed, while one byte more on either side of the
  // reference fails.
  const std::string mib(kMaxValueBytes, 'x');
  corvane::Result<Resolver> r = NewResolver(Workspace{{Var("big", mib)}, {}}, nullptr, "", {}, {});
  ASSERT_TRUE(r.ok()) << r.error().message();
  corvane::Result<std::string> whole = r->interpolate("{{big}}", 0);
  ASSERT_TRUE(whole.ok()) << whole.error().message();
  EXPECT_EQ(whole->size(), kMaxValueBytes);
  EXPECT_EQ(MessageOf(r->interpolate("x{{big}}", 0)), kResultTooLarge);
  EXPECT_EQ(MessageOf(r->interpolate("{{big}}x", 0)), kResultTooLarge);
  // The size is checked before the next reference is looked at.
  EXPECT_EQ(MessageOf(r->interpolate("x{{big}}{{missing}}", 0)), kResultTooLarge);
  // Text of exactly the limit passes; one byte more fails with kTextTooLarge before any scanning.
  EXPECT_TRUE(r->interpolate(mib, 0).ok());
  EXPECT_EQ(MessageOf(r->interpolate(mib + "y", 0)), kTextTooLarge);

  // A variable whose own value grows past 1 MiB fails the resolver.
  EXPECT_EQ(MessageOf(NewResolver(Workspace{{Var("big", mib), Var("more", "{{big}}!")}, {}}, nullptr, "", {}, {})),
            kResultTooLarge);
}

TEST(Interpolate, AllResolvedValuesTogetherAreLimitedTo32MiB) {
  std::vector<Pair> pairs;
  // 32 values of 1 MiB total exactly 33554432 bytes, which the > check allows. One more byte
  // exceeds it, whichever value happens to be resolved last.
  for (int i = 0; i < 32; ++i) pairs.push_back(Var("v" + std::to_string(i), std::string(kMaxValueBytes, 'x')));
  EXPECT_TRUE(NewResolver(Workspace{pairs, {}}, nullptr, "", {}, {}).ok());
  pairs.push_back(Var("one", "1"));
  EXPECT_EQ(MessageOf(NewResolver(Workspace{pairs, {}}, nullptr, "", {}, {})), kTotalTooLarge);
}

TEST(Interpolate, ReferencesAreCountedOverAllTextsOfOneResolver) {
  corvane::Result<Resolver> r =
      NewResolver(Workspace{{Var("a", "value-of-a"), Var("b", "{{a}}")}, {}}, nullptr, "", {}, {});
  ASSERT_TRUE(r.ok());
  // Building resolved b, which substituted a once, so the count starts at 1 and carries into
  // interpolate.
  EXPECT_EQ(r->expansions, 1);  // b's reference to a
  std::string many;
  for (int i = 0; i < 19998; ++i) many += "{{a}}";
  corvane::Result<std::string> out = r->interpolate(many, 0);
  ASSERT_TRUE(out.ok()) << out.error().message();
  EXPECT_EQ(out->size(), 19998u * 10);
  // The 19998 references, each becoming the 10 bytes of "value-of-a", bring the count to 19999. b
  // is already resolved, so it adds only one more, reaching 20000, and the next reference exceeds
  // kMaxExpansions.
  EXPECT_TRUE(r->interpolate("{{b}}", 0).ok());
  EXPECT_EQ(r->expansions, 20000);
  EXPECT_EQ(MessageOf(r->interpolate("{{a}}", 0)), kTooManyReferences);
}

TEST(Interpolate, ManyReferencesToLargeValuesStopAtTheOutputLimit) {
  // 20000 references to a 512 KiB value: the output limit ends the work after two copies.
  corvane::Result<Resolver> r =
      NewResolver(Workspace{{Var("half", std::string(kMaxValueBytes / 2, 'h'))}, {}}, nullptr, "", {}, {});
  ASSERT_TRUE(r.ok());
  std::string many;
  for (int i = 0; i < 20000; ++i) many += "{{half}}";
  EXPECT_EQ(MessageOf(r->interpolate(many, 0)), kResultTooLarge);
  // Traced: the first two references fill 524288 and then 1048576 bytes. The third is counted
  // before its size check, so expansions is 3 when kResultTooLarge stops the loop.
  EXPECT_EQ(r->expansions, 3);
}

TEST(ResolveVariables, PairAndMapLimits) {
  const std::string longKey(kMaxPairKeyBytes + 1, 'k');
  const std::string longValue(kMaxValueBytes + 1, 'v');
  std::vector<Pair> tooMany(kMaxPairs + 1, Var("k", "v"));
  std::vector<Pair> atLimit(kMaxPairs, Var("k", "v"));
  atLimit.push_back(Var("", "", false));  // disabled pairs count too
  VariableMap bigMap;
  // Keys n0 to n2000 give kMaxPairs + 1 entries.
  for (size_t i = 0; i <= kMaxPairs; ++i) bigMap["n" + std::to_string(i)] = "v";

  using Build = std::function<corvane::Result<VariableMap>()>;
  // Each builder captures its input by value and runs only when the loop calls it, placing the
  // list or map into one particular source.
  const auto inGlobals = [](std::vector<Pair> pairs) -> Build {
    return [pairs] { return ResolveVariables(Workspace{pairs, {}}, nullptr, "", {}, {}); };
  };
  const auto inEnvironment = [](std::vector<Pair> pairs) -> Build {
    return [pairs] { return ResolveVariables(Workspace{{}, {{"e", pairs}}}, nullptr, "e", {}, {}); };
  };
  const auto inRequest = [](std::vector<Pair> pairs) -> Build {
    return [pairs] {
      Request request;
      request.variables = pairs;
      return ResolveVariables(Workspace{}, &request, "", {}, {});
    };
  };
  const auto inPrivate = [](VariableMap map) -> Build {
    return [map] { return ResolveVariables(Workspace{}, nullptr, "", map, {}); };
  };
  const auto inRun = [](VariableMap map) -> Build {
    return [map] { return ResolveVariables(Workspace{}, nullptr, "", {}, map); };
  };

  // Pair lists are checked in full before filtering, so disabled pairs count toward the total and
  // their key and value sizes are checked too. Maps are checked by entry count and by each name
  // and value size.
  const struct {
    const char* name;
    Build build;
    std::string_view message;
  } cases[] = {
      {"2000 pairs pass", inGlobals(std::vector<Pair>(kMaxPairs, Var("k", "v"))), ""},
      {"2001 globals", inGlobals(tooMany), kPairsTooMany},
      {"2001 with a disabled one", inGlobals(atLimit), kPairsTooMany},
      {"2001 environment values", inEnvironment(tooMany), kPairsTooMany},
      {"2001 request variables", inRequest(tooMany), kPairsTooMany},
      {"800-byte key passes", inGlobals({Var(std::string(kMaxPairKeyBytes, 'k'), "v")}), ""},
      {"long key", inGlobals({Var(longKey, "v")}), kPairTooLarge},
      {"long key in a disabled pair", inEnvironment({Var(longKey, "v", false)}), kPairTooLarge},
      {"long value", inRequest({Var("k", longValue)}), kPairTooLarge},
      {"2001 private values", inPrivate(bigMap), kMapTooMany},
      {"2001 run values", inRun(bigMap), kMapTooMany},
      {"long private name", inPrivate({{longKey, "v"}}), kMapEntryTooLarge},
      {"long run value", inRun({{"k", longValue}}), kMapEntryTooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MessageOf(c.build()), c.message);
  }
  EXPECT_TRUE(ValidatePairs(std::vector<Pair>(kMaxPairs, Var("k", "v"))).ok());
  EXPECT_EQ(MessageOf(ValidatePairs(tooMany)), kPairsTooMany);
}

}  // namespace
}  // namespace corvane::httprunner
