/*
 * Checks the path helpers against tables of inputs and expected strings, and the file operations
 * inside a fresh temporary folder that each FilesTest creates in SetUp and removes with RemoveAll
 * in TearDown. Files are planted with std::ofstream and read back with ReadLimited, and failures
 * are checked by their errno or exact message.
 */
#include "base/fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace corvane::fs {
namespace {

// The last cases climb past their start: "abc/def/../../../ghi/jkl/../../../mno" cancels to "..",
// adds and drops "ghi/jkl", then keeps a second "..", giving "../../mno".
TEST(Paths, CleanFollowsTheLexicalRules) {
  const struct {
    const char* path;
    const char* clean;
  } cases[] = {
      {"", "."},
      {".", "."},
      {"/", "/"},
      {"//", "/"},
      {"abc", "abc"},
      {"a/b/c", "a/b/c"},
      {"a//b", "a/b"},
      {"a/b/", "a/b"},
      {"./a", "a"},
      {"a/./b", "a/b"},
      {"a/b/..", "a"},
      {"a/../..", ".."},
      {"a/../b", "b"},
      {"../../a", "../../a"},
      {"/..", "/"},
      {"/../a", "/a"},
      {"a/b/../../..", ".."},
      {"a/./b/../c", "a/c"},
      {"/a/b/./../c/", "/a/c"},
      {"..a/.b", "..a/.b"},
      {"abc/def/../../..", ".."},
      {"abc/def/../../../ghi/jkl/../../../mno", "../../mno"},
  };
  for (const auto& c : cases) EXPECT_EQ(Clean(c.path), c.clean) << c.path;
}

TEST(Paths, JoinDirBaseAndIsAbs) {
  EXPECT_EQ(Join("a", "b"), "a/b");
  // Join cleans its result, so both the trailing slash and the ".." disappear.
  EXPECT_EQ(Join("a/", "../b"), "b");
  EXPECT_EQ(Join("", "b"), "b");
  EXPECT_EQ(Join("a", ""), "a");
  // Two empty parts give "", unlike Clean of an empty path, which gives ".".
  EXPECT_EQ(Join("", ""), "");
  EXPECT_EQ(Join("/", "x"), "/x");
  const struct {
    const char* path;
    const char* dir;
    const char* base;
  } cases[] = {
      {"", ".", "."},        {"/", "/", "/"},        {"a", ".", "a"},
      {"a/b", "a", "b"},     {"/a/b/", "/a/b", "b"}, {"/a", "/", "a"},
      {"a/b//", "a/b", "b"}, {"//x", "/", "x"},      {"a/../b/c.txt", "b", "c.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Dir(c.path), c.dir) << c.path;
    EXPECT_EQ(Base(c.path), c.base) << c.path;
  }
  EXPECT_TRUE(IsAbs("/a"));
  EXPECT_FALSE(IsAbs("a/b"));
  EXPECT_FALSE(IsAbs(""));
}

// Both paths are made absolute and cleaned first, so "/a/./b/" to "/a/b/../c" is "../c"; "/ab" and
// "/a" share no element because elements compare whole.
TEST(Paths, RelWalksUpThenDown) {
  const struct {
    const char* base;
    const char* target;
    const char* rel;
  } cases[] = {
      {"/a", "/a", "."},       {"/a/b", "/a", ".."},          {"/a", "/b/c", "../b/c"},
      {"/a", "/a/b/c", "b/c"}, {"/a/b/c", "/a/x", "../../x"}, {"/", "/a/b", "a/b"},
      {"/a/b", "/", "../.."},  {"/ab", "/a", "../a"},         {"/a/./b/", "/a/b/../c", "../c"},
  };
  for (const auto& c : cases) {
    Result<std::string> rel = Rel(c.base, c.target);
    ASSERT_TRUE(rel.ok()) << c.base << " " << c.target;
    EXPECT_EQ(*rel, c.rel) << c.base << " -> " << c.target;
  }
  // Relative paths are taken from the working folder.
  Result<std::string> fromHere = Rel(".", "x/y");
  ASSERT_TRUE(fromHere.ok());
  EXPECT_EQ(*fromHere, "x/y");
  Result<std::string> absolute = Absolute("x/../y");
  ASSERT_TRUE(absolute.ok());
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // Absolute reads the same working folder, and "x/.." is cleaned away before joining.
  EXPECT_EQ(*absolute, Join(cwd, "y"));
  EXPECT_EQ(*Absolute("/p/./q/.."), "/p");
}

// A fresh folder per test, removed afterwards.
class FilesTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    // A unique folder under TMPDIR, or /tmp when it is unset or empty; mkdtemp replaces the Xs in
    // place.
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvane-fs-XXXXXX";
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
  }
  // Removing the tree here also runs RemoveAll over whatever each test left behind.
  void TearDown() override { ASSERT_TRUE(RemoveAll(root_).ok()); }

