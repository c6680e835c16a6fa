/*
 * Checks that a stored tree comes back as the same pointer, and that storing nullptr then leaves
 * nothing stored.
 */
#include "command/assets.h"

#include <gtest/gtest.h>

namespace corvane::command {
namespace {

TEST(SetAssets, StoresAndClearsTheTree) {
  auto tree = std::make_shared<const AssetTree>(std::vector<AssetFile>{{"index.html", "<p>", ""}});
  SetAssets(tree);
  EXPECT_EQ(StoredAssets(), tree);
  SetAssets(nullptr);
  EXPECT_EQ(StoredAssets(), nullptr);
}

}  // namespace
}  // namespace corvane::command
