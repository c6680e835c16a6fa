// `corvane mock` end to end: a saved workspace, the built executable serving it in the
// foreground, a real HTTP client on 127.0.0.1, and the stop by SIGINT or SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "base/json.h"
#include "base/json_members.h"
#include "model/model.h"
#include "net/http_client.h"
#include "support/run_process.h"
#include "testing/test_folder.h"
#include "workspace/save.h"

namespace corvane::testing {
namespace {

// A running `corvane mock` whose first line of output has been read.
class MockProcess {
 public:
  // Blocks until the child's first output line, the start-up object, has been read. If the pipe or
  // the spawn fails, pid_ stays -1 and firstLine() is empty.
  explicit MockProcess(const std::vector<std::string>& flags) {
    std::vector<std::string> argv{Executable(), "mock"};
    argv.insert(argv.end(), flags.begin(), flags.end());
    int out[2];
    // O_CLOEXEC keeps both ends out of the child except the copy dup2 places on descriptor 1, so
    // the read end reaches end-of-file when the child exits.
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end is closed at once; while it stayed open, reading in Stop could never
    // reach end-of-file.
    close(out[1]);
    if (spawned != 0) {
      close(out[0]);
      pid_ = -1;
      return;
    }
    out_ = fdopen(out[0], "r");
    char* line = nullptr;
    size_t size = 0;
    // getline allocates its own buffer, which is copied into firstLine_ and then freed.
    if (getline(&line, &size, out_) > 0) firstLine_ = line;
    free(line);
  }
  ~MockProcess() {
    // A child still running because a test ended early is killed and reaped, so no server outlives
    // its test.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
    if (out_ != nullptr) fclose(out_);
  }

  const std::string& firstLine() const { return firstLine_; }

  // Signals the process and returns its exit code and anything it wrote after the first line.
  std::pair<int, std::string> Stop(int signal) {
    kill(pid_, signal);
    std::string rest;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, out_)) > 0) rest.append(buffer, n);
    return {Wait(), rest};
  }

 private:
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // A death by signal is reported as 128 plus the signal number, so a child killed by SIGINT
    // would show 130 rather than 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  std::string firstLine_;
};

class MockCommand : public ::testing::Test {
 protected:
  Json Request(const std::string& id, const std::string& method, const std::string& url, Json examples) {
    Json r = model::Request();
    r["id"] = id;
    r["name"] = id;
    r["method"] = method;
    r["url"] = url;
    r["examples"] = std::move(examples);
    return r;
  }

  std::string Workspace(const std::vector<Json>& requests) {
    Json doc = model::New("모의 명령");
    doc["requests"] = Json(requests);
    doc["globals"] = Json::array({{{"key", "baseUrl"}, {"value", "https://api.example.com/v2"}}});
    // Each call gets its own folder, ws-1, ws-2 and so on, so several workspaces in one test do
    // not share a folder.
    const std::string dir = folder_.at("ws-" + std::to_string(++workspaces_));
    workspace::Files files;
    EXPECT_TRUE(workspace::Save(files, dir, doc).ok());
    return dir;
  }

  std::string Sample() {
    // Three routes: a path with an {{id}} variable answered by a 200 example, a fixed path whose
    // only example has status "default", and a POST answered with 201.
    return Workspace(
        {Request("user", "GET", "{{baseUrl}}/users/{{id}}",
                 Json::parse(R"([{"status":"200","contentType":"application/json","body":"{\"id\":7}"}])")),
         Request("me", "GET", "{{baseUrl}}/users/me", Json::parse(R"([{"status":"default","body":"me"}])")),
         Request("create", "POST", "{{baseUrl}}/users", Json::parse(R"([{"status":"201","body":"made"}])"))});
  }

  static net::HttpResponse Fetch(const std::string& method, const std::string& url) {
    net::HttpRequest req;
    req.method = method;
    req.url = url;
    req.timeout = std::chrono::seconds(20);
    return net::Send(Context::Background(), req);
  }

  TestFolder folder_;
  int workspaces_ = 0;
};