  std::string Path(const std::string& name) const { return Join(root_, name); }
  void Write(const std::string& name, const std::string& data) const {
    // The temporary stream closes at the end of the statement, so the data is in the file before
    // the next line reads it.
    std::ofstream(Path(name), std::ios::binary) << data;
  }
  std::string Read(const std::string& name) const {
    Result<std::string> data = ReadLimited(Path(name), 1 << 20);
    EXPECT_TRUE(data.ok()) << name;
    return data.ok() ? *data : "";
  }

  std::string root_;
};

TEST_F(FilesTest, StatAndLstatTellLinksApartAndShareIdentity) {
  Write("file", "12345");
  // The target "file" is relative and resolves against the link's own folder.
  ASSERT_EQ(symlink("file", Path("link").c_str()), 0);
  Result<FileInfo> file = Lstat(Path("file"));
  Result<FileInfo> link = Lstat(Path("link"));
  Result<FileInfo> followed = Stat(Path("link"));
  ASSERT_TRUE(file.ok() && link.ok() && followed.ok());
  EXPECT_TRUE(file->isRegular);
  EXPECT_EQ(file->size, 5u);
  EXPECT_TRUE(link->isSymlink);
  EXPECT_FALSE(link->isRegular);
  EXPECT_TRUE(followed->isRegular);
  EXPECT_TRUE(followed->SameFile(*file));
  // Lstat of a link reports the link's own inode, which differs from its target's.
  EXPECT_FALSE(link->SameFile(*file));

  Result<FileInfo> missing = Lstat(Path("missing"));
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(IsNotExist(missing.error()));
  // SystemError lower-cases the reason so it reads inside the sentence.
  EXPECT_EQ(missing.error().message(), "lstat " + Path("missing") + ": no such file or directory");
  EXPECT_TRUE(IsNotExist(Stat(Path("missing")).error()));
}

TEST_F(FilesTest, MakeDirsCreatesParentsAndAcceptsExistingFolders) {
  ASSERT_TRUE(MakeDirs(Path("a/b/c"), 0700).ok());
  Result<FileInfo> made = Stat(Path("a/b/c"));
  ASSERT_TRUE(made.ok());
  EXPECT_TRUE(made->isDir);
  EXPECT_EQ(made->mode & 0777, 0700u);
  EXPECT_TRUE(MakeDirs(Path("a/b"), 0700).ok());
  EXPECT_TRUE(MakeDirs(Path("a/b/c/"), 0700).ok());

  Write("a/file", "x");
  // For "a/file/sub", the parent walk records "a/file" as missing, and mkdir then hits the file,
  // which MakeDirs reports as ENOTDIR.
  for (const char* blocked : {"a/file", "a/file/sub"}) {
    Status status = MakeDirs(Path(blocked), 0700);
    ASSERT_FALSE(status.ok()) << blocked;
    EXPECT_EQ(status.error().sysErrno(), ENOTDIR) << status.error().message();
  }
}

