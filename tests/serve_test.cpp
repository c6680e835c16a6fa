// `corvane serve` end to end: the built executable listening on 127.0.0.1, driven over HTTP
// with a real client, against a real HTTP peer for the requests it sends.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include "app/actions.h"
#include "base/fs.h"
#include "base/json.h"
#include "base/json_members.h"
#include "base/version.h"
#include "command/commands.h"
#include "command/usage.h"
#include "model/model.h"
#include "net/http_client.h"
#include "net/http_server.h"
#include "support/run_process.h"
#include "testing/test_folder.h"
#include "web/mcp.h"
#include "workspace/save.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

// A `corvane serve` child process: started with the arguments, it is ready once its start-up
// line has arrived. Stopped with a signal; the destructor stops it when the test did not.
class ServeProcess {
 public:
  // Both pipes are made with O_CLOEXEC, so the parent's ends do not leak into the child. The
  // child's stdin is /dev/null. If pipe creation or the spawn fails, pid_ stays at -1 or is set
  // back to it, and ready() is false.
  explicit ServeProcess(const std::vector<std::string>& args) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> argv{Executable(), "serve"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    // raw points into the strings of argv, which outlive the spawn call because both are locals
    // here.
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    // posix_spawn returns an error number rather than setting errno, so any non-zero result counts
    // as failure.
    if (posix_spawn(&pid_, raw[0], &actions, nullptr, raw.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // Closing the parent's copies of the write ends lets reads see end of file once the child
    // closes its copies.
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
    if (pid_ <= 0) return;
    // The start-up line, or the end of output when the command fails; a minute at most so
    // that a broken build fails the test instead of hanging it.
    std::string line;
    // A single read can deliver part of a line or more than one line, so chunks are appended until
    // a newline shows up.
    while (line.find('\n') == std::string::npos) {
      pollfd fd{out_, POLLIN, 0};
      // A 60000 ms timeout or a poll error ends the wait, as does end of file at the next read.
      if (poll(&fd, 1, 60000) <= 0) break;
      char buffer[4096];
      ssize_t n = read(out_, buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<size_t>(n));
    }
    // Only the text before the first newline is decoded; with no newline, substr(0, npos) takes
    // the whole buffer.
    auto decoded = DecodeJson(line.substr(0, line.find('\n')));
    if (decoded.ok()) startup_ = *decoded;
    // Keeps whatever followed the start-up line. With no newline, npos + 1 wraps to 0, so rest_
    // holds everything read, and Start prints that on failure.
    rest_ = line.substr(std::min(line.size(), line.find('\n') + 1));
  }
  // Stops the child only if it was started and Stop has not already collected its exit code.
  ~ServeProcess() {
    if (pid_ > 0 && exitCode_ < 0) Stop();
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }

  // Ready means the first line parsed as a JSON object.
  bool ready() const { return startup_.is_object(); }
  const Json& startup() const { return startup_; }
  std::string url() const { return StringMember(startup_, "url"); }

  // Sends the signal, waits for the end and returns the exit code; what the process wrote
  // after its start-up line is in output().
  int Stop(int signal = SIGTERM) {
    // The drain loops block until each pipe reaches end of file, which normally means the child
    // has exited. waitpid then reaps it.
    kill(pid_, signal);
    for (int fd : {out_, err_}) {
      char buffer[4096];
      ssize_t n;
      while ((n = read(fd, buffer, sizeof buffer)) > 0) rest_.append(buffer, static_cast<size_t>(n));
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    // Follows the shell convention: a normal exit gives its status, and a death by signal gives
    // 128 plus the signal, so an unhandled SIGTERM (15) reads as 143.
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exitCode_;
  }
  const std::string& output() const { return rest_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  Json startup_;
  std::string rest_;
  int exitCode_ = -1;
};

struct Reply {
  int status = 0;
  std::string body;
  net::HeaderList headers;
  // Returns a null Json when the body is not valid JSON.
  Json json() const {
    auto decoded = DecodeJson(body);
    return decoded.ok() ? *decoded : Json();
  }
};

// Sends without a deadline or cancellation. A transport failure is reported but still returns a
// Reply built from the response.
Reply Send(const std::string& method, const std::string& url, std::optional<std::string> body = {},
           net::HeaderList headers = {}) {
  net::HttpRequest req;
  req.method = method;
  req.url = url;
  req.body = std::move(body);
  req.headers = std::move(headers);
  net::HttpResponse res = net::Send(Context::Background(), req);
  EXPECT_TRUE(res.ok()) << res.error.message();
  return {res.status, res.body, res.headers};
}

// Each test gets its own folder. CORVANE_USER_DATA points into it, and CORVANE_SERVER_TOKEN is
// cleared so that serve makes its own token.
class Serve : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.mkdir("root");
    folder_.mkdir("user-data");
    root_ = folder_.at("root");
    setenv("CORVANE_USER_DATA", folder_.at("user-data").c_str(), 1);
    unsetenv("CORVANE_SERVER_TOKEN");
  }
  void TearDown() override { unsetenv("CORVANE_USER_DATA"); }

  // Starts the service on a free port over the root and reads its token.
  std::unique_ptr<ServeProcess> Start(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--port", "0", "--root", root_};
    args.insert(args.end(), extra.begin(), extra.end());
    auto serve = std::make_unique<ServeProcess>(args);
    EXPECT_TRUE(serve->ready()) << serve->output();
    if (serve->ready()) token_ = *fs::ReadLimited(StringMember(serve->startup(), "tokenFile"), 8192);
    return serve;
  }

  // The bearer header comes first and the caller's extra headers are added after it.
  Reply Call(const ServeProcess& serve, const std::string& path, const std::string& body, net::HeaderList extra = {}) {
    net::HeaderList headers{{"Authorization", "Bearer " + token_}};
    for (const auto& h : extra) headers.Add(h.name, h.value);
    return Send("POST", serve.url() + path, body, headers);
  }
  // Wraps the method and params in the /rpc envelope and expects HTTP 200 even when the action
  // itself answers with an error.
  Json Action(const ServeProcess& serve, const std::string& method, const Json& params = Json::object()) {
    Reply r = Call(serve, "/rpc", EncodeJson(Json{{"method", method}, {"params", params}}));
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  }

  // A saved workspace in root/ws with one request to the URL.
  void SaveWorkspace(const std::string& url) {
    Json doc = model::New("웹 서비스");
    Json request = model::Request();
    request["id"] = "r1";
    request["name"] = "첫 요청";
    request["url"] = url;
    doc["requests"] = Json::array({request});
    workspace::Files files;
    // An ASSERT in a void helper returns only from the helper, not from the test.
    ASSERT_TRUE(workspace::Save(files, folder_.at("root/ws"), doc).ok());
  }

  TestFolder folder_;
  std::string root_;
  std::string token_;
};

TEST_F(Serve, StartsOnLoopbackWithAFreshPrivateTokenAndStopsOnASignal) {
  auto first = Start({"--host", "localhost"});
  ASSERT_TRUE(first->ready());
  const Json& startup = first->startup();
  // The start-up object has exactly four members, and the url stays on loopback even though
  // localhost was asked for.
  EXPECT_EQ(startup.size(), 4u) << EncodeJson(startup);
  EXPECT_EQ(startup["version"], kVersion);
  EXPECT_EQ(startup["root"], root_);
  const std::string tokenFile = folder_.at("user-data/web-service/server-token.txt");
  EXPECT_EQ(startup["tokenFile"], tokenFile);
  const std::string url = first->url();
  EXPECT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
  // The reported URL must carry the real port, not the 0 that was requested.
  EXPECT_NE(url, "http://127.0.0.1:0");
  EXPECT_EQ(token_.size(), 64u);
  EXPECT_EQ(token_.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Masking with 0777 keeps only the permission bits, which must be owner read and write.
  EXPECT_EQ(fs::Lstat(tokenFile)->mode & 0777, 0600u);
  EXPECT_EQ(Action(*first, "get_state")["result"]["version"], kVersion);
  // SIGINT and SIGTERM both end the service with status 0 and no output after the start-up line.
  EXPECT_EQ(first->Stop(SIGINT), 0);
  EXPECT_EQ(first->output(), "");

  const std::string firstToken = token_;
  auto second = Start();
  ASSERT_TRUE(second->ready());
  // A fresh start writes a new token instead of reusing the earlier file's contents.
  EXPECT_NE(token_, firstToken);
  EXPECT_EQ(second->Stop(SIGTERM), 0);
}

TEST_F(Serve, RefusesBadStarts) {
  folder_.write("root/file.txt", "x");
  folder_.write("elsewhere/token.txt", "keep");
  folder_.mkdir("linked-data");
  // The data folder's token file is a symlink to a file outside it. The end of the test checks
  // that its target still reads "keep".
  folder_.symlink(folder_.at("elsewhere/token.txt"), "linked-data/server-token.txt");
  const std::string external = "외부 수신에는 CORVANE_SERVER_TOKEN에 32자 이상의 명시적 토큰이 필요합니다";
  struct Case {
    std::vector<std::string> args;
    std::string token;  // CORVANE_SERVER_TOKEN for the start
    std::string error;
  } cases[] = {
      {{"extra"}, "", "알 수 없는 서비스 매개변수입니다"},
      {{"--host", "example.com"}, "", "수신 IP와 포트를 확인하세요"},
      {{"--port", "65536"}, "", "수신 IP와 포트를 확인하세요"},
      {{"--host", "0.0.0.0"}, "", external},
      {{"--host", "0.0.0.0"}, std::string(31, 't'), external},
      {{"--host", "0.0.0.0", "--token-env", "CORVANE_TEST_NO_SUCH_TOKEN"},
       std::string(40, 't'),
       "외부 수신에는 CORVANE_TEST_NO_SUCH_TOKEN에 32자 이상의 명시적 토큰이 필요합니다"},
      {{}, std::string(31, 't'), "서비스 토큰은 32~4096자로 지정하세요"},
      {{"--root", folder_.at("root/file.txt")}, "", "기존 작업 폴더를 선택하세요"},
      {{"--root", folder_.at("missing")}, "", "기존 작업 폴더를 선택하세요"},
      {{"--origin", "https://app.example.com/"}, "", "허용 출처는 https://app.example.com 형식이어야 합니다"},
      {{"--workspace", "../elsewhere"}, "", "서비스 작업 폴더 밖에는 접근할 수 없습니다"},
      {{"--data-dir", folder_.at("linked-data")}, "", "서비스 토큰 파일은 연결된 파일에 저장할 수 없습니다"},
  };
  for (const Case& c : cases) {
    // The case's arguments come after the defaults, so a case's own --root follows the default
    // one.
    std::vector<std::string> argv{Executable(), "serve", "--port", "0", "--root", root_};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    if (c.token.empty()) {
      unsetenv("CORVANE_SERVER_TOKEN");
    } else {
      setenv("CORVANE_SERVER_TOKEN", c.token.c_str(), 1);
    }
    ProcessResult r = RunProcess(argv);
    // Each refusal exits with status 1, prints the single-line JSON error on stderr and prints
    // nothing on stdout.
    EXPECT_EQ(r.exitCode, 1) << c.error;
    EXPECT_EQ(r.err, EncodeJson(Json{{"error", c.error}}) + "\n");
    EXPECT_EQ(r.out, "") << c.error;
  }
  unsetenv("CORVANE_SERVER_TOKEN");
  EXPECT_EQ(*fs::ReadLimited(folder_.at("elsewhere/token.txt"), 100), "keep");

  // An unknown flag is a usage error with status 2, and its message lists the known flags,
  // token-env among them.
  ProcessResult unknownFlag = RunProcess({Executable(), "serve", "--nope"});
  EXPECT_EQ(unknownFlag.exitCode, 2);
  EXPECT_NE(unknownFlag.err.find("-token-env"), std::string::npos) << unknownFlag.err;

  // Without --data-dir and without any private data folder there is nowhere for the token.
  unsetenv("CORVANE_USER_DATA");
  // HOME and XDG_CONFIG_HOME are copied before unsetenv because the pointer getenv returns may not
  // stay valid. They are put back right after the run.
  const std::string home = getenv("HOME") != nullptr ? getenv("HOME") : "";
  const char* config = getenv("XDG_CONFIG_HOME");
  const std::string xdg = config != nullptr ? config : "";
  unsetenv("HOME");
  unsetenv("XDG_CONFIG_HOME");
  ProcessResult noData = RunProcess({Executable(), "serve", "--port", "0", "--root", root_});
  if (!home.empty()) setenv("HOME", home.c_str(), 1);
  if (config != nullptr) setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
  EXPECT_EQ(noData.exitCode, 1);
  EXPECT_EQ(noData.err, "{\"error\":\"--data-dir 폴더를 지정하세요\"}\n");
}

// The check is exact: a missing header, a lowercase scheme, an extra character, a changed last
// character or another scheme all get 401.
TEST_F(Serve, EveryCallNeedsTheBearerToken) {
  auto serve = Start();
  ASSERT_TRUE(serve->ready());
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  const std::string state = R"({"method":"get_state"})";
  struct Case {
    std::string authorization;
    int status;
  } cases[] = {
      {"", 401},
      {"bearer " + token_, 401},
      {"Bearer " + token_ + "0", 401},
      {"Bearer " + token_.substr(0, 63) + (token_[63] == 'a' ? "b" : "a"), 401},
      {"Basic " + token_, 401},
      {"Bearer " + token_, 200},
  };
  for (const Case& c : cases) {
    // Both the /rpc and /mcp endpoints are checked with every header case.
    for (const auto& [path, body] : {std::pair{"/rpc", state}, std::pair{"/mcp", ping}}) {
      net::HeaderList headers;
      if (!c.authorization.empty()) headers.Add("Authorization", c.authorization);
      Reply r = Send("POST", serve->url() + path, body, headers);
      EXPECT_EQ(r.status, c.status) << path << " " << c.authorization;
      if (c.status == 401) {
        EXPECT_EQ(r.body, "Unauthorized\n");
      }
      // These headers are present on every response, refused ones included.
      EXPECT_EQ(r.headers.Get("X-Content-Type-Options"), "nosniff");
      EXPECT_EQ(r.headers.Get("X-Frame-Options"), "DENY");
      EXPECT_EQ(r.headers.Get("Referrer-Policy"), "no-referrer");
      EXPECT_EQ(r.headers.Get("Cache-Control"), "no-store");
    }
  }
}

TEST_F(Serve, BrowserCallsMustComeFromTheServiceOrTheConfiguredOrigin) {
  auto own = Start();
  ASSERT_TRUE(own->ready());
  const std::string body = R"({"method":"get_state"})";
  const std::string self = own->url();  // "http://127.0.0.1:<port>" is what the Host header says
  for (const auto& [origin, status] : std::vector<std::pair<std::string, int>>{
           {"", 200}, {self, 200}, {"http://evil.example", 403}, {"https://" + self.substr(7), 403}}) {
    net::HeaderList headers;
    if (!origin.empty()) headers.Add("Origin", origin);
    Reply r = Call(*own, "/rpc", body, headers);
    EXPECT_EQ(r.status, status) << origin;
    if (status == 403) {
      EXPECT_EQ(r.body, "Origin not allowed\n");
    }
  }
  own->Stop();

  // With --origin set, that origin is accepted and the service's own URL is refused.
  auto proxied = Start({"--origin", "https://app.example.com"});
  ASSERT_TRUE(proxied->ready());
  EXPECT_EQ(Call(*proxied, "/rpc", body, {{"Origin", "https://app.example.com"}}).status, 200);
  EXPECT_EQ(Call(*proxied, "/mcp", R"({"jsonrpc":"2.0","id":1,"method":"ping"})", {{"Origin", proxied->url()}}).status,
            403);
}

TEST_F(Serve, RefusesWrongMethodsBodiesAndActions) {
  auto serve = Start();
  ASSERT_TRUE(serve->ready());
  const net::HeaderList auth{{"Authorization", "Bearer " + token_}};
  // A wrong method gets 405 with a fixed text. POST to / is refused this way even without a token.
  EXPECT_EQ(Send("GET", serve->url() + "/rpc", {}, auth).status, 405);
  EXPECT_EQ(Send("PUT", serve->url() + "/mcp", "{}", auth).body, "Method not allowed\n");
  EXPECT_EQ(Send("POST", serve->url() + "/", "{}").status, 405);
  // Every application route answers with the built-in web interface's page.
  Reply page = Send("GET", serve->url() + "/workspaces/1");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.headers.Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page.body.find("<div id=\"app\"></div>"), std::string::npos);

  struct Case {
    std::string body;
    int status;
    std::string answer;
  } cases[] = {
      {R"({"method":"get_state"}{"method":"get_state"})", 400, "Invalid request\n"},
      {R"({"method":"get_state"} x)", 400, "Invalid request\n"},
      {R"({"method":"get_state","params":[]})", 400, "Invalid request\n"},
      {R"({"method":7})", 400, "Invalid request\n"},
      {"", 400, "Invalid request\n"},
      {R"({"method":"discard_changes","params":{"confirmed":true}})", 403, "Method not available\n"},
      {R"({"method":"GET_STATE"})", 403, "Method not available\n"},
      {R"({"params":{}})", 403, "Method not available\n"},
      {"{\"method\":\"state_revision\"} \n\t", 200, R"({"result":{"generation":0}})"},
      {R"({"method":"get_response","params":{"id":"nope"}})", 200, R"({"error":"응답 기록을 찾지 못했습니다"})"},
  };
  for (const Case& c : cases) {
    Reply r = Call(*serve, "/rpc", c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.body, c.answer) << c.body;
  }

  // Bodies over 40 MiB are not read.
  const std::string huge = R"({"method":"get_state","params":{"x":")" + std::string(40 << 20, 'x') + "\"}}";
  Reply rpc = Call(*serve, "/rpc", huge);
  EXPECT_EQ(rpc.status, 400);
  EXPECT_EQ(rpc.body, "Invalid request\n");
  Reply mcp = Call(*serve, "/mcp", huge);
  EXPECT_EQ(mcp.status, 400);
  // /mcp reports the oversize body as a JSON-RPC parse error with a null id instead of plain text.
  EXPECT_EQ(mcp.body, R"({"error":{"code":-32700,"message":"Invalid JSON-RPC request"},"id":null,"jsonrpc":"2.0"})");
  // A body just under the limit is read and answered.
  const std::string large = R"({"method":"get_state","params":{"x":")" + std::string((40 << 20) - 64, 'x') + "\"}}";
  EXPECT_EQ(Call(*serve, "/rpc", large).json()["result"]["version"], kVersion);
}