TEST_F(MockCommand, ServesUntilInterruptedAndPrintsOnlyTheStartUpObject) {
  for (int signal : {SIGINT, SIGTERM}) {
    // Flags such as --iterations and --output go along, yet nothing but the start-up line is
    // expected on standard output.
    MockProcess mock({"--workspace", Sample(), "--port", "0", "--iterations", "9", "--output", "ignored"});
    auto started = DecodeJson(mock.firstLine());
    ASSERT_TRUE(started.ok()) << mock.firstLine();
    const std::string url = StringMember(*started, "url");
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    // Port 0 asks the system for a free port; the printed URL must carry the port actually bound.
    EXPECT_NE(url, "http://127.0.0.1:0");
    Json stats = (*started)["stats"];
    EXPECT_EQ(stats["routes"], 3);
    for (const char* counter : {"requests", "matched", "notFound", "rejected"}) EXPECT_EQ(stats[counter], 0) << counter;
    EXPECT_EQ(StringMember(stats, "startedAt").back(), 'Z');

    // The globals put baseUrl under /v2. /v2/users/me must get the fixed route's body rather than
    // the {{id}} route's. DELETE on a known path gets 405, and a path without /v2 gets 404.
    struct Case {
      std::string method, path;
      int status;
      std::string body;
    } cases[] = {
        {"GET", "/v2/users/me", 200, "me"},
        {"GET", "/v2/users/7", 200, "{\"id\":7}"},
        {"POST", "/v2/users", 201, "made"},
        {"DELETE", "/v2/users", 405, "이 경로에 저장된 HTTP 메서드가 없습니다\n"},
        {"GET", "/users/me", 404, "404 page not found\n"},
    };
    for (const Case& c : cases) {
      auto res = Fetch(c.method, url + c.path);
      ASSERT_TRUE(res.ok()) << res.error.message();
      EXPECT_EQ(res.status, c.status) << c.path;
      EXPECT_EQ(res.body, c.body) << c.path;
      EXPECT_EQ(res.headers.Get("Access-Control-Allow-Origin"), "*");
    }
    auto [code, rest] = mock.Stop(signal);
    EXPECT_EQ(code, 0) << signal;
    EXPECT_EQ(rest, "");
    // After the signal the port must no longer answer, showing the server closed and not only its
    // output.
    EXPECT_FALSE(Fetch("GET", url + "/v2/users/me").ok()) << "still serving after the signal";
  }
}

TEST_F(MockCommand, ServesOnTheGivenPort) {
  // A port the system just handed out and released is free for the command to take.
  std::string port;
  {
    MockProcess probe({"--workspace", Sample()});
    auto started = DecodeJson(probe.firstLine());
    ASSERT_TRUE(started.ok());
    const std::string url = StringMember(*started, "url");
    // The port is the text after the last colon of the URL.
    port = url.substr(url.rfind(':') + 1);
    EXPECT_EQ(probe.Stop(SIGINT).first, 0);
  }
  MockProcess mock({"--workspace", Sample(), "--port", port});
  auto started = DecodeJson(mock.firstLine());
  ASSERT_TRUE(started.ok()) << mock.firstLine();
  EXPECT_EQ(StringMember(*started, "url"), "http://127.0.0.1:" + port);

  // A second server on the same port cannot open it.
  ProcessResult taken = RunProcess({Executable(), "mock", "--workspace", Sample(), "--port", port});
  // The second server runs while the first still holds the port, so it must exit 1 with the listen
  // error in its message.
  EXPECT_EQ(taken.exitCode, 1);
  auto error = DecodeJson(taken.err);
  ASSERT_TRUE(error.ok()) << taken.err;
  EXPECT_EQ(StringMember(*error, "error"),
            "모의 서버 포트를 열지 못했습니다: listen tcp 127.0.0.1:" + port + ": bind: address already in use");
  EXPECT_EQ(mock.Stop(SIGTERM).first, 0);
}

TEST_F(MockCommand, RefusesWhatItCannotServe) {
  Json socket = Request("socket", "GET", "wss://echo.example.com", Json::array());
  socket["protocol"] = "websocket";
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{}, "--workspace 폴더를 지정하세요"},
      {{"--workspace", Sample(), "extra"}, "--workspace 폴더를 지정하세요"},
      {{"--workspace", Sample(), "--port", "65536"}, "포트는 0~65535 사이여야 합니다"},
      {{"--workspace", Workspace({socket})}, "모의 응답을 제공할 HTTP 요청이 없습니다"},
      {{"--workspace", Workspace({Request("a", "GET", "{{baseUrl}}/u/{{id}}", Json::array()),
                                  Request("b", "GET", "{{baseUrl}}/u/:id", Json::array())})},
       "같은 메서드와 모의 경로 패턴이 겹칩니다. 중복 요청을 정리하세요"},
      {{"--workspace", Workspace({Request("ftp", "GET", "ftp://files.example.com/x", Json::array())})},
       "요청 \"ftp\"의 모의 경로를 확인하세요: HTTP 주소가 아닙니다"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{Executable(), "mock"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProcessResult r = RunProcess(argv);
    EXPECT_EQ(r.exitCode, 1) << c.error;
    EXPECT_EQ(r.out, "");
    auto error = DecodeJson(r.err);
    ASSERT_TRUE(error.ok()) << r.err;
    EXPECT_EQ(*error, (Json{{"error", c.error}}));
  }
  // A flag value that cannot be parsed is a usage error with exit code 2, unlike the exit code 1
  // and JSON error of the cases above.
  EXPECT_EQ(RunProcess({Executable(), "mock", "--port", "x"}).exitCode, 2);
}

}  // namespace
}  // namespace corvane::testing
