/*
 * Checks that EncodedSize equals the encoded ToJson length for a full result with awkward strings,
 * an empty result, and one without the optional members. It also checks that encoding survives a
 * FromJson round trip.
 */
#include "httprunner/result.h"

#include <gtest/gtest.h>

namespace corvane::httprunner {
namespace {

Result Full() {
  Result r;
  r.id = "id-1";
  r.requestId = "req";
  r.method = "GET";
  r.url = "http://h/p?q=%5BREDACTED%5D";
  r.status = 201;
  r.statusText = "Created";
  // A quote, backslash, newline, control byte, U+2028 and an invalid byte each test the size count
  // against the encoder's escaping.
  r.headers = {{"Content-Type", "application/json"}, {"X-Odd", "a\"b\\c\n\x01\xe2\x80\xa8\xff"}};
  r.body = "{\n  \"a\": \"é\"\n}";
  r.bodyBase64 = "ewp9";
  r.privateBody = "never shown";
  r.contentType = "application/json";
  // This is above 2^32, so the count needs more than 32 bits.
  r.bytes = 12345678901;
  r.duration = 12.5;
  r.startedAt = "2026-01-02T03:04:05.123456789Z";
  r.tests = {{"status", true, Json(200), Json(201)},
             {"named \"x\"", false, Json(), Json{{"k", Json::array({1.5, "s"})}}}};
  r.extractedPreview = {{"a", "1"}, {"b\xff", "two\n"}};
  r.redacted = true;
  r.error = "실패";
  return r;
}

TEST(ResultJson, SizeIsCountedWithoutEncoding) {
  Result full = Full();
  Result empty;
  Result unflagged = Full();
  unflagged.redacted = false;
  unflagged.error.clear();
  unflagged.tests.clear();
  unflagged.extractedPreview.clear();
  for (const Result* r : {&full, &empty, &unflagged}) {
    const std::string text = EncodeJson(ToJson(*r));
    EXPECT_EQ(EncodedSize(*r), text.size()) << text;
  }
}

TEST(ResultJson, MembersAndRoundTrip) {
  const Result r = Full();
  const Json json = ToJson(r);
  EXPECT_EQ(json.size(), 17u);  // every member; redacted and error only because they are set
  EXPECT_FALSE(json.contains("privateBody"));
  EXPECT_EQ(json["bytes"], 12345678901);
  EXPECT_EQ(json["tests"][1], (Json{{"name", "named \"x\""},
                                    {"passed", false},
                                    {"expected", nullptr},
                                    {"actual", {{"k", Json::array({1.5, "s"})}}}}));
  // Comparing encoded text checks member order as well as values.
  EXPECT_EQ(EncodeJson(ToJson(FromJson(json))), EncodeJson(json));
}

}  // namespace
}  // namespace corvane::httprunner