// Every action the service allows, every MCP tool and every command the usage names must reach
// a handler. What callers are promised but is not built yet is a table row without a handler,
// naming the work that brings it: such a row must answer as unsupported, and the list of them,
// by that work, is printed here so the gap shows instead of hiding behind the allow-list.
TEST_F(Serve, EveryAllowedActionToolAndCommandReachesItsHandler) {
  auto serve = Start();
  ASSERT_TRUE(serve->ready());
  // A std::map keeps the report sorted by work name, whatever the table order.
  std::map<std::string, std::vector<std::string>> stillToBuild;  // by the work that brings them

  // An unsupported answer means no handler was reached (rather than one refusing its input).
  auto check = [&](std::string_view kind, std::string_view name, std::string_view builtBy, bool hasHandler,
                   bool unsupported) {
    const std::string what = std::string(kind) + " " + std::string(name);
    if (hasHandler) {
      EXPECT_FALSE(unsupported) << what;
      EXPECT_TRUE(builtBy.empty()) << what;
      return;
    }
    EXPECT_TRUE(unsupported) << what;
    EXPECT_FALSE(builtBy.empty()) << what << " has no handler and names no work that brings it";
    stillToBuild[std::string(builtBy)].push_back(what);
  };
  auto unsupported = [](std::string_view action) { return "지원하지 않는 동작: " + std::string(action); };

  // Rows not offered on the web must get 403 and are not checked any further.
  for (const app::ActionRow& row : app::ActionTable()) {
    Reply r = Call(*serve, "/rpc", EncodeJson(Json{{"method", row.name}}));
    if (!row.web) {
      EXPECT_EQ(r.status, 403) << row.name;
      continue;
    }
    ASSERT_EQ(r.status, 200) << row.name << ": " << r.body;
    check("action", row.name, row.builtBy, row.handler != nullptr,
          StringMember(r.json(), "error") == unsupported(row.name));
  }

  for (const web::Tool& tool : web::Tools()) {
    const app::ActionRow* row = app::FindAction(tool.action);
    ASSERT_NE(row, nullptr) << tool.name;
    // The smallest valid arguments: each required one with a value of its type.
    Json arguments = Json::object();
    for (const Json& name : ArrayMember(tool.inputSchema, "required")) {
      const std::string type = tool.inputSchema["properties"][name.get<std::string>()]["type"];
      arguments[name.get<std::string>()] = type == "object" ? Json::object() : type == "number" ? Json(0) : Json("x");
    }
    Reply r = Call(*serve, "/mcp",
                   EncodeJson(Json{{"jsonrpc", "2.0"},
                                   {"id", tool.name},
                                   {"method", "tools/call"},
                                   {"params", {{"name", tool.name}, {"arguments", arguments}}}}));
    ASSERT_EQ(r.status, 200) << tool.name << ": " << r.body;
    // A tool error comes inside result, with isError set and the text in the first content item.
    const Json result = r.json()["result"];
    ASSERT_TRUE(result.is_object()) << tool.name << ": " << r.body;
    check("tool", tool.name, row->builtBy, row->handler != nullptr,
          BoolMember(result, "isError") && result["content"][0]["text"] == unsupported(tool.action));
  }

  // Each usage line names a command: one that is built parses its flags (--help lists them
  // and exits 2); one still to be built is declined, so the program shows the usage instead.
  std::istringstream usage{std::string(command::kUsage)};
  std::string line;
  std::getline(usage, line);  // the title
  // Command lines are the ones indented by two spaces after the title line, and the loop stops at
  // the first line that is not.
  while (std::getline(usage, line) && line.rfind("  ", 0) == 0) {
    // The word runs up to the next space, so "  serve --port…" gives "serve". With no later space,
    // npos − 2 wraps to a huge count and substr takes the rest of the line.
    const std::string word = line.substr(2, line.find(' ', 2) - 2);
    const command::CommandEntry* row = nullptr;
    for (const command::CommandEntry& entry : command::CommandTable()) {
      // If names repeat, the last matching entry is kept.
      if (entry.name == word) row = &entry;
    }
    ASSERT_NE(row, nullptr) << word;
    ProcessResult r = RunProcess({Executable(), word, "--help"});
    EXPECT_EQ(r.exitCode, 2) << word;
    // A command that is declined prints the full usage text on stderr, and that counts as
    // unsupported.
    check("command", word, row->builtBy, row->handler != nullptr, r.err.find(command::kUsage) != std::string::npos);
  }

  std::ostringstream report;
  // Each line of the report reads "  work: kind name; kind name;".
  for (const auto& [work, items] : stillToBuild) {
    report << "  " << work << ":";
    for (const std::string& item : items) report << " " << item << ";";
    report << "\n";
  }
  std::cout << "Still to be built, by the work that brings it:\n" << report.str();
  // Also records the report as a property in the test's XML output.
  RecordProperty("still_to_be_built", report.str());
}

