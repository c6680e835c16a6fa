/*
 * Runs the bridge end to end in a temporary folder. A real Server starts with a counting echo
 * handler, and clients reach it through Request or raw HTTP posts. The tests check the published
 * info file and its modes, refusal without the token or with an Origin, one instance per folder,
 * stale and foreign info files, answers that are not OK, the maintenance marker and Ensure.
 * Several tests start a bare net::HttpServer as a peer, to see whether a client connected at all.
 */
#include "bridge/bridge.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "base/fs.h"
#include "bridge/info_file.h"
#include "net/http_client.h"
#include "net/http_server.h"
#include "testing/test_folder.h"

namespace corvane::bridge {
namespace {

using corvane::testing::TestFolder;

// The messages Request gives: the first when the info content fails a check, the second when the
// file's size, type or owner is refused.
constexpr std::string_view kInfoMessage = "앱 연결 정보를 확인하세요";
constexpr std::string_view kFormatMessage = "앱 연결 정보 형식/크기를 확인하세요";

// A handler that counts the calls it gets and answers with what it was given.
struct Echo {
  // Atomic because the server may call the handler from several HTTP threads at once.
  std::atomic<int> calls{0};
  Handler handler() {
    return [this](const Context&, const std::string& method, const Json& params) -> Result<Json> {
      ++calls;
      // The handler's error travels back to Request with the same message.
      if (method == "fail") return Error("작업이 실패했습니다");
      return Json{{"method", method}, {"params", params}};
    };
  }
};

// value() is taken unchecked; the files read here are small and must exist.
std::string readFile(const std::string& path) { return fs::ReadLimited(path, 1 << 20).value(); }

net::HttpResponse post(const Server& server, std::string target, std::string body, net::HeaderList headers) {
  net::HttpRequest request;
  request.method = "POST";
  request.url = server.info().url + target;
  request.headers = std::move(headers);
  request.body = std::move(body);
  request.timeout = std::chrono::seconds(30);
  return net::Send(Context::Background(), request);
}

TEST(BridgeTest, PublishesItsAddressAndAnswersCallsUntilClosed) {
  TestFolder dir;
  // A subfolder of the test folder; Start must leave it with mode 0700, as checked below.
  std::string root = dir.at("data");
  Echo echo;
  auto server = Start(root, echo.handler());
  ASSERT_TRUE(server.ok()) << server.error().message();

  std::string file = fs::Join(root, kInfoFile);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(root.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  Json info = DecodeJson(readFile(file)).value();
  EXPECT_EQ(info["url"], (*server)->info().url);
  EXPECT_TRUE(info["url"].get<std::string>().starts_with("http://127.0.0.1:"));
  EXPECT_EQ(info["token"].get<std::string>().size(), 64u);
  // The pid is the test's own, because the server runs inside this process.
  EXPECT_EQ(info["pid"], getpid());
  EXPECT_EQ(info["version"], "1.2.2");

  // Request reads the info file, posts to its url with its token, and unwraps the result member.
  Result<Json> answer = Request(Context::Background(), root, "get_state", Json{{"a", 1}});
  ASSERT_TRUE(answer.ok()) << answer.error().message();
  EXPECT_EQ(EncodeJson(*answer), R"({"method":"get_state","params":{"a":1}})");
  Result<Json> failed = Request(Context::Background(), root, "fail", Json::object());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "작업이 실패했습니다");

  // The token is fresh at every start.
  std::string firstToken = (*server)->info().token;
  (*server)->Close();
  // Close removed the file, so the next Request fails with an error that IsNotRunning accepts.
  EXPECT_TRUE(IsNotExist(fs::Lstat(file).error()));
  Result<Json> gone = Request(Context::Background(), root, "get_state", Json::object());
  ASSERT_FALSE(gone.ok());
  EXPECT_TRUE(IsNotRunning(gone.error()));
  // Starting again in the same folder after Close succeeds and makes a new token.
  auto again = Start(root, echo.handler());
  ASSERT_TRUE(again.ok());
  EXPECT_NE((*again)->info().token, firstToken);
}

TEST(BridgeTest, RefusesEveryCallThatLacksTheTokenOrComesFromAPage) {
  TestFolder dir;
  Echo echo;
  auto server = Start(dir.path(), echo.handler());
  ASSERT_TRUE(server.ok());
  const std::string token = (*server)->info().token;
  std::string wrong = token;
  // Changing one character keeps the wrong token at the right length and still hexadecimal.
  wrong[10] = wrong[10] == 'a' ? 'b' : 'a';
  const std::string call = R"({"method":"get_state","params":{}})";
  const std::string fileBefore = readFile(dir.at(kInfoFile));

  struct Case {
    std::string name, method, target, body;
    net::HeaderList headers;
    int status;
    std::string answer;
  };
  // Every case must be refused before the handler runs. A missing or wrong token, an Origin,
  // another path or GET gets 401. A body that is not the call shape gets 400. So does one of 40
  // MiB plus a few bytes, which is over the read limit.
  std::vector<Case> cases = {
      {"no token", "POST", "/rpc", call, {}, 401, "Unauthorized"},
      {"wrong token of the same length",
       "POST",
       "/rpc",
       call,
       {{"Authorization", "Bearer " + wrong}},
       401,
       "Unauthorized"},
      {"token with a suffix", "POST", "/rpc", call, {{"Authorization", "Bearer " + token + "0"}}, 401, "Unauthorized"},
      {"origin header",
       "POST",
       "/rpc",
       call,
       {{"Authorization", "Bearer " + token}, {"Origin", "http://127.0.0.1"}},
       401,
       "Unauthorized"},
      {"another path", "POST", "/rpc/x", call, {{"Authorization", "Bearer " + token}}, 401, "Unauthorized"},
      {"get", "GET", "/rpc", "", {{"Authorization", "Bearer " + token}}, 401, "Unauthorized"},
      {"malformed json",
       "POST",
       "/rpc",
       R"({"method":"get_state",)",
       {{"Authorization", "Bearer " + token}},
       400,
       "Invalid request"},
      {"params not an object",
       "POST",
       "/rpc",
       R"({"method":"get_state","params":[1]})",
       {{"Authorization", "Bearer " + token}},
       400,
       "Invalid request"},
      {"method not a string",
       "POST",
       "/rpc",
       R"({"method":7})",
       {{"Authorization", "Bearer " + token}},
       400,
       "Invalid request"},
      {"body over 40 MiB",
       "POST",
       "/rpc",
       R"({"method":"get_state","params":{"x":")" + std::string(41943040, 'x') + "\"}}",
       {{"Authorization", "Bearer " + token}},
       400,
       "Invalid request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    net::HttpRequest request;
    request.method = c.method;
    request.url = (*server)->info().url + c.target;
    request.headers = c.headers;
    if (c.method == "POST") request.body = c.body;
    // The long timeout leaves room to send the 40 MiB body.
    request.timeout = std::chrono::seconds(60);
    net::HttpResponse res = net::Send(Context::Background(), request);
    ASSERT_TRUE(res.ok()) << res.error.message();
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(res.body, c.answer);
    // Refusals carry the same no-store and nosniff headers as answers.
    EXPECT_EQ(res.headers.Get("Cache-Control"), "no-store");
    EXPECT_EQ(res.headers.Get("X-Content-Type-Options"), "nosniff");
  }
  // No handler calls and an unchanged info file show that no refused call had any effect.
  EXPECT_EQ(echo.calls, 0);
  EXPECT_EQ(readFile(dir.at(kInfoFile)), fileBefore);

  // The bare token, without "Bearer ", is accepted; the answer is JSON.
  net::HttpResponse bare = post(**server, "/rpc", call, {{"Authorization", token}});
  EXPECT_EQ(bare.status, 200);
  EXPECT_EQ(bare.headers.Get("Content-Type"), "application/json");
  EXPECT_EQ(bare.body, R"({"result":{"method":"get_state","params":{}}})");
  // A missing params and a null params both reach the handler as an empty object.
  net::HttpResponse noParams = post(**server, "/rpc", R"({"method":"x","params":null})", {{"Authorization", token}});
  EXPECT_EQ(noParams.body, R"({"result":{"method":"x","params":{}}})");
}

TEST(BridgeTest, ARunningInstanceKeepsASecondOneFromStartingAndKeepsItsFile) {
  TestFolder dir;
  Echo echo;
  auto first = Start(dir.path(), echo.handler());
  ASSERT_TRUE(first.ok());
  // The second Start finds the first instance answering and fails. The first keeps its file, so
  // Request still reaches it.
  auto second = Start(dir.path(), echo.handler());
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message(), "Corvane가 이미 실행 중입니다");
  EXPECT_TRUE(Request(Context::Background(), dir.path(), "x", Json::object()).ok());
}

TEST(BridgeTest, AStaleFileCountsAsNotRunningAndAnOlderInstanceLeavesANewerFileAlone) {
  TestFolder dir;
  Echo echo;
  auto older = Start(dir.path(), echo.handler());
  ASSERT_TRUE(older.ok());
  std::string olderFile = readFile(dir.at(kInfoFile));
  // A crashed instance leaves its file behind; nothing listens on its port any more.
  uint16_t port = static_cast<uint16_t>(std::stoi((*older)->info().url.substr(17)));
  {
    // The peer listens on a free port and is destroyed at the end of the block. That leaves a port
    // that nothing listens on for the stale file to name.
    auto peer = net::HttpServer::Start("127.0.0.1", 0, {}, [](const net::Request&, net::Response&) {});
    ASSERT_TRUE(peer.ok());
    port = (*peer)->port();
  }
  Info stale = (*older)->info();
  stale.url = "http://127.0.0.1:" + std::to_string(port);
  // Overwrites the older instance's file with the dead port, as a crashed instance would leave it.
  ASSERT_TRUE(WriteInfoFile(dir.path(), stale).ok());
  Result<Json> refused = Request(Context::Background(), dir.path(), "x", Json::object());
  ASSERT_FALSE(refused.ok());
  // A refused connection counts as not running, unlike a file that fails its checks.
  EXPECT_TRUE(IsNotRunning(refused.error())) << refused.error().message();

  // Start succeeds over the stale file because nothing answers at its address.
  auto newer = Start(dir.path(), echo.handler());
  ASSERT_TRUE(newer.ok()) << newer.error().message();
  std::string newerFile = readFile(dir.at(kInfoFile));
  EXPECT_NE(newerFile, olderFile);
  (*older)->Close();
  // The older instance's Close finds the newer instance's file and leaves it in place.
  EXPECT_EQ(readFile(dir.at(kInfoFile)), newerFile);
  EXPECT_TRUE(Request(Context::Background(), dir.path(), "x", Json::object()).ok());
}

TEST(BridgeTest, RequestRefusesAnUntrustworthyFileWithoutConnecting) {
  TestFolder dir;
  // A peer that would count any connection.
  std::atomic<int> reached{0};
  // Any connection at all increments reached. So reached staying 0 below proves that no refused
  // file led to a connection.
  auto peer = net::HttpServer::Start("127.0.0.1", 0, {}, [&](const net::Request&, net::Response& res) {
    ++reached;
    res.body = R"({"result":true})";
  });
  ASSERT_TRUE(peer.ok());
  const std::string port = std::to_string((*peer)->port());
  const std::string token(64, 'a');
  // Builds info JSON. An empty tokenText means the valid 64-character token. pid is spliced in as
  // raw JSON, so a case can pass 0 or a quoted string.
  auto info = [&](std::string url, std::string tokenText = "", std::string pid = "1") {
    return R"({"url":")" + url + R"(","token":")" + (tokenText.empty() ? token : tokenText) + R"(","pid":)" + pid +
           R"(,"version":"1.2.2"})";
  };
  struct Case {
    std::string name, content, message;
  };
  // Each case breaks one check: the host, scheme, path, query, fragment, user part, port, token
  // length or form, pid, or the top-level type. These give the content message, while the file
  // over 16 KiB gives the format message.
  std::vector<Case> cases = {
      {"localhost", info("http://localhost:" + port), std::string(kInfoMessage)},
      {"another address", info("http://127.0.0.2:" + port), std::string(kInfoMessage)},
      {"https", info("https://127.0.0.1:" + port), std::string(kInfoMessage)},
      {"a path", info("http://127.0.0.1:" + port + "/x"), std::string(kInfoMessage)},
      {"a query", info("http://127.0.0.1:" + port + "?a=1"), std::string(kInfoMessage)},
      {"a fragment", info("http://127.0.0.1:" + port + "#f"), std::string(kInfoMessage)},
      {"user information", info("http://u@127.0.0.1:" + port), std::string(kInfoMessage)},
      {"no port", info("http://127.0.0.1"), std::string(kInfoMessage)},
      {"port 0", info("http://127.0.0.1:0"), std::string(kInfoMessage)},
      {"port 65536", info("http://127.0.0.1:65536"), std::string(kInfoMessage)},
      {"63-digit token", info("http://127.0.0.1:" + port, std::string(63, 'a')), std::string(kInfoMessage)},
      {"token not hexadecimal", info("http://127.0.0.1:" + port, std::string(63, 'a') + "g"),
       std::string(kInfoMessage)},
      {"pid 0", info("http://127.0.0.1:" + port, "", "0"), std::string(kInfoMessage)},
      {"pid text", info("http://127.0.0.1:" + port, "", "\"1\""), std::string(kInfoMessage)},
      {"not an object", "[1]", std::string(kInfoMessage)},
      {"over 16 KiB", info("http://127.0.0.1:" + port) + std::string(16384, ' '), std::string(kFormatMessage)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write(kInfoFile, c.content);
    Result<Json> answer = Request(Context::Background(), dir.path(), "get_state", Json::object());
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message(), c.message);
    EXPECT_FALSE(IsNotRunning(answer.error()));
  }
  // Malformed JSON: the decoder's own error.
  dir.write(kInfoFile, "{\"url\":");
  // Only the failure is checked, since the message comes from the JSON decoder.
  EXPECT_FALSE(Request(Context::Background(), dir.path(), "get_state", Json::object()).ok());

  // A link to a good file is never followed, nor is a folder read.
  dir.write("elsewhere.json", info("http://127.0.0.1:" + port));
  ASSERT_TRUE(fs::Remove(dir.at(kInfoFile)).ok());
  // The link points at a well-formed file, so the refusal can only come from its being a link.
  dir.symlink(dir.at("elsewhere.json"), kInfoFile);
  Result<Json> linked = Request(Context::Background(), dir.path(), "get_state", Json::object());
  ASSERT_FALSE(linked.ok());
  EXPECT_EQ(linked.error().message(), kFormatMessage);
  ASSERT_TRUE(fs::Remove(dir.at(kInfoFile)).ok());
  dir.mkdir(kInfoFile);
  Result<Json> folder = Request(Context::Background(), dir.path(), "get_state", Json::object());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().message(), kFormatMessage);
  ASSERT_TRUE(fs::RemoveAll(dir.at(kInfoFile)).ok());

