#include "apidocs/export.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "apidocs/assets.h"
#include "model/model.h"
#include "testing/test_folder.h"

namespace corvane::apidocs {
namespace {

namespace stdfs = std::filesystem;
using corvane::testing::TestFolder;

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

mode_t Permissions(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

Json Workspace() {
  Json get = model::Request();
  get["id"] = "list";
  get["name"] = "</script><script>alert(1)</script>";
  get["url"] = "https://api.example.com/items";
  Json post = get;
  post["id"] = "create";
  post["name"] = "만들기";
  post["method"] = "POST";
  Json doc = model::New("내보내기");
  doc["requests"] = Json::array({get, post});
  return doc;
}

// No temporary folder may stay behind in the parent.
void ExpectNoLeftovers(const std::string& parent) {
  for (const auto& entry : stdfs::directory_iterator(parent)) {
    EXPECT_NE(entry.path().filename().string().rfind(".api-docs-", 0), 0u) << entry.path();
  }
}

TEST(Export, WritesTheSevenFilesIntoANewFolder) {
  TestFolder folder;
  const std::string target = folder.at("deeper/still/docs");
  auto report = Export(Workspace(), target);
  ASSERT_TRUE(report.ok()) << report.error().message();
  EXPECT_EQ(report->directory, target);
  EXPECT_EQ(report->files, (std::vector<std::string>{"index.html", "openapi.json", "swagger-ui-bundle.js",
                                                     "swagger-ui.css", "LICENSE", "NOTICE", "README.txt"}));
  EXPECT_EQ(report->operations, 2);  // GET and POST on one path
  EXPECT_TRUE(report->issues.empty());
  EXPECT_EQ(ToJson(*report),
            (Json{{"directory", target}, {"files", report->files}, {"operations", 2}, {"issues", Json::array()}}));

  std::vector<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(target)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"LICENSE", "NOTICE", "README.txt", "index.html", "openapi.json",
                                             "swagger-ui-bundle.js", "swagger-ui.css"}));
  EXPECT_EQ(Permissions(target), 0700u);
  EXPECT_EQ(Permissions(folder.at("deeper")), 0700u);
  for (const std::string& name : names) EXPECT_EQ(Permissions(target + "/" + name), 0600u) << name;

  // The renderer's files are the pinned release, byte for byte.
  const std::pair<const char*, size_t> sizes[] = {
      {"swagger-ui-bundle.js", 1684244}, {"swagger-ui.css", 187576}, {"LICENSE", 11358}, {"NOTICE", 55}};
  for (const auto& [name, size] : sizes) {
    const std::string bytes = Read(target + "/" + name);
    EXPECT_EQ(bytes.size(), size) << name;
    EXPECT_EQ(bytes, *Asset(name)) << name;
  }
  EXPECT_NE(Read(target + "/LICENSE").find("Apache License"), std::string::npos);

  const std::string json = Read(target + "/openapi.json");
  auto doc = DecodeJson(json);
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ((*doc)["paths"]["/items"]["get"]["summary"], "</script><script>alert(1)</script>");
  EXPECT_EQ(json.find("</script>"), std::string::npos);
  EXPECT_NE(json.find("\n  \"info\": {"), std::string::npos);

  // The summary is inside the page only in its escaped form: the one script element stays whole.
  const std::string html = Read(target + "/index.html");
  EXPECT_EQ(html.find("alert(1)</script>"), std::string::npos);
  EXPECT_NE(html.find(R"(\u003c/script\u003e\u003cscript\u003ealert(1)\u003c/script\u003e)"), std::string::npos);
  EXPECT_EQ(html.find("__OPENAPI_JSON__"), std::string::npos);
  EXPECT_NE(Read(target + "/README.txt").find("Swagger UI 5.34.0"), std::string::npos);
  ExpectNoLeftovers(folder.at("deeper/still"));
}

TEST(Export, ReplacesAnEmptyFolderAndRefusesEverythingElse) {
  TestFolder folder;
  folder.mkdir("empty");
  auto replaced = Export(Workspace(), folder.at("empty"));
  ASSERT_TRUE(replaced.ok()) << replaced.error().message();
  EXPECT_EQ(Permissions(folder.at("empty")), 0700u);
  EXPECT_TRUE(stdfs::exists(folder.at("empty/index.html")));

  folder.write("hidden/.keep", "");
  folder.write("file", "x");
  folder.mkdir("real/inside");
  folder.symlink(folder.at("real"), "link");
  folder.symlink(folder.at("real/inside"), "target-link");
  folder.write("plain-file/x", "");
  struct Case {
    std::string target;
    std::string error;
  } cases[] = {
      {"  ", "문서를 저장할 새 폴더를 선택하세요"},
      {"/", "드라이브 루트에 문서를 내보낼 수 없습니다"},
      {folder.at("file"), "새 문서 폴더를 선택하세요"},
      {folder.at("target-link"), "새 문서 폴더를 선택하세요"},
      {folder.at("hidden"), "기존 파일이 있는 폴더에는 덮어쓰지 않습니다. 새 폴더를 선택하세요"},
      {folder.at("empty"), "기존 파일이 있는 폴더에는 덮어쓰지 않습니다. 새 폴더를 선택하세요"},
      {folder.at("link/docs"), "심볼릭 링크 아래에는 문서를 내보낼 수 없습니다"},
      {folder.at("link/inside/docs"), "심볼릭 링크 아래에는 문서를 내보낼 수 없습니다"},
      {folder.at("file/docs"), "상위 경로가 폴더가 아닙니다"},
  };
  for (const Case& c : cases) {
    auto report = Export(Workspace(), c.target);
    ASSERT_FALSE(report.ok()) << c.target;
    EXPECT_EQ(report.error().message(), c.error) << c.target;
  }
  EXPECT_FALSE(stdfs::exists(folder.at("real/docs")));
  EXPECT_FALSE(stdfs::exists(folder.at("real/inside/docs")));
  EXPECT_EQ(Read(folder.at("file")), "x");
  ExpectNoLeftovers(folder.path());
  ExpectNoLeftovers(folder.at("real"));
}

TEST(Export, AnInvalidWorkspaceWritesNothing) {
  TestFolder folder;
  Json doc = Workspace();
  doc["name"] = " ";
  auto report = Export(doc, folder.at("docs"));
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error().message(), "작업공간 형식/이름을 확인하세요");
  EXPECT_FALSE(stdfs::exists(folder.at("docs")));
}

// A write that fails part way (here the file-size limit stops the 1.6 MB bundle) leaves
// neither the target nor a temporary folder. It runs in a child process so the limit stays there.
TEST(Export, AFailedWriteLeavesNothingBehind) {
  TestFolder folder;
  const std::string target = folder.at("docs");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{256 * 1024, 256 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    auto report = Export(Workspace(), target);
    _exit(report.ok() ? 0 : (report.error().message().find("file too large") != std::string::npos ? 3 : 4));
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_FALSE(stdfs::exists(target));
  ExpectNoLeftovers(folder.path());
}

}  // namespace
}  // namespace corvane::apidocs
