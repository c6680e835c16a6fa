/*
 * Table-driven gtest cases for the path grammar, path lookup, check planning, check evaluation,
 * value previews and extractions. Most tests build a Request from the Check and Extract helpers
 * and hand it to Evaluated. Evaluated plans the request, fills a Result with status, duration and
 * body, parses the body and evaluates it. The tests then read result.tests, result.extracted and
 * result.extractedPreview. Planning and path errors are compared by message against the header's
 * constants. Redactors come from newRedactor, so the hidden forms of shown values can be checked
 * directly.
 */
#include "httprunner/assertions.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/utf8.h"
#include "httprunner/body_json.h"

namespace corvane::httprunner {
namespace {

// The expected value goes into expected, not value, so the fallback to value only runs where a
// test sets value itself.
Assertion Check(std::string type, std::string path, Json expected, std::string name = "") {
  Assertion a;
  a.type = std::move(type);
  a.path = std::move(path);
  a.expected = std::move(expected);
  a.name = std::move(name);
  return a;
}

// The third member is left value-initialised; the planning test passes false there to drop an
// extraction unexamined.
Extraction Extract(std::string path, std::string variable) {
  return Extraction{std::move(path), std::move(variable), {}};
}

// A finished response with the given body, evaluated against the checks and extractions.
struct Evaluated {
  Result result;
  // Planning comes first, and a failed plan stops here with the result left default, so a bad case
  // reports the planning error instead of dereferencing an empty plan.
  explicit Evaluated(const Request& request, std::string body, const redactor& hide = newRedactor({}, {}, {}),
                     int status = 200, double duration = 120) {
    corvane::Result<checkPlan> plan = planChecks(request);
    EXPECT_TRUE(plan.ok()) << plan.error().message();
    if (!plan.ok()) return;
    result.status = status;
    result.duration = duration;
    result.privateBody = std::move(body);
    // A body that is not JSON yields nullopt, and evaluate then gets null. JSON checks fail and
    // the extraction loop never runs. Given a tree, this evaluate overload only uses it to tell
    // that the body is JSON and reparses privateBody as JsonText.
    const std::optional<Json> parsed = parseJSON(result.privateBody);
    evaluate(*plan, result, parsed ? &*parsed : nullptr, hide);
  }
};

// Leading zeros in an index, non-ASCII letters, empty names and quoted members are all refused.
// The three forbidden names are refused at any depth, not only as the first step.
TEST(ParsePath, Grammar) {
  const struct {
    const char* path;
    std::string outcome;  // the steps as "name" / "[index]", or the error message
  } cases[] = {
      {"$", ""},
      {"$.data.id", ".data.id"},
      {"$.items[0].x-y$", ".items[0].x-y$"},
      {"$._a.$b[10][3]", "._a.$b[10][3]"},
      {"", std::string(kBadPath)},
      {"items.0", std::string(kBadPath)},
      {"$$", std::string(kBadPathStep)},
      {"$.items[01]", std::string(kBadPathStep)},
      {"$.a..b", std::string(kBadPathStep)},
      {"$.", std::string(kBadPathStep)},
      {"$.1a", std::string(kBadPathStep)},
      {"$[-1]", std::string(kBadPathStep)},
      {"$[1", std::string(kBadPathStep)},
      {"$['a']", std::string(kBadPathStep)},
      {"$.naïve", std::string(kBadPathStep)},
      {"$.constructor", std::string(kForbiddenPath)},
      {"$.a.__proto__.b", std::string(kForbiddenPath)},
      {"$.prototype", std::string(kForbiddenPath)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    corvane::Result<jsonPath> steps = parsePath(c.path);
    std::string outcome;
    if (!steps.ok()) {
      outcome = steps.error().message();
    } else {
      // Rebuilding the path from its steps shows both how it was split and which steps were
      // indexes; "$" has no steps and so gives the empty string.
      for (const pathStep& s : *steps) outcome += s.index ? "[" + s.name + "]" : "." + s.name;
    }
    EXPECT_EQ(outcome, c.outcome);
  }
  // Refused with kBadPath before any step is read, because 2 + 499 = 501 bytes exceeds
  // kMaxPathBytes; the 498-letter path above is exactly 500 and passes.
  EXPECT_TRUE(parsePath("$." + std::string(498, 'a')).ok());  // 500 bytes
  corvane::Result<jsonPath> tooLong = parsePath("$." + std::string(499, 'a'));
  ASSERT_FALSE(tooLong.ok());
  EXPECT_EQ(tooLong.error().message(), kBadPath);
}

// An index step on an object names the member spelt by its digits, so "$[0]" finds the "0" member.
// A name step on an array finds nothing, and neither does any step below null. An index too large
// for size_t fails in from_chars and also finds nothing.
TEST(Lookup, IndexStepsNameMembersOfObjects) {
  const Json doc = *parseJSON(R"({"0": "zero", "items": [{"id": 7}], "n": null})");
  const struct {
    const char* path;
    const char* found;  // compact JSON, or nullptr for nothing
  } cases[] = {
      {"$[0]", "\"zero\""},
      {"$.items[0].id", "7"},
      {"$.items[1]", nullptr},
      {"$.items.length", nullptr},
      {"$.n", "null"},
      {"$.n.x", nullptr},
      {"$.items[99999999999999999999999]", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The parsed path is dereferenced unchecked, so every case path must be valid grammar.
    const Json* found = lookup(doc, *parsePath(c.path));
    if (c.found == nullptr) {
      EXPECT_EQ(found, nullptr);
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(EncodeBodyJson(*found), c.found);
    }
  }
}

// The disabled check has an unknown type and an unparsable path, yet planning succeeds because
// disabled entries are skipped before any validation. The status check keeps its path text, which
// is never parsed since only jsonEquals and jsonExists use one.
TEST(PlanChecks, ValidatesOnlyEnabledEntries) {
  Request ok;
  Assertion disabled = Check("nonsense", "not a path", Json());
  disabled.enabled = false;
  ok.tests = {disabled, Check("jsonExists", "", Json()), Check("status", "ignored path", 200)};
  // "user.id-2" shows that dots and hyphens may follow the first character. The second extraction
  // is disabled, so neither its bad variable nor its path is examined.
  ok.extract = {Extract("$.id", "user.id-2"), Extraction{"bad", "1bad", false}};
  corvane::Result<checkPlan> plan = planChecks(ok);
  ASSERT_TRUE(plan.ok()) << plan.error().message();
  ASSERT_EQ(plan->checks.size(), 2u);
  EXPECT_TRUE(plan->checks[0].path.empty());  // an empty path is "$"
  EXPECT_EQ(plan->extractions.size(), 1u);

  // Each case carries one fault. 201 exceeds the limit of 200. Unlike a check, an extraction's
  // empty path is not read as "$", so it fails with kBadPath.
  const struct {
    const char* name;
    std::vector<Assertion> tests;
    std::vector<Extraction> extract;
    std::string_view message;
  } cases[] = {
      {"201 checks", std::vector<Assertion>(201, Check("status", "", 200)), {}, kTooManyChecks},
      {"201 extractions", {}, std::vector<Extraction>(201, Extract("$", "v")), kTooManyChecks},
      {"unknown type", {Check("regex", "", Json())}, {}, kBadCheckType},
      {"bad check path", {Check("jsonEquals", "$.a..b", 1)}, {}, kBadPathStep},
      {"long name", {Check("status", "", 200, std::string(801, 'n'))}, {}, kCheckNameTooLarge},
      {"variable starting with a digit", {}, {Extract("$.a", "1a")}, kBadExtractionVariable},
      {"variable of 201 characters", {}, {Extract("$.a", std::string(201, 'v'))}, kBadExtractionVariable},
      {"variable with a space", {}, {Extract("$.a", "a b")}, kBadExtractionVariable},
      {"empty extraction path", {}, {Extract("", "v")}, kBadPath},
      {"forbidden extraction path", {}, {Extract("$.constructor", "v")}, kForbiddenPath},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Request request;
    request.tests = c.tests;
    request.extract = c.extract;
    corvane::Result<checkPlan> failed = planChecks(request);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message(), c.message);
  }
}

TEST(Evaluate, CheckOutcomes) {
  // Numbers in this body are kept as written. jsonEquals compares the encoded texts, so "1.0"
  // differs from 1 and "1e2" from 100.
  const std::string jsonBody = R"({"id": 42, "ratio": 1.0, "big": 1e2, "obj": {"b": [1, 2], "a": "x"}, "nil": null})";
  const struct {
    const char* name;
    Assertion check;
    std::string body;
    bool passed;
    // The value the check shows as observed. For a missing path or a body that is not JSON it is
    // null, and for contains on a JSON body it is the compact body with members in name order.
    Json actual;
  } cases[] = {
      {"status number", Check("status", "", 200), "", true, 200},
      {"status text", Check("status", "", "200"), "", true, 200},
      {"status other", Check("status", "", 201), "", false, 200},
      {"status not a number", Check("status", "", "2OO"), "", false, 200},
      {"status hexadecimal text", Check("status", "", "0xC8"), "", false, 200},
      {"contains text", Check("contains", "", "llo wo"), "hello world", true, "hello world"},
      {"contains is case-sensitive", Check("contains", "", "Hello"), "hello world", false, "hello world"},
      {"contains a number never passes", Check("contains", "", 42), "answer 42", false, "answer 42"},
      {"contains empty text", Check("contains", "", ""), "anything", true, "anything"},
      {"contains shows compact JSON", Check("contains", "", "\"id\": 42"), jsonBody, true,
       R"({"big":1e2,"id":42,"nil":null,"obj":{"a":"x","b":[1,2]},"ratio":1.0})"},
      {"duration bound above", Check("duration", "", 500), "", true, 499.9},
      {"duration as text", Check("duration", "", "499.9"), "", true, 499.9},
      {"duration bound below", Check("duration", "", 499), "", false, 499.9},
      {"jsonEquals number", Check("jsonEquals", "$.id", 42), jsonBody, true, 42},
      {"jsonEquals ignores member order", Check("jsonEquals", "$.obj", Json{{"a", "x"}, {"b", {1, 2}}}), jsonBody, true,
       Json{{"a", "x"}, {"b", {1, 2}}}},
      {"1.0 is not 1", Check("jsonEquals", "$.ratio", 1), jsonBody, false, 1},
      {"1e2 is not 100", Check("jsonEquals", "$.big", 100), jsonBody, false, 100},
      {"jsonEquals missing path", Check("jsonEquals", "$.none", 1), jsonBody, false, nullptr},
      {"jsonEquals on text", Check("jsonEquals", "$", "hello"), "hello", false, nullptr},
      {"jsonEquals null", Check("jsonEquals", "$.nil", nullptr), jsonBody, true, nullptr},
      {"jsonExists root of null", Check("jsonExists", "$", Json()), "null", true, true},
      {"jsonExists missing", Check("jsonExists", "$.obj.c", Json()), jsonBody, false, false},
      {"jsonExists on text", Check("jsonExists", "", Json()), "not json", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Request request;
    request.tests = {c.check};
    // Every case sees 499.9. A duration check passes when the expected bound is at least that: 500
    // passes and 499 fails.
    const double duration = 499.9;
    Evaluated e(request, c.body, newRedactor({}, {}, {}), 200, duration);
    ASSERT_EQ(e.result.tests.size(), 1u);
    const TestResult& t = e.result.tests[0];
    EXPECT_EQ(t.passed, c.passed);
    // A check with no name is named after its type.
    EXPECT_EQ(t.name, c.check.type);
    EXPECT_EQ(EncodeJson(t.actual), EncodeJson(c.actual));
    // jsonExists always shows true as its expected value, whatever the check carries.
    if (c.check.type == "jsonExists") {
      EXPECT_EQ(t.expected, Json(true));
    } else {
      EXPECT_EQ(EncodeJson(t.expected), EncodeJson(c.check.expected));
    }
  }
}

// With expected null, evaluate judges and shows check.value instead, here 200.
TEST(Evaluate, ExpectedFallsBackToValue) {
  Request request;
  Assertion check = Check("status", "", Json());
  check.value = 200;
  request.tests = {check};
  Evaluated e(request, "");
  EXPECT_TRUE(e.result.tests.at(0).passed);
  EXPECT_EQ(e.result.tests[0].expected, Json(200));
}

TEST(Evaluate, ShownValuesHideSecrets) {
  // Two literal secrets are hidden wherever they occur in names and values. The tests also expect
  // any value under the member refresh_token to be hidden; that member name comes from the last
  // path step.
  const redactor hide = newRedactor({"s3cret-value", "abc"}, {"x-custom"}, {});
  Request request;
  request.tests = {Check("status", "", 200, "status for s3cret-value"), Check("status", "", 200, "abc"),
                   Check("jsonEquals", "$.auth.refresh_token", "guess"),
                   Check("jsonEquals", "$.list[0]", "has s3cret-value inside"), Check("contains", "", "plain")};
  Evaluated e(request, R"({"auth": {"refresh_token": "rt-1"}, "list": ["has s3cret-value inside"], "x": "plain"})",
              hide);
  ASSERT_EQ(e.result.tests.size(), 5u);
  EXPECT_EQ(e.result.tests[0].name, "status for [REDACTED]");
  EXPECT_EQ(e.result.tests[1].name, "[REDACTED]");
  // Under a private field name both sides are hidden, whatever they hold.
  EXPECT_EQ(e.result.tests[2].expected, Json("[REDACTED]"));
  EXPECT_EQ(e.result.tests[2].actual, Json("[REDACTED]"));
  // Judging uses the unhidden values: "guess" differs from "rt-1" although both sides show the
  // same hidden text. Test 3 passes on its real, equal strings.
  EXPECT_FALSE(e.result.tests[2].passed);
  EXPECT_TRUE(e.result.tests[3].passed);
  EXPECT_EQ(e.result.tests[3].expected, Json("has [REDACTED] inside"));
  EXPECT_EQ(e.result.tests[3].actual, Json("has [REDACTED] inside"));
  // The contains check shows the whole body in compact form, with every secret inside it hidden.
  EXPECT_EQ(e.result.tests[4].actual,
            Json(R"({"auth":{"refresh_token":"[REDACTED]"},"list":["has [REDACTED] inside"],"x":"plain"})"));
}

TEST(Evaluate, ContainsObservedTextIsCutAfterHiding) {
  const std::string secret = "0123456789abcdef-secret";
  const redactor hide = newRedactor({secret}, {}, {});
  // The secret straddles the 4096-byte cut; none of it may show.
  const std::string body = std::string(4090, 'x') + secret + std::string(100, 'y');
  Request request;
  request.tests = {Check("contains", "", "abcdef")};
  Evaluated e(request, body, hide);
  const TestResult& t = e.result.tests.at(0);
  EXPECT_TRUE(t.passed);  // judged on the response as received
  // Hiding comes before cutting. The 4090 x's plus the first 6 bytes of "[REDACTED]" fill the 4096
  // kept bytes. Cutting first would have kept "012345", the start of the secret.
  const std::string expected = std::string(4090, 'x') + "[REDAC" + "…";
  EXPECT_EQ(t.actual, Json(expected));
}

TEST(PreviewValue, CutsLargeValues) {
  EXPECT_EQ(previewValue(Json{{"a", 1}}), (Json{{"a", 1}}));
  // Numbers kept as written come back as ordinary numbers, or as text when they overflow.
  EXPECT_EQ(previewValue(WrittenNumber("12345678901234567890")), Json(uint64_t{12345678901234567890u}));
  EXPECT_EQ(previewValue(WrittenNumber("-7")), Json(-7));
  // strtod overflows to infinity here, so the number is kept as its text.
  EXPECT_EQ(previewValue(WrittenNumber("1e400")), Json("1e400"));
  // NaN cannot be encoded as JSON, so the whole value becomes the kUnpreviewable text.
  EXPECT_EQ(previewValue(Json(std::nan(""))), Json(std::string(kUnpreviewable)));

  const std::string exact(8190, 'a');  // 8192 bytes with its quotes
  // At exactly kMaxPreviewBytes the value is returned unchanged; only a longer encoding is cut.
  EXPECT_EQ(previewValue(Json(exact)), Json(exact));
  // A cut inside a two-byte character leaves a replacement character, then "…".
  const std::string longer = std::string(8190, 'a') + "é" + "tail";
  const Json cut = previewValue(Json(longer));
  ASSERT_TRUE(cut.is_string());
  EXPECT_EQ(cut.get<std::string>(), "\"" + std::string(8190, 'a') + "\xEF\xBF\xBD" + "…");
}

TEST(Evaluate, Extractions) {
  // Secrets are hidden inside values. The tests expect variables named accessToken, X-Custom
  // (matching x-custom regardless of case) and sig to be hidden entirely.
  const redactor hide = newRedactor({"hidden-part"}, {"x-custom"}, {"sig"});
  Request request;
  // The "$.missing" extraction finds nothing, so "absent" gets no entry in either map.
  request.extract = {Extract("$.n", "num"),          Extract("$.obj", "object"),    Extract("$.s", "text"),
                     Extract("$.missing", "absent"), Extract("$.s", "accessToken"), Extract("$.s", "X-Custom"),
                     Extract("$.s", "sig"),          Extract("$.h", "withSecret")};
  Evaluated e(request, R"({"n": 42, "obj": {"b": 1.50, "a": [true, null]}, "s": "text", "h": "a hidden-part"})", hide);
  // Text values are stored without quotes. Other values are stored as compact JSON with members in
  // name order and numbers as written, such as 1.50.
  const std::map<std::string, std::string> extracted{{"num", "42"},
                                                     {"object", R"({"a":[true,null],"b":1.50})"},
                                                     {"text", "text"},
                                                     {"accessToken", "text"},
                                                     {"X-Custom", "text"},
                                                     {"sig", "text"},
                                                     {"withSecret", "a hidden-part"}};
  EXPECT_EQ(e.result.extracted, extracted);
  const std::map<std::string, std::string> previews{{"num", "42"},
                                                    {"object", R"({"a":[true,null],"b":1.50})"},
                                                    {"text", "text"},
                                                    {"accessToken", "[REDACTED]"},
                                                    {"X-Custom", "[REDACTED]"},
                                                    {"sig", "[REDACTED]"},
                                                    {"withSecret", "a [REDACTED]"}};
  // Only the previews are hidden; extracted keeps the real values for later requests.
  EXPECT_EQ(e.result.extractedPreview, previews);
}

TEST(Evaluate, ExtractionSizeLimits) {
  const std::string oneMiB(1024 * 1024, 'b');
  Request request;
  std::string body = "{";
  // Each value may take 1 MiB and all of them together 4 MiB.
  const std::vector<std::pair<std::string, std::string>> values{{"a", oneMiB}, {"b", oneMiB}, {"over", oneMiB + "b"},
                                                                {"c", oneMiB}, {"d", oneMiB}, {"small", "s"}};
  for (const auto& [name, value] : values) {
    request.extract.push_back(Extract("$." + name, name));
    // A comma is written only once the body holds more than its opening brace.
    body += (body.size() > 1 ? ",\"" : "\"") + name + "\":\"" + value + "\"";
  }
  Evaluated e(request, body + "}");
  // Running totals: a and b reach 2 MiB. over, at 1 MiB + 1 byte, breaks the per-value limit and
  // adds nothing. c brings the total to 3 MiB and d to exactly 4 MiB, which is allowed because the
  // test is "greater than".
  for (const char* stored : {"a", "b", "c", "d"}) {
    EXPECT_EQ(e.result.extracted[stored], oneMiB) << stored;
    EXPECT_EQ(e.result.extractedPreview[stored], oneMiB) << stored;
  }
  // small fails because 4 MiB + 1 byte exceeds the total. A refused value gets the marker as its
  // preview and no extracted entry.
  for (const char* refused : {"over", "small"}) {
    EXPECT_EQ(e.result.extractedPreview[refused], kExtractedTooLarge) << refused;
    EXPECT_EQ(e.result.extracted.count(refused), 0u) << refused;
  }
}

// Many services answer a lone true or "ok": such a body is JSON, its root exists and equals
// the scalar, nothing stands below it, and the root is extracted as its text.
TEST(Evaluate, ABodyThatIsOneScalar) {
  const struct {
    std::string body;
    Json value;             // the root as a check compares it
    std::string extracted;  // the root as extracted
  } cases[] = {
      {"null", nullptr, "null"},
      {"true", true, "true"},
      {"false", false, "false"},
      {"\"ok\"", "ok", "ok"},
      {" \"ok\"", "ok", "ok"},
      {"\"ok\"\n", "ok", "ok"},
      {"\"t\\u00e9\\\"\"", "t\xC3\xA9\"", "t\xC3\xA9\""},
      {"0", 0, "0"},
      {" 42\t\n", 42, "42"},
      {"\r\n-2.5 ", -2.5, "-2.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const size_t from = c.body.find_first_not_of(" \t\r\n");
    // Trims the surrounding whitespace so the contains check looks for the value as written. For "
    // 42\t\n": from is 1 and the last kept index is 2, giving length 2 and "42".
    const std::string written = c.body.substr(from, c.body.find_last_not_of(" \t\r\n") + 1 - from);
    Request request;
    request.tests = {Check("jsonExists", "$", Json()),    Check("jsonExists", "", Json()),
                     Check("jsonExists", "$.ok", Json()), Check("jsonExists", "$[0]", Json()),
                     Check("jsonEquals", "$", c.value),   Check("jsonEquals", "$.a[0]", c.value),
                     Check("contains", "", written)};
    request.extract = {Extract("$", "root"), Extract("$.ok", "member"), Extract("$[0]", "element")};
    Evaluated e(request, c.body);
    ASSERT_EQ(e.result.tests.size(), 7u);
    // In order: "$" and the empty path both find the root; a member or element below a scalar does
    // not exist; the root equals the scalar; "$.a[0]" is missing; the body contains its own
    // trimmed text.
    const bool expectedPassed[] = {true, true, false, false, true, false, true};
    for (size_t k = 0; k < 7; ++k) EXPECT_EQ(e.result.tests[k].passed, expectedPassed[k]) << k;
    EXPECT_EQ(EncodeJson(e.result.tests[4].actual), EncodeJson(c.value));
    // A jsonEquals check whose path is missing shows null as its actual value.
    EXPECT_EQ(EncodeJson(e.result.tests[5].actual), "null");
    // The observed text of a contains check is the compact encoding of the root, so " 42\t\n"
    // shows as "42".
    EXPECT_EQ(e.result.tests[6].actual, Json(EncodeBodyJson(*parseJSON(c.body))));  // the compact root
    // Only the root is extracted; a string root is stored as its unquoted, unescaped text.
    const std::map<std::string, std::string> extracted{{"root", c.extracted}};
    EXPECT_EQ(e.result.extracted, extracted);
    EXPECT_EQ(e.result.extractedPreview, extracted);
  }
}

TEST(Evaluate, NothingIsExtractedFromText) {
  Request request;
  request.extract = {Extract("$", "all")};
  // The body is not JSON, so evaluate returns before extracting. Neither map gets any entry, not
  // even the too-large marker.
  Evaluated e(request, "{\"unterminated\": ");
  EXPECT_TRUE(e.result.extracted.empty());
  EXPECT_TRUE(e.result.extractedPreview.empty());
}

}  // namespace
}  // namespace corvane::httprunner