TEST_F(FilesTest, ListRemoveAndRename) {
  ASSERT_TRUE(MakeDirs(Path("d/sub")).ok());
  Write("d/one", "1");
  Write("d/two", "2");
  Result<std::vector<std::string>> names = ListDir(Path("d"));
  ASSERT_TRUE(names.ok());
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"one", "sub", "two"}));
  EXPECT_TRUE(IsNotExist(ListDir(Path("nothing")).error()));

  ASSERT_TRUE(Rename(Path("d/one"), Path("d/three")).ok());
  EXPECT_EQ(Read("d/three"), "1");
  // The source was already renamed away, so this rename finds nothing.
  EXPECT_TRUE(IsNotExist(Rename(Path("d/one"), Path("d/four")).error()));

  EXPECT_TRUE(Remove(Path("d/three")).ok());
  EXPECT_TRUE(Remove(Path("d/sub")).ok());
  Status notEmpty = Remove(Path("d"));
  ASSERT_FALSE(notEmpty.ok());
  // unlink fails on the folder, and Remove reports rmdir's reason instead.
  EXPECT_EQ(notEmpty.error().sysErrno(), ENOTEMPTY);
  EXPECT_TRUE(IsNotExist(Remove(Path("d/three")).error()));
  EXPECT_TRUE(SyncDir(Path("d")).ok());
}

TEST_F(FilesTest, RemoveAllDeletesTreesButNotWhatLinksPointAt) {
  ASSERT_TRUE(MakeDirs(Path("keep")).ok());
  Write("keep/precious", "x");
  ASSERT_TRUE(MakeDirs(Path("tree/a/b/c")).ok());
  Write("tree/a/b/c/f", "1");
  Write("tree/top", "2");
  // Links to a folder and to a file from inside the tree, and one at the top level, check that
  // removal stops at links.
  ASSERT_EQ(symlink(Path("keep").c_str(), Path("tree/a/dirlink").c_str()), 0);
  ASSERT_EQ(symlink(Path("keep/precious").c_str(), Path("tree/filelink").c_str()), 0);
  ASSERT_EQ(symlink(Path("keep").c_str(), Path("rootlink").c_str()), 0);

  ASSERT_TRUE(RemoveAll(Path("tree")).ok());
  EXPECT_TRUE(IsNotExist(Lstat(Path("tree")).error()));
  ASSERT_TRUE(RemoveAll(Path("rootlink")).ok());  // the link goes, its folder stays
  EXPECT_TRUE(IsNotExist(Lstat(Path("rootlink")).error()));
  // Neither the in-tree links nor the top-level link took the linked folder or its file with them.
  EXPECT_EQ(Read("keep/precious"), "x");

  // A missing path and a plain file are both settled by RemoveAll's first unlink.
  EXPECT_TRUE(RemoveAll(Path("never-existed")).ok());
  Write("plain", "p");
  EXPECT_TRUE(RemoveAll(Path("plain")).ok());
  EXPECT_TRUE(IsNotExist(Lstat(Path("plain")).error()));
}

TEST_F(FilesTest, AtomicWriteReplacesContentAndLeavesNoTemporaryFile) {
  Write("doc.json", "old");
  ASSERT_EQ(chmod(Path("doc.json").c_str(), 0644), 0);
  ASSERT_TRUE(AtomicWrite(Path("doc.json"), "new content").ok());
  EXPECT_EQ(Read("doc.json"), "new content");
  ASSERT_TRUE(AtomicWrite(Path("fresh"), std::string("\0bin", 4)).ok());
  EXPECT_EQ(Read("fresh"), std::string("\0bin", 4));
  // The replaced file had 0644 and now has 0600, the temporary file's permission carried over by
  // the rename.
  EXPECT_EQ(Stat(Path("doc.json"))->mode & 0777, 0600u);
  EXPECT_EQ(Stat(Path("fresh"))->mode & 0777, 0600u);

  // A rename that cannot happen (a folder is in the way) reports and cleans up.
  ASSERT_TRUE(MakeDirs(Path("taken/inner")).ok());
  // A file cannot be renamed over a non-empty folder, so the rename fails after the temporary file
  // was written.
  Status blocked = AtomicWrite(Path("taken"), "data");
  ASSERT_FALSE(blocked.ok());
  EXPECT_NE(blocked.error().sysErrno(), 0);
  // The folder is missing, so opening the temporary file fails with ENOENT.
  EXPECT_TRUE(IsNotExist(AtomicWrite(Path("no/such/folder"), "x").error()));

  Result<std::vector<std::string>> names = ListDir(root_);
  ASSERT_TRUE(names.ok());
  std::sort(names->begin(), names->end());
  // Only the three targets remain: each failed write removed its temporary file.
  EXPECT_EQ(*names, (std::vector<std::string>{"doc.json", "fresh", "taken"}));
}

