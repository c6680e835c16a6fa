/*
 * Checks the build-time embedded folder against the fixture files on disk, and checks AssetTree's
 * exact-path lookup on a hand-built tree.
 */
#include "web/assets.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/encoding.h"

namespace corvane::web {

// Made by corvane_embed_folder from testdata/ui.
std::shared_ptr<const AssetTree> testAssets();

namespace {

// Reads in binary mode so the bytes compare exactly with the embedded ones, line endings included.
std::string ReadFixture(std::string_view name) {
  std::ifstream in(std::string(WEB_TEST_ASSETS_DIR) + "/" + std::string(name), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(EmbeddedFolder, HoldsEveryFileWithItsBytesAndDigest) {
  auto tree = testAssets();
  ASSERT_NE(tree, nullptr);
  std::vector<std::string> paths;
  for (const AssetFile& file : tree->files()) {
    paths.emplace_back(file.path);
    EXPECT_EQ(file.bytes, ReadFixture(file.path)) << file.path;
    EXPECT_EQ(file.digest, Sha256Hex(file.bytes)) << file.path;
  }
  // files() is sorted by path, so this one list checks both which files are present and their
  // order.
  EXPECT_EQ(paths, (std::vector<std::string>{"assets/app.js", "index.html", "notes/empty.txt"}));
  EXPECT_EQ(tree->Find("notes/empty.txt")->bytes.size(), 0u);
  EXPECT_EQ(testAssets(), tree) << "the tree is built once";
}

TEST(AssetTree, FindsExactPathsOnly) {
  const std::string a = "a", b = "b";
  // The files are given out of order, so Find only succeeds once the constructor has sorted them.
  AssetTree tree({{"z/y.txt", b, ""}, {"index.html", a, ""}});
  ASSERT_NE(tree.Find("index.html"), nullptr);
  EXPECT_EQ(tree.Find("index.html")->bytes, "a");
  EXPECT_EQ(tree.Find("z/y.txt")->bytes, "b");
  // Prefixes, a leading slash and a change of case all miss; only exact paths match.
  for (const char* missing : {"", "z", "z/", "/index.html", "Index.html", "z/y"}) {
    EXPECT_EQ(tree.Find(missing), nullptr) << missing;
  }
}

}  // namespace
}  // namespace corvane::web