  // Another user's file: someone else could have planted the address and the token.
  dir.write(kInfoFile, info("http://127.0.0.1:" + port));
  // chown needs root, so this case runs only then. The file is handed to another uid and handed
  // back afterwards.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(dir.at(kInfoFile).c_str(), 65534, 65534), 0);
    Result<Json> foreign = Request(Context::Background(), dir.path(), "get_state", Json::object());
    ASSERT_FALSE(foreign.ok());
    EXPECT_EQ(foreign.error().message(), kFormatMessage);
    ASSERT_EQ(chown(dir.at(kInfoFile).c_str(), 0, 0), 0);
  }
  EXPECT_EQ(reached, 0);

  // The same file, checked and owned, reaches the peer.
  EXPECT_TRUE(Request(Context::Background(), dir.path(), "get_state", Json::object()).ok());
  // The same content, now a plain file owned by this user, passes every check and makes exactly
  // one connection.
  EXPECT_EQ(reached, 1);
}

TEST(BridgeTest, RequestReportsAnswersThatAreNotOk) {
  TestFolder dir;
  int status = 401;
  auto peer = net::HttpServer::Start("127.0.0.1", 0, {}, [&](const net::Request&, net::Response& res) {
    // status is captured by reference and read on each call, so setting it below changes the next
    // answer.
    res.status = status;
    res.body = "{}";
  });
  ASSERT_TRUE(peer.ok());
  // Writes the info file directly, with a well-formed token and pid 1, pointing at the peer.
  ASSERT_TRUE(WriteInfoFile(dir.path(), Info{"http://127.0.0.1:" + std::to_string((*peer)->port()),
                                             std::string(64, 'c'), 1, "1.2.2"})
                  .ok());
  Result<Json> refused = Request(Context::Background(), dir.path(), "x", Json::object());
  ASSERT_FALSE(refused.ok());
  // An answer that is not 200 becomes an error carrying the status code.
  EXPECT_EQ(refused.error().message(), "앱 연결 실패 (401)");
  status = 200;
  Result<Json> empty = Request(Context::Background(), dir.path(), "x", Json::object());
  ASSERT_TRUE(empty.ok());
  // A 200 answer of "{}" has no result member and comes back as null.
  EXPECT_TRUE(empty->is_null());
}

