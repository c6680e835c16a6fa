/*
 * Tests the read side of the workspace folder: the digest format, the checked joining of relative
 * paths, the bounded read of one file, and the whole-folder read with its entry, size and link
 * limits. Each test builds a fresh TestFolder, lays out files, folders, links or a named pipe,
 * then compares either the result or the exact error text. Most failures are identified by
 * message, so the expected strings must match files.cpp; only the missing file and the followed
 * link are recognised by error kind.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <string>

#include "base/fs.h"
#include "testing/test_folder.h"
#include "workspace/files_internal.h"

namespace corvane::workspace {
namespace {

using corvane::testing::TestFolder;

// These repeat the texts files.cpp returns, byte for byte; rewording a message there breaks these
// tests at run time, not at compile time.
constexpr char kBadPath[] = "파일 경로를 확인하세요";
constexpr char kLinked[] = "연결된 파일은 공유 작업공간에 사용할 수 없습니다";
constexpr char kReadTooLarge[] = "작업공간 파일은 각각 최대 2MiB, 합계 최대 32MiB여야 합니다";
constexpr char kChanged[] = "작업공간 파일의 종류나 크기가 변경됐습니다";

// Both results are 64 lower-case hex digits, and empty input still gives a full digest.
TEST(Digest, IsLowerCaseHexSha256) {
  EXPECT_EQ(Digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// One link names a folder and one sits inside requests, so a link is caught both as a middle step
// and as the last step of a path.
TEST(Safe, JoinsCheckedRelativePaths) {
  TestFolder dir;
  dir.write("requests/a.yaml", "id: a\n");
  dir.mkdir("real");
  dir.write("outside.yaml", "x: 1\n");
  dir.symlink(dir.at("real"), "linked");
  dir.symlink(dir.at("outside.yaml"), "requests/link.yaml");

  struct Case {
    std::string relPath;
    std::string joined;  // empty when an error is expected
    std::string message;
  };
  // "requests//./a.yaml" is expected to join to plain requests/a.yaml. "missing/deeper/x.yaml"
  // passes because a step that cannot be looked at is not a link. "a..b" is refused even though it
  // stays inside, because ".." is searched anywhere. The NUL case passes its length of 16 so the
  // string keeps the NUL.
  const Case cases[] = {
      {"requests/a.yaml", dir.at("requests/a.yaml"), ""},
      {"requests/new.yaml", dir.at("requests/new.yaml"), ""},
      {"missing/deeper/x.yaml", dir.at("missing/deeper/x.yaml"), ""},
      {"requests//./a.yaml", dir.at("requests/a.yaml"), ""},
      {"/etc/passwd", "", kBadPath},
      {"../x.yaml", "", kBadPath},
      {"requests/a..b.yaml", "", kBadPath},
      {"requests\\a.yaml", "", kBadPath},
      {std::string("requests/a\0.yaml", 16), "", kBadPath},
      {"linked", "", kLinked},
      {"linked/x.yaml", "", kLinked},
      {"requests/link.yaml", "", kLinked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relPath);
    Result<std::string> joined = Safe(dir.path(), c.relPath);
    if (c.message.empty()) {
      ASSERT_TRUE(joined.ok()) << joined.error().message();
      EXPECT_EQ(*joined, c.joined);
    } else {
      ASSERT_FALSE(joined.ok());
      EXPECT_EQ(joined.error().message(), c.message);
    }
  }
}

// The limit is inclusive: ten bytes pass with a limit of 10 and fail with 9.
TEST(ReadBounded, ReadsRegularFilesUpToTheLimit) {
  TestFolder dir;
  dir.write("ten.txt", "0123456789");
  dir.mkdir("folder");
  dir.symlink(dir.at("ten.txt"), "link.txt");

  Result<std::string> exact = ReadBounded(dir.at("ten.txt"), 10);
  ASSERT_TRUE(exact.ok()) << exact.error().message();
  EXPECT_EQ(*exact, "0123456789");

  // A folder and a link get the same size message as an oversized file, because the first Lstat
  // sees something that is not a regular file and never follows the link.
  for (const auto& [name, limit] : {std::pair{"ten.txt", 9}, {"folder", 100}, {"link.txt", 100}}) {
    SCOPED_TRACE(name);
    Result<std::string> read = ReadBounded(dir.at(name), limit);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message(), kReadTooLarge);
  }
  // The Lstat error is passed on unchanged, so a missing file stays recognisable by kind.
  Result<std::string> missing = ReadBounded(dir.at("missing.txt"), 10);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(IsNotExist(missing.error()));
}

// Each file is looked at before the call, so every ReadSameFile below compares against an earlier
// look, as if the file changed between the look and the open.
TEST(ReadBounded, NoticesAFileReplacedOrGrownAfterTheLook) {
  TestFolder dir;
  dir.write("a.txt", "aaaa");
  dir.write("b.txt", "bbbb");
  dir.symlink(dir.at("a.txt"), "link.txt");
  ASSERT_EQ(::mkfifo(dir.at("pipe").c_str(), 0600), 0);
  Result<fs::FileInfo> a = fs::Lstat(dir.at("a.txt"));
  Result<fs::FileInfo> b = fs::Lstat(dir.at("b.txt"));
  Result<fs::FileInfo> pipe = fs::Lstat(dir.at("pipe"));
  ASSERT_TRUE(a.ok() && b.ok() && pipe.ok());

  // Another file now sits where a.txt was seen.
  Result<std::string> replaced = ReadSameFile(dir.at("b.txt"), *a, 100);
  ASSERT_FALSE(replaced.ok());
  EXPECT_EQ(replaced.error().message(), kChanged);
  // The same file, but larger than the limit by the time it is opened.
  Result<std::string> grown = ReadSameFile(dir.at("a.txt"), *a, 3);
  ASSERT_FALSE(grown.ok());
  EXPECT_EQ(grown.error().message(), kChanged);
  // A named pipe is refused without waiting for a writer.
  Result<std::string> fifo = ReadSameFile(dir.at("pipe"), *pipe, 100);
  ASSERT_FALSE(fifo.ok());
  EXPECT_EQ(fifo.error().message(), kChanged);
  // A link that appeared at the end of the path is not followed.
  Result<std::string> link = ReadSameFile(dir.at("link.txt"), *a, 100);
  ASSERT_FALSE(link.ok());
  EXPECT_EQ(link.error().sysErrno(), ELOOP);

  // A limit equal to the size gives a 5-byte buffer; the read fills 4 bytes, then hits end of
  // file.
  Result<std::string> same = ReadSameFile(dir.at("b.txt"), *b, 4);
  ASSERT_TRUE(same.ok()) << same.error().message();
  EXPECT_EQ(*same, "bbbb");
}

// Text files in item folders, other folders, loose root YAML and leftover transaction folders are
// all ignored. The expected keys are in byte order, where '.' sorts before letters.
TEST(ReadWorkspace, ReadsOnlyWorkspaceFiles) {
  TestFolder dir;
  dir.write("api-workspace.yaml", "schema: 1\n");
  dir.write(".gitignore", ".env\n");
  dir.write("requests/b.yaml", "id: b\n");
  dir.write("requests/a.yaml", "id: a\n");
  dir.write("requests/notes.txt", "not yaml");
  dir.write("folders/f.yaml", "id: f\n");
  dir.write("environments/e.yaml", "id: e\n");
  dir.write("protos/api.proto", "syntax = \"proto3\";");
  dir.write("other.yaml", "x: 1\n");
  dir.write(".corvane-txn-123/requests/a.yaml", "id: stale\n");

  const FileMap expected = {
      {".gitignore", ".env\n"},      {"api-workspace.yaml", "schema: 1\n"}, {"environments/e.yaml", "id: e\n"},
      {"folders/f.yaml", "id: f\n"}, {"requests/a.yaml", "id: a\n"},        {"requests/b.yaml", "id: b\n"},
  };
  Result<FileMap> files = ReadWorkspace(dir.path());
  ASSERT_TRUE(files.ok()) << files.error().message();
  EXPECT_EQ(*files, expected);

  // Scan keeps the same keys and replaces each content with its digest.
  Result<FileMap> digests = Scan(dir.path());
  ASSERT_TRUE(digests.ok()) << digests.error().message();
  ASSERT_EQ(digests->size(), expected.size());
  for (const auto& [relPath, content] : expected) EXPECT_EQ(digests->at(relPath), Digest(content));
}

TEST(ReadWorkspace, EmptyFolderReadsNothing) {
  TestFolder dir;
  Result<FileMap> files = ReadWorkspace(dir.path());
  ASSERT_TRUE(files.ok()) << files.error().message();
  EXPECT_TRUE(files->empty());
}

// Each limit is tested in pairs: exactly at the limit passes, one byte or entry over fails.
TEST(ReadWorkspace, EnforcesEntryAndSizeLimits) {
  constexpr uint64_t kTwoMiB = 2u * 1024 * 1024;
  struct Case {
    std::string name;
    std::function<void(const TestFolder&)> setup;
    std::string message;  // empty: the read succeeds
  };
  const Case cases[] = {
      {"2000 entries of any kind",
       [](const TestFolder& d) {
         // The .txt entries are counted but never read, because the count is taken before the
         // ".yaml" filter.
         for (int i = 0; i < 2000; ++i) d.write("folders/n" + std::to_string(i) + ".txt", "");
       },
       ""},
      {"2001 entries of any kind",
       [](const TestFolder& d) {
         for (int i = 0; i < 2001; ++i) d.write("environments/n" + std::to_string(i) + ".txt", "");
       },
       "작업공간 항목이 너무 많습니다"},
      {"a file of exactly 2 MiB", [](const TestFolder& d) { d.sized("requests/a.yaml", kTwoMiB); }, ""},
      {"a file one byte over 2 MiB", [](const TestFolder& d) { d.sized("requests/a.yaml", kTwoMiB + 1); },
       "작업공간 파일은 각각 최대 2MiB여야 합니다"},
      {"a .gitignore over 2 MiB", [](const TestFolder& d) { d.sized(".gitignore", kTwoMiB + 1); },
       "작업공간 파일은 각각 최대 2MiB여야 합니다"},
      {"a workspace file that is a folder", [](const TestFolder& d) { d.mkdir("requests/x.yaml"); },
       "작업공간 파일은 각각 최대 2MiB여야 합니다"},
      {"exactly 32 MiB in total",
       [](const TestFolder& d) {
         for (int i = 0; i < 16; ++i) d.sized("requests/r" + std::to_string(i) + ".yaml", kTwoMiB);
       },
       ""},
      {"one byte over 32 MiB in total",
       [](const TestFolder& d) {
         // 16 × 2 MiB is exactly 32 MiB. Root files are admitted after the item folders, so the
         // single byte of .gitignore is what pushes the total over.
         for (int i = 0; i < 16; ++i) d.sized("requests/r" + std::to_string(i) + ".yaml", kTwoMiB);
         d.write(".gitignore", "x");
       },
       "작업공간 파일 합계는 최대 32MiB입니다"},
      {"an item folder that is a link",
       [](const TestFolder& d) {
         d.mkdir("elsewhere");
         // The item folder is refused when it is joined, before it is listed.
         d.symlink(d.at("elsewhere"), "requests");
       },
       kLinked},
      {"a link among the items",
       [](const TestFolder& d) {
         d.write("elsewhere.yaml", "id: x\n");
         d.symlink(d.at("elsewhere.yaml"), "folders/x.yaml");
       },
       kLinked},
      {"a workspace file that is a link",
       [](const TestFolder& d) {
         d.write("elsewhere.yaml", "schema: 1\n");
         d.symlink(d.at("elsewhere.yaml"), "api-workspace.yaml");
       },
       kLinked},
      {"a file name with two dots", [](const TestFolder& d) { d.write("requests/a..b.yaml", ""); }, kBadPath},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh folder, so the setups never add up.
    TestFolder dir;
    c.setup(dir);
    Result<FileMap> files = ReadWorkspace(dir.path());
    if (c.message.empty()) {
      EXPECT_TRUE(files.ok()) << files.error().message();
    } else {
      ASSERT_FALSE(files.ok());
      EXPECT_EQ(files.error().message(), c.message);
    }
  }
}

}  // namespace
}  // namespace corvane::workspace