TEST_F(FilesTest, WriteNewFileNeverReplacesAnythingOrFollowsLinks) {
  ASSERT_TRUE(WriteNewFile(Path("new"), "data", 0600).ok());
  EXPECT_EQ(Read("new"), "data");
  EXPECT_EQ(Stat(Path("new"))->mode & 0777, 0600u);

  Status again = WriteNewFile(Path("new"), "other");
  ASSERT_FALSE(again.ok());
  // O_EXCL refuses the existing file, and the original content stays.
  EXPECT_EQ(again.error().sysErrno(), EEXIST);
  EXPECT_EQ(Read("new"), "data");

  ASSERT_EQ(symlink(Path("target").c_str(), Path("dangling").c_str()), 0);
  // Even a dangling link blocks the create, and its target is never made.
  EXPECT_FALSE(WriteNewFile(Path("dangling"), "x").ok());
  EXPECT_TRUE(IsNotExist(Lstat(Path("target")).error()));
}

TEST_F(FilesTest, ReadLimitedAcceptsRegularFilesUpToTheLimit) {
  Write("ten", std::string(10, 'x'));
  Write("empty", "");
  ASSERT_EQ(symlink("ten", Path("link").c_str()), 0);
  ASSERT_TRUE(MakeDirs(Path("folder")).ok());
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);  // must be refused, not waited on
  const std::string kShape = "파일 크기나 형식을 확인하세요";
  const struct {
    std::string path;
    uint64_t limit;
    std::string error;  // empty: reads the file
  } cases[] = {
      {Path("ten"), 10, ""},         {Path("ten"), 11, ""},      {Path("link"), 10, ""},
      {Path("empty"), 0, ""},        {Path("ten"), 9, kShape},   {Path("ten"), 0, kShape},
      {Path("folder"), 100, kShape}, {"/dev/zero", 100, kShape}, {Path("pipe"), 100, kShape},
  };
  // A limit equal to or above the size reads the file; one byte below or zero fails the size
  // check, while a folder, a device and a pipe fail the type check.
  for (const auto& c : cases) {
    Result<std::string> data = ReadLimited(c.path, c.limit);
    if (c.error.empty()) {
      ASSERT_TRUE(data.ok()) << c.path << ": " << data.error().message();
      // Each readable case is the ten-byte file, directly or through the link, except the empty
      // file.
      EXPECT_EQ(data->size(), c.path == Path("empty") ? 0u : 10u);
    } else {
      ASSERT_FALSE(data.ok()) << c.path;
      EXPECT_EQ(data.error().message(), c.error) << c.path;
    }
  }
  Result<std::string> missing = ReadLimited(Path("missing"), 10);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(IsNotExist(missing.error()));
}

TEST(ReadLimitedGrowing, MoreBytesThanStatedAreRefused) {
  // Files under /proc report size 0 yet have content: the read itself enforces the limit.
  Result<std::string> status = ReadLimited("/proc/self/status", 8);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "파일 크기 제한을 초과했습니다");
  // With a large limit the same file reads whole, so only the limit caused the first failure.
  Result<std::string> whole = ReadLimited("/proc/self/status", 1 << 20);
  ASSERT_TRUE(whole.ok());
  EXPECT_NE(whole->find("Name:"), std::string::npos);
}

}  // namespace
}  // namespace corvane::fs
