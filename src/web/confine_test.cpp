#include "web/confine.h"

#include <gtest/gtest.h>

#include "testing/test_folder.h"

namespace corvane::web {
namespace {

TEST(InsideRoot, ConfinesPathsToTheRootWithoutLinks) {
  testing::TestFolder folder;
  folder.write("root/ws/a.txt", "a");
  folder.symlink(folder.at("root/ws"), "root/link");  // points back inside
  folder.symlink("a.txt", "root/ws/inner-link");
  folder.symlink(folder.path(), "root/out");
  folder.mkdir("root2");
  const std::string root = folder.at("root");

  const std::string outside = "서비스 작업 폴더 밖에는 접근할 수 없습니다";
  const std::string linked = "연결된 경로에는 접근할 수 없습니다";
  struct Case {
    std::string path, want;
  } cases[] = {
      {"ws", root + "/ws"},
      {"./ws/", root + "/ws"},
      {".", root},
      {"", root},
      {root + "/ws/a.txt", root + "/ws/a.txt"},
      {"ws/new/deeper", root + "/ws/new/deeper"},  // not there yet: a folder about to be made
      {"ws/../ws/a.txt", root + "/ws/a.txt"},
      {"..", outside},
      {"../x", outside},
      {"ws/../../x", outside},
      {"/etc", outside},
      {folder.at("root2"), outside},  // shares the root's name as a prefix
      {root + "/../root2/x", outside},
      {"link", linked},
      {"link/a.txt", linked},
      {"ws/inner-link", linked},
      {"out/root/ws", linked},
      // The system would stop reading at the NUL: "..\0x" names the root's parent.
      {std::string("..\0x", 4), "작업 경로를 확인하세요"},
      {std::string("ws\0", 3), "작업 경로를 확인하세요"},
  };
  for (const Case& c : cases) {
    auto confined = InsideRoot(root, c.path);
    EXPECT_EQ(confined.ok() ? *confined : confined.error().message(), c.want) << c.path;
  }

  // A name below a file cannot exist: the file system's answer is passed on.
  auto belowFile = InsideRoot(root, "ws/a.txt/x");
  ASSERT_FALSE(belowFile.ok());
  EXPECT_NE(belowFile.error().message(), outside);
  // A root that is not in clean form is never met on the way up.
  auto unclean = InsideRoot(root + "/", "ws");
  ASSERT_FALSE(unclean.ok());
  EXPECT_EQ(unclean.error().message(), "작업 경로를 확인하세요");
}

}  // namespace
}  // namespace corvane::web
