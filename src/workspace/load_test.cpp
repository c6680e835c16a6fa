/*
 * Exercises Load, which reads a workspace folder into one JSON document and a Files record, and
 * ValidateContent, which checks one file's bytes by its relative path. Each test builds a
 * throwaway TestFolder and writes a workspace file plus items under requests, folders and
 * environments. It then calls Load on the folder and checks either the merged document and the
 * baseline of digests, or the exact message of the failure. The YAML helpers write items whose id
 * matches their file name, since Load refuses a mismatch.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/fs.h"
#include "testing/test_folder.h"
#include "workspace/files.h"
#include "workspace/files_internal.h"

namespace corvane::workspace {
namespace {

using corvane::testing::TestFolder;
using ::testing::StartsWith;

// Minimal workspace file shared by the tests; its non-ASCII name lets a test check that UTF-8 text
// reaches the document unchanged.
constexpr char kWorkspaceYaml[] = "schema: 1\nid: ws\nname: 테스트 작업공간\nglobals: []\n";
// Expected message for each case where an item's id is refused against its file name, including an
// empty file, an id with a space and a numeric id.
constexpr char kIdMismatch[] = "파일 이름과 항목 ID가 다릅니다";

// Builds a request item with every list and block filled; order lets a test show that items are
// sorted by file name and not by this field.
std::string requestYaml(const std::string& id, int order) {
  return "id: " + id + "\nname: 요청 " + id + "\norder: " + std::to_string(order) +
         "\nmethod: GET\nurl: https://example.com/" + id +
         "\nquery: []\nheaders: []\nvariables: []\nbody:\n  mode: none\nauth:\n  type: none\n"
         "settings: {}\ntests: []\nextract: []\n";
}

std::string folderYaml(const std::string& id) { return "id: " + id + "\nname: 폴더\n"; }

std::string environmentYaml(const std::string& id) { return "id: " + id + "\nname: 환경\nvalues: []\n"; }

// Collects each item's id in list order; get throws if an id is missing or not a string.
std::vector<std::string> ids(const Json& list) {
  std::vector<std::string> out;
  for (const Json& item : list) out.push_back(item["id"].get<std::string>());
  return out;
}

// Lists written inside the workspace file itself are discarded: a requests list with an item and
// folders set to 3 both come back as empty arrays, while an unknown key such as extra is kept.
TEST(Load, OnlyTheWorkspaceFileGivesEmptyLists) {
  TestFolder dir;
  dir.write("api-workspace.yaml",
            std::string(kWorkspaceYaml) + "requests:\n  - id: ignored\nfolders: 3\nextra: kept\n");
  Result<LoadedWorkspace> loaded = Load(dir.path());
  ASSERT_TRUE(loaded.ok()) << loaded.error().message();
  const Json& doc = loaded->document;
  EXPECT_EQ(doc["requests"], Json::array());
  EXPECT_EQ(doc["folders"], Json::array());
  EXPECT_EQ(doc["environments"], Json::array());
  EXPECT_EQ(doc["name"], "테스트 작업공간");
  EXPECT_EQ(doc["extra"], "kept");
  // The integer 1 comes back as a double, as every YAML number does after normalize.
  EXPECT_TRUE(doc["schema"].is_number_float());

  // Directory is compared with the link-free path because the test folder itself may lie under a
  // symbolic link.
  Result<std::string> real = fs::EvalSymlinks(dir.path());
  ASSERT_TRUE(real.ok());
  EXPECT_EQ(loaded->files.Directory, *real);
  // A plain load leaves renameFile unset.
  EXPECT_FALSE(loaded->files.renameFile);
}

// Items are sorted by file name as bytes, so the capital C comes before a; the order values (C 0,
// a 2, b 1) play no part.
TEST(Load, ItemsComeInFileNameOrderWithABaselineOfEveryFileRead) {
  TestFolder dir;
  dir.write("api-workspace.yaml", kWorkspaceYaml);
  // .gitignore is not an item, yet it is read and digested into the baseline; readme.md under
  // requests is neither loaded nor listed.
  dir.write(".gitignore", "abc");
  dir.write("requests/b.yaml", requestYaml("b", 1));
  dir.write("requests/a.yaml", requestYaml("a", 2));
  dir.write("requests/C.yaml", requestYaml("C", 0));
  dir.write("requests/readme.md", "ignored");
  dir.write("folders/f2.yaml", folderYaml("f2"));
  dir.write("folders/f1.yaml", folderYaml("f1"));
  dir.write("environments/dev.yaml", environmentYaml("dev"));

  Result<LoadedWorkspace> loaded = Load(dir.path());
  ASSERT_TRUE(loaded.ok()) << loaded.error().message();
  const Json& doc = loaded->document;
  EXPECT_EQ(ids(doc["requests"]), (std::vector<std::string>{"C", "a", "b"}));
  EXPECT_EQ(ids(doc["folders"]), (std::vector<std::string>{"f1", "f2"}));
  EXPECT_EQ(ids(doc["environments"]), (std::vector<std::string>{"dev"}));
  // Index 1 is request a, whose order 2 comes back as a double.
  EXPECT_EQ(doc["requests"][1]["order"], 2.0);

  // The baseline maps each relative path that was read to the digest of its bytes; the .gitignore
  // entry is given as a fixed hex value.
  const std::map<std::string, std::string> expected = {
      {".gitignore", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"api-workspace.yaml", digest(kWorkspaceYaml)},
      {"environments/dev.yaml", digest(environmentYaml("dev"))},
      {"folders/f1.yaml", digest(folderYaml("f1"))},
      {"folders/f2.yaml", digest(folderYaml("f2"))},
      {"requests/C.yaml", digest(requestYaml("C", 0))},
      {"requests/a.yaml", digest(requestYaml("a", 2))},
      {"requests/b.yaml", digest(requestYaml("b", 1))},
  };
  // Save compares a fresh read of the folder with this map to tell whether anything changed the
  // files outside.
  EXPECT_EQ(loaded->files.baseline, expected);
}

// Loading through a link records the real folder as Directory, and the items are still read
// through it.
TEST(Load, AWorkspaceFolderReachedThroughALinkLoads) {
  TestFolder dir;
  dir.write("real/api-workspace.yaml", kWorkspaceYaml);
  dir.write("real/requests/a.yaml", requestYaml("a", 0));
  dir.symlink(dir.at("real"), "link");
  Result<LoadedWorkspace> loaded = Load(dir.at("link"));
  ASSERT_TRUE(loaded.ok()) << loaded.error().message();
  Result<std::string> real = fs::EvalSymlinks(dir.at("real"));
  ASSERT_TRUE(real.ok());
  EXPECT_EQ(loaded->files.Directory, *real);
  EXPECT_EQ(ids(loaded->document["requests"]), (std::vector<std::string>{"a"}));
}

// Two MiB is an inclusive limit: content padded to exactly 2*1024*1024 bytes passes, and one extra
// space byte makes the load fail with the size message.
TEST(Load, ARequestFileOfExactlyTwoMiBPasses) {
  constexpr size_t kTwoMiB = 2u * 1024 * 1024;
  std::string content = requestYaml("big", 0) + "# ";
  // The padding leaves room for the newline that ends the comment, so content.size() lands exactly
  // on kTwoMiB.
  content += std::string(kTwoMiB - content.size() - 1, 'x') + "\n";
  ASSERT_EQ(content.size(), kTwoMiB);
  for (const auto& [bytes, ok] : {std::pair{content, true}, {content + " ", false}}) {
    TestFolder dir;
    dir.write("api-workspace.yaml", kWorkspaceYaml);
    dir.write("requests/big.yaml", bytes);
    Result<LoadedWorkspace> loaded = Load(dir.path());
    if (ok) {
      ASSERT_TRUE(loaded.ok()) << loaded.error().message();
      EXPECT_EQ(ids(loaded->document["requests"]), (std::vector<std::string>{"big"}));
    } else {
      ASSERT_FALSE(loaded.ok());
      EXPECT_EQ(loaded.error().message(), "작업공간 파일은 각각 최대 2MiB여야 합니다");
    }
  }
}

// Each case builds a folder with a single fault and expects the full message, or only its prefix
// when exact is false.
TEST(Load, FailsWithTheMessageOfTheFirstFault) {
  struct Case {
    std::string name;
    std::function<void(const TestFolder&)> setup;
    std::string message;
    bool exact = true;
  };
  // Wraps a setup so that a valid workspace file is written first, leaving the item fault as the
  // only one.
  const auto withWorkspace = [](std::function<void(const TestFolder&)> more) {
    return [more](const TestFolder& d) {
      d.write("api-workspace.yaml", kWorkspaceYaml);
      more(d);
    };
  };
  // An empty workspace file and one holding only null both fail with the format/name message
  // instead of loading as empty.
  const Case cases[] = {
      {"no workspace file", [](const TestFolder& d) { d.write("requests/a.yaml", requestYaml("a", 0)); },
       "선택한 폴더에 api-workspace.yaml이 없습니다"},
      {"an empty workspace file", [](const TestFolder& d) { d.write("api-workspace.yaml", ""); },
       "작업공간 형식/이름을 확인하세요"},
      {"a workspace file holding only null", [](const TestFolder& d) { d.write("api-workspace.yaml", "~\n"); },
       "작업공간 형식/이름을 확인하세요"},
      {"a file whose id differs from its name",
       withWorkspace([](const TestFolder& d) { d.write("requests/abc.yaml", requestYaml("xyz", 0)); }), kIdMismatch},
      {"an empty request file", withWorkspace([](const TestFolder& d) { d.write("requests/a.yaml", ""); }),
       kIdMismatch},
      {"a malformed id matching its file name",
       withWorkspace([](const TestFolder& d) { d.write("folders/a b.yaml", folderYaml("a b")); }), kIdMismatch},
      {"a numeric id", withWorkspace([](const TestFolder& d) { d.write("folders/7.yaml", folderYaml("7")); }),
       kIdMismatch},
      {"a file name with two dots",
       withWorkspace([](const TestFolder& d) { d.write("requests/a..b.yaml", requestYaml("a", 0)); }),
       "파일 경로를 확인하세요"},
      {"an item folder that is a link", withWorkspace([](const TestFolder& d) {
         // A requests folder that is a link to another folder is refused, even though the item
         // inside it would pass.
         d.write("elsewhere/a.yaml", requestYaml("a", 0));
         d.symlink(d.at("elsewhere"), "requests");
       }),
       "연결된 파일은 공유 작업공간에 사용할 수 없습니다"},
      {"2001 entries", withWorkspace([](const TestFolder& d) {
         // 2001 empty .txt files under requests trip the entry limit, although none of them is
         // YAML.
         for (int i = 0; i < 2001; ++i) d.write("requests/" + std::to_string(i) + ".txt", "");
       }),
       "작업공간 항목이 너무 많습니다"},
      {"broken YAML", withWorkspace([](const TestFolder& d) { d.write("requests/a.yaml", "id: [a\n"); }), "yaml: line",
       false},
      {"an item that is not a mapping",
       withWorkspace([](const TestFolder& d) { d.write("environments/e.yaml", "- id: e\n"); }),
       "yaml: line 1, column 1: the top level of the document must be a mapping"},
      {"an item failing validation", withWorkspace([](const TestFolder& d) {
         // Only the case of the method changes (11 is the length of "method: GET"), so the file
         // parses and fails validation.
         std::string request = requestYaml("a", 0);
         request.replace(request.find("method: GET"), 11, "method: get");
         d.write("requests/a.yaml", request);
       }),
       "HTTP 메서드를 확인하세요"},
      {"the same id twice", withWorkspace([](const TestFolder& d) {
         // The same id used by a request and by a folder is refused, so ids must be unique across
         // kinds and not only within one folder.
         d.write("requests/same.yaml", requestYaml("same", 0));
         d.write("folders/same.yaml", folderYaml("same"));
       }),
       "항목 ID/이름이 중복되거나 올바르지 않습니다"},
  };
  for (const Case& c : cases) {
    // Names the case in any failure reported inside this loop pass.
    SCOPED_TRACE(c.name);
    TestFolder dir;
    c.setup(dir);
    Result<LoadedWorkspace> loaded = Load(dir.path());
    ASSERT_FALSE(loaded.ok());
    if (c.exact) {
      EXPECT_EQ(loaded.error().message(), c.message);
    } else {
      EXPECT_THAT(loaded.error().message(), StartsWith(c.message));
    }
  }
}

// A folder that does not exist fails with an error that IsNotExist recognises, not with a message
// of its own.
TEST(Load, AMissingFolderFails) {
  TestFolder dir;
  Result<LoadedWorkspace> loaded = Load(dir.at("missing"));
  ASSERT_FALSE(loaded.ok());
  EXPECT_TRUE(IsNotExist(loaded.error()));
}

// A copy of a workspace folder kept under testdata, so that nothing a test does reaches it.
void copyFixture(const std::string& name, const TestFolder& into) {
  // Copies the fixture folder's contents recursively into the test folder; std::filesystem::copy
  // throws on failure, which fails the test.
  std::filesystem::copy(std::string(WORKSPACE_TESTDATA_DIR) + "/" + name, into.path(),
                        std::filesystem::copy_options::recursive);
}

// Both a Latin-1 item and a Latin-1 workspace file are refused with a message naming the file. The
// bytes are read before and after the load to show that Load wrote nothing to the file.
TEST(Load, RefusesAFileThatIsNotUTF8ByNameAndKeepsItsBytes) {
  // The fixture's request was saved by an editor in Latin-1 ("Caf\xE9"): reading it would put
  // U+FFFD in place of the user's byte, and a save would then write the replacement.
  struct Case {
    std::string workspaceFile;  // replaces the fixture's "api-workspace.yaml" when not empty
    std::string named;
  };
  const Case cases[] = {
      {"", "requests/cafe.yaml"},
      {"schema: 1\nid: ws\nname: \"Caf\xE9\"\nglobals: []\n", "api-workspace.yaml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    TestFolder dir;
    copyFixture("latin1-request", dir);
    if (!c.workspaceFile.empty()) dir.write("api-workspace.yaml", c.workspaceFile);
    // Raw bytes of the named file, up to 1 MiB, kept for comparison after the load.
    Result<std::string> before = fs::ReadLimited(dir.at(c.named), 1 << 20);
    ASSERT_TRUE(before.ok());

    Result<LoadedWorkspace> loaded = Load(dir.path());
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().message(), "작업공간 파일을 UTF-8 텍스트로 읽을 수 없습니다 (" + c.named + ")");
    Result<std::string> after = fs::ReadLimited(dir.at(c.named), 1 << 20);
    ASSERT_TRUE(after.ok());
    EXPECT_EQ(*after, *before);
  }
}

// The size limit covers .gitignore and YAML files but not protos/api.proto, and YAML parsing
// covers only workspace files, so a README.md holding broken YAML passes.
TEST(ValidateContent, ChecksSizeAndYamlOfWorkspaceFiles) {
  constexpr size_t kTwoMiB = 2u * 1024 * 1024;
  const std::string tooLarge = "작업공간 파일은 각각 최대 2MiB입니다";
  struct Case {
    std::string relPath;
    std::string bytes;
    std::string message;  // empty: passes; otherwise a prefix of the error
  };
  // An empty request passes here although Load refuses it; the byte-order-marked UTF-16 text
  // passes as well.
  const Case cases[] = {
      {"requests/a.yaml", "id: a\n", ""},
      {"requests/a.yaml", "", ""},
      {"requests/a.yaml", "# " + std::string(kTwoMiB - 2, 'x'), ""},
      {"requests/a.yaml", std::string(kTwoMiB + 1, '#'), tooLarge},
      {".gitignore", std::string(kTwoMiB, 'x'), ""},
      {".gitignore", std::string(kTwoMiB + 1, 'x'), tooLarge},
      {"requests/a.yaml", "id: [a\n", "yaml: line"},
      {"requests/a.yaml", "name: caf\xE9\n", "작업공간 파일을 UTF-8 텍스트로 읽을 수 없습니다 (requests/a.yaml)"},
      {"requests/a.yaml", std::string("\xFF\xFEi\0d\0:\0 \0a\0", 12), ""},  // UTF-16 with its mark
      {"api-workspace.yaml", "- a\n", "yaml: line 1, column 1: the top level"},
      {"protos/api.proto", std::string(kTwoMiB + 1, 'x'), ""},
      {"README.md", "- not: [yaml", ""},
  };
  for (const Case& c : cases) {
    // The byte count goes into the trace because several cases share the same path.
    SCOPED_TRACE(c.relPath + " " + std::to_string(c.bytes.size()));
    Status status = ValidateContent(c.relPath, c.bytes);
    if (c.message.empty()) {
      EXPECT_TRUE(status.ok()) << status.error().message();
    } else {
      ASSERT_FALSE(status.ok());
      EXPECT_THAT(status.error().message(), StartsWith(c.message));
    }
  }
}

}  // namespace
}  // namespace corvane::workspace