TEST_F(Serve, ConfinesFoldersToTheRootAndRefusesLinks) {
  SaveWorkspace("http://127.0.0.1:9/");
  // The link points inside the root, yet the cases below expect it to be refused anyway.
  folder_.symlink(folder_.at("root/ws"), "root/ws-link");  // a link that stays inside the root
  folder_.mkdir("outside");
  auto serve = Start();
  ASSERT_TRUE(serve->ready());

  struct Case {
    std::string directory, error;
  } cases[] = {
      {"../outside", "서비스 작업 폴더 밖에는 접근할 수 없습니다"},
      {folder_.at("outside"), "서비스 작업 폴더 밖에는 접근할 수 없습니다"},
      {"ws/../../outside", "서비스 작업 폴더 밖에는 접근할 수 없습니다"},
      {"ws-link", "연결된 경로에는 접근할 수 없습니다"},
      {root_ + "/ws-link/requests", "연결된 경로에는 접근할 수 없습니다"},
  };
  for (const Case& c : cases) {
    Json answer = Action(*serve, "open_workspace", {{"directory", c.directory}, {"discardChanges", true}});
    EXPECT_EQ(answer, (Json{{"error", c.error}})) << c.directory;
  }
  // The MCP tool reports the same refusal as a tool error, not as an HTTP failure.
  Reply tool = Call(
      *serve, "/mcp",
      R"({"jsonrpc":"2.0","id":"o","method":"tools/call","params":{"name":"api_open_workspace","arguments":{"directory":"../outside"}}})");
  EXPECT_EQ(tool.status, 200);
  EXPECT_EQ(tool.json()["result"],
            (Json{{"content", {{{"type", "text"}, {"text", "서비스 작업 폴더 밖에는 접근할 수 없습니다"}}}},
                  {"isError", true}}));

  // A relative name is a folder inside the root.
  Json opened = Action(*serve, "open_workspace", {{"directory", "ws"}, {"discardChanges", true}});
  EXPECT_EQ(opened["result"]["directory"], root_ + "/ws") << EncodeJson(opened);
  EXPECT_EQ(opened["result"]["workspace"]["name"], "웹 서비스");
  // A conflict's path must stay inside the root too; inside, it reaches the core unchanged.
  EXPECT_EQ(Action(*serve, "read_conflict", {{"path", "../x.yaml"}}),
            (Json{{"error", "서비스 작업 폴더 밖에는 접근할 수 없습니다"}}));
}