TEST(BridgeTest, MaintenanceMarkerHoldsClientsBackUntilItExpires) {
  TestFolder dir;
  auto nowMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // No marker file means no maintenance.
  EXPECT_TRUE(CheckMaintenance(dir.path()).ok());
  struct Case {
    std::string content, message;
  };
  const std::string busy = "Corvane 설치·업데이트·제거 중입니다. 완료 후 다시 요청하세요";
  const std::string unreadable = "유지관리 상태를 읽을 수 없습니다";
  // A future expiry holds clients back and a past one lets them through. Zero, a non-number,
  // broken JSON and a file over 16 KiB all read as unreadable.
  std::vector<Case> cases = {
      {R"({"expires":)" + std::to_string(nowMs + 600000) + "}", busy},
      {R"({"expires":)" + std::to_string(nowMs - 1000) + "}", ""},
      {R"({"expires":0})", unreadable},
      {R"({"expires":"soon"})", unreadable},
      {R"({"expires":)", unreadable},
      {R"({"expires":)" + std::to_string(nowMs + 600000) + "}" + std::string(16384, ' '), unreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content.substr(0, 40));
    dir.write(kMaintenanceFile, c.content);
    Status checked = CheckMaintenance(dir.path());
    EXPECT_EQ(checked.ok() ? "" : checked.error().message(), c.message);
  }

  // Ensure refuses while the marker holds, before it looks for a program.
  dir.write(kMaintenanceFile, R"({"expires":)" + std::to_string(nowMs + 600000) + "}");
  // The refusal shows Ensure stopped at the marker before running the given program, and the
  // marker file is still there afterwards.
  Result<Json> held = Ensure(Context::Background(), dir.path(), "/bin/true");
  ASSERT_FALSE(held.ok());
  EXPECT_EQ(held.error().message(), busy);
  EXPECT_TRUE(fs::Stat(dir.at(kMaintenanceFile)).ok());
}

TEST(BridgeTest, EnsureAnswersFromARunningProgramAndNeedsAPathToStartOne) {
  TestFolder dir;
  // With nothing running and an empty executable path, Ensure has no program to start and fails
  // with its install-location message.
  Result<Json> nowhere = Ensure(Context::Background(), dir.path(), "");
  ASSERT_FALSE(nowhere.ok());
  EXPECT_EQ(nowhere.error().message(),
            "Corvane 설치 위치를 찾지 못했습니다. 앱을 한 번 열거나 CORVANE_EXECUTABLE을 설정하세요");

  auto server = Start(dir.path(), [](const Context&, const std::string& method, const Json&) -> Result<Json> {
    return Json{{"product", "corvane"}, {"asked", method}};
  });
  ASSERT_TRUE(server.ok());
  // With a server running, Ensure answers from it even with an empty path. The echoed method shows
  // it called "__zint_status".
  Result<Json> status = Ensure(Context::Background(), dir.path(), "");
  ASSERT_TRUE(status.ok()) << status.error().message();
  EXPECT_EQ((*status)["asked"], "__zint_status");
}

}  // namespace
}  // namespace corvane::bridge
