/*
 * Table tests of the serve helpers: which host literals and ports ListenHost accepts, which
 * addresses count as loopback, when ServiceToken generates, accepts or refuses a token, how
 * ServiceRoot resolves links, and that WriteTokenFile writes with mode 0600 and refuses a symbolic
 * link. Each table compares the value on success, or the error message on failure, against one
 * expected string.
 */
#include "command/serve.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/fs.h"
#include "testing/test_folder.h"

namespace corvane::command {
namespace {

TEST(ListenHost, AcceptsIPLiteralsAndPorts) {
  const std::string bad = "수신 IP와 포트를 확인하세요";
  struct Case {
    std::string host;
    int64_t port;
    std::string want;
  } cases[] = {
      {"localhost", 0, "127.0.0.1"},
      {"127.0.0.1", 65535, "127.0.0.1"},
      {"0.0.0.0", 5311, "0.0.0.0"},
      {"::1", 1, "::1"},
      {"::", 80, "::"},
      {"LOCALHOST", 80, bad},
      {"example.com", 80, bad},
      {"127.0.0.01", 80, bad},
      {"[::1]", 80, bad},
      {"fe80::1%lo", 80, bad},
      {"", 80, bad},
      {"127.0.0.1", -1, bad},
      {"127.0.0.1", 65536, bad},
  };
  for (const Case& c : cases) {
    auto host = ListenHost(c.host, c.port);
    // Success and failure share one comparison: the host on success, the error text otherwise.
    EXPECT_EQ(host.ok() ? *host : host.error().message(), c.want) << c.host << ":" << c.port;
  }
}

TEST(IsLoopback, CoversTheWholeLoopbackRange) {
  for (const char* host : {"127.0.0.1", "127.255.0.9", "::1", "::ffff:127.0.0.2"})
    EXPECT_TRUE(IsLoopback(host)) << host;
  // "localhost" is a name, not a literal, so IsLoopback says false; ListenHost maps it before this
  // is asked.
  for (const char* host : {"0.0.0.0", "128.0.0.1", "10.0.0.1", "::", "::ffff:10.0.0.1", "::2", "localhost"}) {
    EXPECT_FALSE(IsLoopback(host)) << host;
  }
}

TEST(ServiceToken, GeneratesOnLoopbackAndRequiresOneOtherwise) {
  const std::string token32(32, 't');
  const std::string external = "외부 수신에는 CORVANE_SERVER_TOKEN에 32자 이상의 명시적 토큰이 필요합니다";
  const std::string length = "서비스 토큰은 32~4096자로 지정하세요";
  struct Case {
    std::string host, value, want;
  } cases[] = {
      {"127.0.0.1", token32, token32},
      {"0.0.0.0", token32, token32},
      {"::", std::string(4096, 'x'), std::string(4096, 'x')},
      {"0.0.0.0", "", external},
      {"10.1.2.3", std::string(31, 't'), external},
      {"127.0.0.1", std::string(31, 't'), length},
      {"0.0.0.0", std::string(4097, 'x'), length},
      {"::1", std::string(4097, 'x'), length},
  };
  for (const Case& c : cases) {
    auto token = ServiceToken(c.host, "CORVANE_SERVER_TOKEN", c.value);
    EXPECT_EQ(token.ok() ? *token : token.error().message(), c.want) << c.host << " " << c.value.size();
  }
  auto custom = ServiceToken("0.0.0.0", "MY_TOKEN", "");
  ASSERT_FALSE(custom.ok());
  // The external-host message names the variable given, not a fixed one.
  EXPECT_EQ(custom.error().message(), "외부 수신에는 MY_TOKEN에 32자 이상의 명시적 토큰이 필요합니다");

  auto first = ServiceToken("::1", "T", "");
  auto second = ServiceToken("127.0.0.1", "T", "");
  ASSERT_TRUE(first.ok() && second.ok());
  // 64 lower-case hexadecimal digits, and two generated tokens differ.
  EXPECT_EQ(first->size(), 64u);
  EXPECT_EQ(first->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*first, *second);
}

TEST(ServiceRoot, ResolvesAnExistingFolder) {
  testing::TestFolder folder;
  folder.mkdir("real");
  folder.symlink(folder.at("real"), "alias");
  folder.write("file.txt", "x");
  // "alias/." goes through the link, so the result is the real folder's path.
  auto resolved = ServiceRoot(folder.at("alias/."));
  ASSERT_TRUE(resolved.ok());
  EXPECT_EQ(*resolved, folder.at("real"));
  for (const char* bad : {"file.txt", "missing"}) {
    auto root = ServiceRoot(folder.at(bad));
    ASSERT_FALSE(root.ok()) << bad;
    EXPECT_EQ(root.error().message(), "기존 작업 폴더를 선택하세요");
  }
}

TEST(WriteTokenFile, WritesOnlyForTheUserAndRefusesALink) {
  testing::TestFolder folder;
  const std::string path = folder.at(kTokenFileName);
  ASSERT_TRUE(WriteTokenFile(path, "first").ok());
  ASSERT_TRUE(WriteTokenFile(path, "second-token").ok());
  EXPECT_EQ(*fs::ReadLimited(path, 100), "second-token");
  // The second write replaces the first and still leaves only the user's read and write bits.
  EXPECT_EQ(fs::Lstat(path)->mode & 0777, 0600u);

  folder.write("elsewhere.txt", "keep");
  folder.symlink(folder.at("elsewhere.txt"), "linked.txt");
  Status refused = WriteTokenFile(folder.at("linked.txt"), "token");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "서비스 토큰 파일은 연결된 파일에 저장할 수 없습니다");
  // The link's target keeps its content, showing nothing was written through the link.
  EXPECT_EQ(*fs::ReadLimited(folder.at("elsewhere.txt"), 100), "keep");
}

}  // namespace
}  // namespace corvane::command