// The service's core has no git tool: a folder without a repository still has a status, and
// every action that has to run git says that the git component is missing.
TEST_F(Serve, GitActionsWithoutTheGitTool) {
  SaveWorkspace("http://127.0.0.1:9/");
  auto serve = Start({"--workspace", "ws"});
  ASSERT_TRUE(serve->ready());
  // A folder with no repository still answers status, with repository false.
  EXPECT_EQ(Action(*serve, "git_status")["result"]["git"]["repository"], false);
  const Json missing{{"error", "앱에 포함된 Git 구성 요소를 찾지 못했습니다."}};
  EXPECT_EQ(Action(*serve, "git_init", {{"url", "/srv/none.git"}}), missing);
  EXPECT_EQ(Action(*serve, "git_clone", {{"directory", "new"}, {"url", "/srv/none.git"}}), missing);
  // The failed clone must not leave the target folder behind.
  EXPECT_FALSE(fs::Lstat(root_ + "/new").ok());
}

TEST_F(Serve, OpensTheStartWorkspace) {
  SaveWorkspace("http://127.0.0.1:9/");
  auto serve = Start({"--workspace", "ws"});
  ASSERT_TRUE(serve->ready());
  // With --workspace ws the workspace is already open at start and is not dirty.
  Json state = Action(*serve, "get_state")["result"];
  EXPECT_EQ(state["directory"], root_ + "/ws");
  EXPECT_EQ(state["dirty"], false);
  EXPECT_EQ(state["workspace"]["requests"][0]["id"], "r1");
}

