/*
 * Checks localpath::Resolve against real folders and links made under a TestFolder. Blank paths
 * and paths with control characters are refused. Links in the existing part of a path are
 * resolved, while missing trailing names are appended as written. Relative paths start at the
 * working folder, and missing names below a file or a dangling link fail.
 */
#include "workspace/localpath.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "base/fs.h"
#include "testing/test_folder.h"

namespace corvane::localpath {
namespace {

using corvane::testing::TestFolder;

TEST(Resolve, RefusesBlankPathsAndControlCharacters) {
  // The NUL case needs its explicit length of 8, or the string would end at the NUL.
  for (const std::string& path : {std::string(), std::string("   "), std::string("\t"), std::string("\xE3\x80\x80"),
                                  std::string("/tmp/a\nb"), std::string("/tmp/a\rb"), std::string("/tmp/a\0b", 8)}) {
    Result<std::string> resolved = Resolve(path);
    ASSERT_FALSE(resolved.ok()) << path;
    EXPECT_EQ(resolved.error().message(), "파일 경로를 확인하세요");
  }
}

TEST(Resolve, ResolvesLinksOfTheExistingPartAndKeepsMissingNames) {
  TestFolder dir;
  dir.mkdir("real/sub");
  dir.write("real/file.txt", "x");
  dir.symlink(dir.at("real"), "link");
  // Expected paths are built on the link-free form of real, since the test folder may itself lie
  // under a link.
  Result<std::string> realResult = fs::EvalSymlinks(dir.at("real"));
  ASSERT_TRUE(realResult.ok());
  const std::string real = *realResult;

  struct Case {
    std::string path;
    std::string resolved;
  };
  // A trailing slash, dot and dot-dot segments and doubled slashes are cleaned away; names past
  // the last existing folder, such as new/deeper, are kept under the resolved parent.
  const Case cases[] = {
      {dir.at("real"), real},
      {dir.at("link"), real},
      {dir.at("link/sub/"), real + "/sub"},
      {dir.at("real/file.txt"), real + "/file.txt"},
      {dir.at("real/new"), real + "/new"},
      {dir.at("link/new/deeper"), real + "/new/deeper"},
      {dir.at("real/./x/../new//y"), real + "/new/y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Result<std::string> resolved = Resolve(c.path);
    ASSERT_TRUE(resolved.ok()) << resolved.error().message();
    EXPECT_EQ(*resolved, c.resolved);
  }
}

TEST(Resolve, RelativePathsStartAtTheWorkingFolder) {
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  Result<std::string> real = fs::EvalSymlinks(cwd);
  ASSERT_TRUE(real.ok());
  // The name is expected to be absent from the working folder, so both it and child are kept as
  // missing names.
  Result<std::string> resolved = Resolve("corvane-not-yet-created/child");
  ASSERT_TRUE(resolved.ok()) << resolved.error().message();
  EXPECT_EQ(*resolved, *real + "/corvane-not-yet-created/child");
}

TEST(Resolve, MissingNamesMustLieUnderAFolder) {
  TestFolder dir;
  dir.write("file.txt", "x");
  dir.symlink(dir.at("file.txt"), "file-link");
  // A link to a file also counts as not a folder, because the link is resolved before the folder
  // check.
  for (const char* rel : {"file.txt/x", "file.txt/x/y", "file-link/x"}) {
    SCOPED_TRACE(rel);
    Result<std::string> resolved = Resolve(dir.at(rel));
    ASSERT_FALSE(resolved.ok());
    EXPECT_EQ(resolved.error().message(), "상위 경로가 폴더가 아닙니다");
  }
}

// Lstat finds the link itself, so the walk stops there, and resolving the link fails with a
// not-exist error instead of the path message.
TEST(Resolve, ADanglingLinkFails) {
  TestFolder dir;
  dir.symlink(dir.at("nowhere"), "dangling");
  Result<std::string> resolved = Resolve(dir.at("dangling/x"));
  ASSERT_FALSE(resolved.ok());
  EXPECT_TRUE(IsNotExist(resolved.error()));
}

}  // namespace
}  // namespace corvane::localpath
