/*
 * Tests each script input check at its boundary: the exact limit passes, one step past it fails,
 * and every refusal carries its exact message.
 */
#include "scripting/checks.h"

#include <gtest/gtest.h>

#include <cmath>

namespace corvane::scripting {
namespace {

TEST(ScriptChecks, TimeLimits) {
  const struct {
    int64_t given;
    int64_t effective;  // 0: refused
  } cases[] = {{0, 2000}, {10, 10}, {5000, 5000}, {9, 0}, {5001, 0}, {-1, 0}};
  for (const auto& c : cases) {
    corvane::Result<int64_t> timeout = EffectiveTimeout(c.given);
    if (c.effective == 0) {
      // Streaming the input into the failure names the case, since all cases share one loop.
      ASSERT_FALSE(timeout.ok()) << c.given;
      EXPECT_EQ(timeout.error().message(), "스크립트 제한 시간은 10~5000ms입니다");
    } else {
      ASSERT_TRUE(timeout.ok()) << c.given;
      EXPECT_EQ(*timeout, c.effective);
    }
  }
}

TEST(ScriptChecks, ScriptSize) {
  EXPECT_TRUE(CheckScript(std::string(262144, 'x')).ok());
  corvane::Status tooLong = CheckScript(std::string(262145, 'x'));
  ASSERT_FALSE(tooLong.ok());
  EXPECT_EQ(tooLong.error().message(), "스크립트는 최대 256KiB입니다");
}

TEST(ScriptChecks, SecretCountAndTotalSize) {
  std::map<std::string, std::string> many;
  // Names s0 to s1999 are distinct, giving exactly 2000 entries, the most allowed.
  for (int i = 0; i < 2000; ++i) many["s" + std::to_string(i)] = "v";
  EXPECT_TRUE(CheckSecrets(many).ok());
  many["one-more"] = "v";
  EXPECT_EQ(CheckSecrets(many).error().message(), "개인 비밀값은 최대 2000개입니다");

  // Names count as well as values: exactly 1 MiB passes, one byte more does not.
  std::map<std::string, std::string> large{{"name", std::string(1048576 - 4, 'x')}};
  // The 4-byte name plus 1048572 value bytes sum to 1048576.
  EXPECT_TRUE(CheckSecrets(large).ok());
  // A 1-byte name with an empty value adds one byte, making 1048577.
  large["n"] = "";
  EXPECT_EQ(CheckSecrets(large).error().message(), "개인 비밀값의 합계는 최대 1MiB입니다");
}

TEST(ScriptChecks, LimitedJSON) {
  // The compact text of the object is 7 bytes, so a limit of 7 passes and a limit of 6 fails.
  EXPECT_EQ(*LimitedJSON(Json{{"a", 1}}, 7), R"({"a":1})");
  EXPECT_EQ(LimitedJSON(Json{{"a", 1}}, 6).error().message(), "스크립트 데이터 크기 제한을 초과했습니다");
  // The NaN sits inside an array inside an object, so the refusal must come from the tree walk.
  EXPECT_EQ(LimitedJSON(Json{{"a", Json::array({std::nan("")})}}, 100).error().message(),
            "스크립트 입력은 JSON 값이어야 합니다");
}

}  // namespace
}  // namespace corvane::scripting