TEST_F(Serve, EditsSavesAndSendsARequestEndToEnd) {
  std::atomic<int> hits{0};
  // A local peer counts its hits and echoes the request path, so the test can see which URL was
  // actually sent.
  auto peer =
      net::HttpServer::Start("127.0.0.1", 0, net::ServerOptions{}, [&](const net::Request& req, net::Response& res) {
        ++hits;
        res.headers.Set("Content-Type", "application/json");
        res.body = R"({"path":")" + std::string(req.path()) + "\"}";
      });
  ASSERT_TRUE(peer.ok());
  const std::string base = "http://127.0.0.1:" + std::to_string((*peer)->port());
  SaveWorkspace(base + "/before");
  auto serve = Start();
  ASSERT_TRUE(serve->ready());

  Json opened = Action(*serve, "open_workspace", {{"directory", "ws"}, {"discardChanges", true}})["result"];
  ASSERT_EQ(opened["directory"], root_ + "/ws") << EncodeJson(opened);
  // The edit must carry the revision that the open returned.
  Json edited = Action(
      *serve, "dispatch",
      {{"command", {{"type", "update_request"}, {"args", {{"id", "r1"}, {"patch", {{"url", base + "/after"}}}}}}},
       {"expectedRevision", opened["revision"]}})["result"];
  ASSERT_EQ(edited["dirty"], true) << EncodeJson(edited);
  Json saved = Action(*serve, "save_workspace")["result"];
  EXPECT_EQ(saved["dirty"], false) << EncodeJson(saved);
  // The workspace holds a single request, so the first file in requests must hold the edited URL.
  auto files = fs::ListDir(folder_.at("root/ws/requests"));
  ASSERT_TRUE(files.ok() && !files->empty());
  auto stored = fs::ReadLimited(folder_.at("root/ws/requests/" + files->front()), 1 << 20);
  ASSERT_TRUE(stored.ok());
  EXPECT_NE(stored->find(base + "/after"), std::string::npos) << *stored;

  Json started = Action(*serve, "start_request", {{"requestId", "r1"}})["result"];
  const std::string jobID = StringMember(started, "id");
  ASSERT_FALSE(jobID.empty()) << EncodeJson(started);
  Json job;
  // Polls at most 3000 times at 10 ms, roughly 30 seconds, and stops as soon as the job is no
  // longer running.
  for (int polls = 0; polls < 3000; ++polls) {
    job = Action(*serve, "get_job", {{"id", jobID}})["result"];
    if (job["status"] != "running") break;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(job["status"], "done") << EncodeJson(job);
  ASSERT_EQ(job["results"].size(), 1u);
  EXPECT_EQ(job["results"][0]["status"], 200);
  // Exactly one request reached the peer.
  EXPECT_EQ(hits.load(), 1);

  Json response = Action(*serve, "get_response", {{"id", job["results"][0]["id"]}})["result"];
  EXPECT_EQ(response["status"], 200) << EncodeJson(response);
  // The echoed path shows that the edited URL, not the saved original, was sent.
  EXPECT_NE(StringMember(response, "body").find("/after"), std::string::npos) << EncodeJson(response);
}

}  // namespace
}  // namespace corvane::testing
