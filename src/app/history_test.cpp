#include "app/history.h"

#include <gtest/gtest.h>

namespace corvane::app {
namespace {

using httprunner::Header;
using httprunner::Result;
using httprunner::TestResult;

const std::string kMarker = "\n[미리보기 일부]";

Result Sample(const std::string& id, size_t bodyBytes = 10) {
  Result r;
  r.id = id;
  r.requestId = "req";
  r.body = std::string(bodyBytes, 'b');
  r.bodyBase64 = "YmJi";
  r.privateBody = "secret body";
  r.privateHeaders = {{"Authorization", "Bearer x"}};
  r.extracted = {{"token", "abc"}};
  r.extractedPreview = {{"token", "[REDACTED]"}};
  return r;
}

TEST(PreviewResult, CutsEveryPartToItsDisplaySize) {
  Result r = Sample("a", 30);
  r.body = "가나다라마";  // 15 bytes; a cut at 4 splits the second character
  for (int i = 0; i < 120; ++i) r.headers.push_back({"H" + std::to_string(i), std::string(i == 0 ? 3000 : 5, 'v')});
  for (int i = 0; i < 210; ++i) r.tests.push_back({std::string(i == 0 ? 1500 : 3, 'n'), true, Json(1), Json(2)});
  r.tests[1].expected = std::string(3000, 'e');
  for (int i = 0; i < 250; ++i) r.extractedPreview["v" + std::to_string(i)] = std::string(i == 0 ? 3000 : 2, 'x');

  Result p = PreviewResult(r, 4);
  EXPECT_EQ(p.body, "가\xEF\xBF\xBD" + kMarker);
  EXPECT_EQ(p.bodyBase64, "");
  EXPECT_EQ(p.privateBody, "");
  EXPECT_TRUE(p.privateHeaders.empty());
  EXPECT_TRUE(p.extracted.empty());
  ASSERT_EQ(p.headers.size(), 100u);
  EXPECT_EQ(p.headers[0].value, std::string(2048, 'v') + kMarker);
  EXPECT_EQ(p.headers[1].value, "vvvvv");
  ASSERT_EQ(p.tests.size(), 200u);
  EXPECT_EQ(p.tests[0].name, std::string(1000, 'n') + kMarker);
  EXPECT_EQ(p.tests[0].expected, Json(1));
  // A value whose JSON text is too long becomes that text, cut, as a string.
  EXPECT_EQ(p.tests[1].expected, Json("\"" + std::string(2047, 'e') + kMarker));
  EXPECT_EQ(p.extractedPreview.size(), 200u);
  for (const auto& [name, value] : p.extractedPreview) EXPECT_LE(value.size(), 2048 + kMarker.size());
  // The original is untouched.
  EXPECT_EQ(r.headers.size(), 120u);
}

TEST(TrimHistory, KeepsTheNewestTwentyWithoutPrivateParts) {
  std::vector<Result> list;
  for (int i = 0; i < 21; ++i) list.push_back(Sample("r" + std::to_string(i)));
  auto kept = TrimHistory(list);
  ASSERT_EQ(kept.size(), 20u);
  EXPECT_EQ(kept.front().id, "r0");
  EXPECT_EQ(kept.back().id, "r19");
  EXPECT_EQ(kept[0].privateBody, "");
  EXPECT_TRUE(kept[0].privateHeaders.empty());
  EXPECT_TRUE(kept[0].extracted.empty());
  EXPECT_EQ(kept[0].body, std::string(10, 'b'));  // memory keeps the full body
}

TEST(TrimHistory, BoundsTheTotalSize) {
  // Two results of 30 MiB each: only the newest fits into 40 MiB.
  auto kept = TrimHistory({Sample("new", 30u << 20), Sample("old", 30u << 20)});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].id, "new");

  // One result larger than 40 MiB on its own is kept as its preview.
  kept = TrimHistory({Sample("huge", 41u << 20), Sample("small")});
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].body, std::string(200000, 'b') + kMarker);
  EXPECT_EQ(kept[1].id, "small");
}

}  // namespace
}  // namespace corvane::app
