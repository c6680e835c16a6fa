/*
 * Table tests for two batch helpers. SelectID picks an element of a named array in a JSON document
 * by id, and falls back to a name only when that name is unique. ExecutionExit turns a finished
 * job object into a process exit code. Each case reports its input text or encoded job when it
 * fails.
 */
#include "command/batch.h"

#include <gtest/gtest.h>

namespace corvane::command {
namespace {

TEST(SelectID, PrefersIdsThenUniqueNames) {
  Json doc{{"requests",
            {{{"id", "a"}, {"name", "b"}},
             {{"id", "b"}, {"name", "first"}},
             {{"id", "c"}, {"name", "twin"}},
             {{"id", "d"}, {"name", "twin"}},
             "not an object",
             {{"id", 5}, {"name", "numeric id"}}}}};
  struct Case {
    std::string text, want;
  } cases[] = {
      {"b", "b"},  // an id wins over another element's name
      {"first", "b"},
      {"twin", "같은 이름이 여러 개입니다. ID를 사용하세요"},
      {"d", "d"},
      {"Twin", "지정한 요청/환경이 없습니다"},
      {"numeric id", "지정한 요청/환경이 없습니다"},
      {"5", "지정한 요청/환경이 없습니다"},
  };
  // Name matching is exact and case-sensitive, and only string ids match. So "Twin" and "5" find
  // nothing, and the element that is not an object is passed over without failing the lookup.
  for (const Case& c : cases) {
    auto id = SelectID(doc, "requests", c.text);
    EXPECT_EQ(id.ok() ? *id : id.error().message(), c.want) << c.text;
  }
  // The same id that resolves under "requests" fails when the named array is absent from the
  // document.
  EXPECT_FALSE(SelectID(doc, "environments", "a").ok());
}

TEST(ExecutionExit, PassesOnlyACleanFinishedJob) {
  Json passed{{"passed", true}};
  // Exit 0 needs status "done", an empty or missing error, no per-result error, and every test's
  // passed being the boolean true. A missing error with empty results also passes, while passed
  // given as the text "true" fails.
  struct Case {
    Json job;
    int want;
  } cases[] = {
      {{{"status", "done"}, {"error", ""}, {"results", {{{"tests", {passed}}}}}}, 0},
      {{{"status", "done"}, {"results", Json::array()}}, 0},
      {{{"status", "failed"}, {"results", Json::array()}}, 1},
      {{{"status", "done"}, {"error", "x"}}, 1},
      {{{"status", "done"}, {"results", {{{"error", "요청을 취소했습니다."}}}}}, 1},
      {{{"status", "done"}, {"results", {{{"tests", {passed, {{"passed", false}}}}}}}}, 1},
      {{{"status", "done"}, {"results", {{{"tests", {{{"passed", "true"}}}}}}}}, 1},
  };
  // A job with no results array at all still exits 1 when its error text is non-empty.
  for (const Case& c : cases) EXPECT_EQ(ExecutionExit(c.job), c.want) << EncodeJson(c.job);
}

}  // namespace
}  // namespace corvane::command
