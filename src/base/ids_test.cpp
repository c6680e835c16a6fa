#include "base/ids.h"

#include <gtest/gtest.h>

#include <set>

#include "base/regex.h"

namespace corvane {
namespace {

TEST(Ids, NewIDIsALowerCaseVersion4UUID) {
  const Regex uuid4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = NewID();
    ASSERT_TRUE(uuid4.Matches(id)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(Ids, RandomBytesFillsLargeBuffers) {
  std::string a(1 << 20, '\0');
  std::string b(1 << 20, '\0');
  ASSERT_TRUE(RandomBytes(a.data(), a.size()).ok());
  ASSERT_TRUE(RandomBytes(b.data(), b.size()).ok());
  EXPECT_NE(a, b);
  // The tail of a large request is filled too, not left as it was.
  EXPECT_NE(a.substr(a.size() - 64), std::string(64, '\0'));
  EXPECT_TRUE(RandomBytes(nullptr, 0).ok());
}

}  // namespace
}  // namespace corvane
