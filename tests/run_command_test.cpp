// `corvane run` end to end: a saved workspace, a real HTTP peer on 127.0.0.1, the built
// executable, its output and exit code.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "base/json.h"
#include "model/model.h"
#include "net/http_server.h"
#include "support/run_process.h"
#include "testing/test_folder.h"
#include "workspace/save.h"

namespace corvane::testing {
namespace {

// Each test gets a real HTTP peer on a system-chosen port. /login returns a token and /echo
// records and returns the X-Session header. /flaky fails only its first call, /slow holds the
// request for up to 30 seconds, and any other path gets its path back. hits_ counts every request
// reaching the peer.
class RunCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = net::HttpServer::Start("127.0.0.1", 0, net::ServerOptions{},
                                          [this](const net::Request& req, net::Response& res) {
                                            // The handler runs on the server's threads, so the
                                            // counters are atomic and seen_ is guarded by seenMu_.
                                            ++hits_;
                                            res.headers.Set("Content-Type", "application/json");
                                            std::string path(req.path());
                                            if (path == "/login") {
                                              res.body = R"({"access_token":"tok-9d8c7b6a5f"})";
                                            } else if (path == "/echo") {
                                              {
                                                std::lock_guard lock(seenMu_);
                                                seen_.push_back(req.headers.Get("X-Session"));
                                              }
                                              res.body = R"({"seen":")" + req.headers.Get("X-Session") + "\"}";
                                            } else if (path == "/flaky") {
                                              // flaky_++ == 0 holds only for the first call, so
                                              // exactly one 500 is sent and every later call gets
                                              // 200.
                                              res.status = flaky_++ == 0 ? 500 : 200;
                                              res.body = "{}";
                                            } else if (path == "/slow") {
                                              // The 30-second hold is far longer than the
                                              // interrupt test allows, so only a cancelled request
                                              // can explain a quick end.
                                              req.context.WaitFor(std::chrono::seconds(30));
                                              res.body = "{}";
                                            } else {
                                              res.body = R"({"path":")" + path + "\"}";
                                            }
                                          });
    ASSERT_TRUE(started.ok());
    peer_ = std::move(*started);
    // CORVANE_USER_DATA points into the test folder for each test, and TearDown unsets it again.
    setenv("CORVANE_USER_DATA", folder_.at("user-data").c_str(), 1);
  }
  void TearDown() override { unsetenv("CORVANE_USER_DATA"); }

  Json Request(const std::string& id, const std::string& name, int expectedStatus) {
    Json r = model::Request();
    r["id"] = id;
    r["name"] = name;
    // The URL path is the id, so the id picks the peer's route: "login", "echo", "flaky" and
    // "slow" reach their handlers, and any other id gets its path echoed.
    r["url"] = "http://127.0.0.1:" + std::to_string(peer_->port()) + "/" + id;
    // Each request carries one status check, so expectedStatus decides the outcome: 404 against
    // the peer's 200 fails the check.
    r["tests"] = Json::array({{{"type", "status"}, {"expected", expectedStatus}}});
    return r;
  }

  // Saves a workspace with the given requests and returns its folder.
  std::string Workspace(const std::vector<Json>& requests, const Json& globals = Json::array(),
                        const Json& environments = Json::array()) {
    Json doc = model::New("명령 실행");
    doc["requests"] = Json(requests);
    doc["globals"] = globals;
    doc["environments"] = environments;
    // Kept so a test can name this workspace in a secrets index.
    workspaceID_ = doc["id"];
    // Every call saves into the same ws folder.
    std::string dir = folder_.at("ws");
    workspace::Files files;
    EXPECT_TRUE(workspace::Save(files, dir, doc).ok());
    return dir;
  }

  ProcessResult Run(std::vector<std::string> args) {
    // The executable and the command name go in front of the caller's flags.
    args.insert(args.begin(), {Executable(), "run"});
    return RunProcess(args);
  }

  TestFolder folder_;
  std::atomic<int> hits_{0};
  std::atomic<int> flaky_{0};
  std::string workspaceID_;  // of the last saved workspace
  std::mutex seenMu_;
  std::vector<std::string> seen_;  // the X-Session values that reached /echo
  std::unique_ptr<net::HttpServer> peer_;
};

TEST_F(RunCommand, RunsTheCollectionAndPrintsTheJob) {
  std::string ws = Workspace({Request("a", "첫째", 200), Request("b", "둘째", 200)});
  ProcessResult r = Run({"--workspace", ws});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto job = DecodeJson(r.out);
  ASSERT_TRUE(job.ok()) << r.out;
  EXPECT_EQ((*job)["status"], "done");
  EXPECT_EQ((*job)["kind"], "collection");
  EXPECT_EQ((*job)["results"].size(), 2u);
  // The job is printed as one JSON object followed by a line feed.
  EXPECT_EQ(r.out.back(), '\n');
}

TEST_F(RunCommand, AFailedCheckPrintsTheJobAndExitsOne) {
  std::string ws = Workspace({Request("a", "첫째", 200), Request("b", "둘째", 404)});
  // --request picks the request by name; two iterations of the failing one give a total of 2 and
  // results starting with request b.
  ProcessResult r = Run({"--workspace", ws, "--request", "둘째", "--iterations", "2"});
  EXPECT_EQ(r.exitCode, 1);
  auto job = DecodeJson(r.out);
  ASSERT_TRUE(job.ok()) << r.out << r.err;
  EXPECT_EQ((*job)["status"], "done");
  EXPECT_EQ((*job)["total"], 2);
  EXPECT_EQ((*job)["results"][0]["requestId"], "b");
}

// The job keeps its latest 100 results; a failure before them still fails the run.
TEST_F(RunCommand, AnEarlyFailureOutsideTheKeptResultsStillFails) {
  std::string ws = Workspace({Request("flaky", "가끔 실패", 200)});
  // With 101 iterations only the first flaky call fails, with 500. The latest 100 results are all
  // 200, yet the exit code must still report the early failure.
  ProcessResult r = Run({"--workspace", ws, "--iterations", "101"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  auto job = DecodeJson(r.out);
  ASSERT_TRUE(job.ok());
  EXPECT_EQ((*job)["completed"], 101);
  ASSERT_EQ((*job)["results"].size(), 100u);
  for (const Json& result : (*job)["results"]) EXPECT_EQ(result["status"], 200);
}

TEST_F(RunCommand, RefusesBadInvocations) {
  // Two requests share a name, so choosing by that name must be refused; the last step chooses one
  // by id instead.
  std::string ws = Workspace({Request("a", "같은 이름", 200), Request("b", "같은 이름", 200)});
  folder_.mkdir("empty");
  const std::string limits = "timeout은 0~24시간, iterations는 1~100000으로 지정하세요";
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{}, "--workspace 폴더를 지정하세요"},
      {{"--workspace", ws, "extra"}, "--workspace 폴더를 지정하세요"},
      {{"--workspace", ws, "--timeout", "0"}, limits},
      {{"--workspace", ws, "--timeout", "25h"}, limits},
      {{"--workspace", ws, "--iterations", "0"}, limits},
      {{"--workspace", ws, "--iterations", "100001"}, limits},
      {{"--workspace", ws, "--request", "같은 이름"}, "같은 이름이 여러 개입니다. ID를 사용하세요"},
      {{"--workspace", ws, "--environment", "없음"}, "지정한 요청/환경이 없습니다"},
      {{"--workspace", folder_.at("empty")}, "선택한 폴더에 api-workspace.yaml이 없습니다"},
      {{"--workspace", ws, "--request", "a", "--var", "a=1", "--var", "no-equals"},
       "--var는 KEY=VALUE 형식으로 지정하세요"},
      {{"--workspace", ws, "--request", "a", "--var", "=value"}, "--var는 KEY=VALUE 형식으로 지정하세요"},
  };
  for (const Case& c : cases) {
    ProcessResult r = Run(c.args);
    // hits_ stays 0 after every case, so each refusal happens before any request reaches the peer.
    EXPECT_EQ(hits_, 0) << c.error;
    EXPECT_EQ(r.exitCode, 1) << c.error;
    EXPECT_EQ(r.out, "");
    auto error = DecodeJson(r.err);
    ASSERT_TRUE(error.ok()) << r.err;
    EXPECT_EQ(*error, (Json{{"error", c.error}}));
  }
  // The same request chosen by id runs.
  EXPECT_EQ(Run({"--workspace", ws, "--request", "a", "--timeout", "24h", "--iterations", "1"}).exitCode, 0);
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(RunCommand, ASecretLearnedFromAResponseStaysHiddenInTheHistory) {
  // login's extract saves access_token as session, and echo sends {{session}} in X-Session. The
  // peer echoes the token back, so it must be hidden in the echoed body, the printed job and
  // history.json.
  Json login = Request("login", "로그인", 200);
  Json echo = Request("echo", "확인", 200);
  // order 1 is set on echo, and results[1] is expected to be echo's, the response carrying the
  // token.
  echo["order"] = 1;
  echo["headers"] = Json::array({{{"key", "X-Session"}, {"value", "{{session}}"}}});
  login["extract"] = Json::array({{{"path", "$.access_token"}, {"variable", "session"}}});
  std::string ws = Workspace({login, echo});
  std::string data = folder_.at("data");
  ProcessResult r = Run({"--workspace", ws, "--data-dir", data});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.find("tok-9d8c7b6a5f"), std::string::npos) << r.out;
  auto job = DecodeJson(r.out);
  ASSERT_TRUE(job.ok());
  std::string echoed = (*job)["results"][1]["body"];
  EXPECT_NE(echoed.find("[REDACTED]"), std::string::npos) << echoed;

  std::string history = ReadFile(data + "/history.json");
  auto entries = DecodeJson(history);
  ASSERT_TRUE(entries.ok() && entries->is_array()) << history;
  // One history entry for each of the two requests sent.
  EXPECT_EQ(entries->size(), 2u);
  EXPECT_EQ(history.find("tok-9d8c7b6a5f"), std::string::npos);
  auto recovery = DecodeJson(ReadFile(data + "/recovery.json"));
  ASSERT_TRUE(recovery.ok());
  EXPECT_EQ((*recovery)["dirty"], false);
  EXPECT_EQ((*recovery)["workspace"]["name"], "명령 실행");
}

TEST_F(RunCommand, AnInterruptCancelsTheRunAndKeepsItsFiles) {
  std::string ws = Workspace({Request("slow", "느린 요청", 200)});
  std::string data = folder_.at("data");
  auto started = std::chrono::steady_clock::now();
  // The callback gets the child's pid while it runs. It waits until the peer has seen the request,
  // so the interrupt arrives while /slow is holding it.
  ProcessResult r = RunProcess({Executable(), "run", "--workspace", ws, "--data-dir", data}, "", [this](pid_t pid) {
    while (hits_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(pid, SIGINT);
  });
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "{\"error\":\"실행을 취소했거나 전체 제한 시간을 초과했습니다\"}\n");
  // The peer holds the request for 30 s; ending long before that shows the cancel reached it.
  EXPECT_LT(took, std::chrono::seconds(20));
  EXPECT_TRUE(DecodeJson(ReadFile(data + "/recovery.json")).ok());
  auto history = DecodeJson(ReadFile(data + "/history.json"));
  ASSERT_TRUE(history.ok());
  ASSERT_EQ(history->size(), 1u);
  // The cancelled request still gets a history entry, with its cancel message.
  EXPECT_EQ((*history)[0]["error"], "요청을 취소했습니다.");
}

// A CI job has no credential store: its secrets come from CORVANE_SECRET_<KEY> variables. The
// value is sent, and hidden in the printed job, the history and the recovery file, also when
// the vault's index lists the key and no store can be reached to read it.
class RunWithEnvironmentSecrets : public RunCommand {
 protected:
  void SetUp() override {
    RunCommand::SetUp();
    // The previous bus address is kept so TearDown can restore it, and an address that was unset
    // is unset again rather than set to empty.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus != nullptr) savedBus_ = bus;
    // A path in the test folder where nothing listens.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + folder_.at("no-bus")).c_str(), 1);
  }
  void TearDown() override {
    unsetenv("CORVANE_SECRET_ciToken");
    if (savedBus_)
      setenv("DBUS_SESSION_BUS_ADDRESS", savedBus_->c_str(), 1);
    else
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
    RunCommand::TearDown();
  }
  std::optional<std::string> savedBus_;
};

TEST_F(RunWithEnvironmentSecrets, TheSecretIsSentAndHiddenEverywhere) {
  const std::string secret = "ci-secret-5e4d3c2b1a";
  setenv("CORVANE_SECRET_ciToken", secret.c_str(), 1);
  Json echo = Request("echo", "확인", 200);
  echo["headers"] = Json::array({{{"key", "X-Session"}, {"value", "{{ciToken}}"}}});
  std::string ws = Workspace({echo});

  // Without and with an index entry for the key that the unreachable store cannot answer.
  const std::string index = folder_.at("index.json");
  // The first round runs before any index file exists. The second writes an index naming ciToken
  // for this workspace with an empty scope.
  for (bool listed : {false, true}) {
    if (listed) {
      std::ofstream(index) << Json::array({{{"workspace", workspaceID_}, {"scope", ""}, {"key", "ciToken"}}}).dump();
    }
    // Each round has its own data folder, so the history checked is that round's alone.
    const std::string data = folder_.at(listed ? "data-listed" : "data");
    ProcessResult r = Run({"--workspace", ws, "--data-dir", data, "--secrets-index", index});
    ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
    {
      std::lock_guard lock(seenMu_);
      ASSERT_FALSE(seen_.empty());
      // The last X-Session the peer saw is the secret itself, so the real value was sent.
      EXPECT_EQ(seen_.back(), secret);
    }
    auto job = DecodeJson(r.out);
    ASSERT_TRUE(job.ok()) << r.out;
    // The response body is JSON text inside the job, so it is decoded a second time.
    auto body = DecodeJson(std::string((*job)["results"][0]["body"]));
    ASSERT_TRUE(body.ok());
    EXPECT_EQ(*body, (Json{{"seen", "[REDACTED]"}}));
    // The secret must appear nowhere, including the index file written by this test.
    for (const std::string& text :
         {r.out, r.err, ReadFile(data + "/history.json"), ReadFile(data + "/recovery.json"), ReadFile(index)}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << text;
    }
    EXPECT_NE(ReadFile(data + "/history.json").find("[REDACTED]"), std::string::npos);
  }
}

// --var replaces globals and environment values for this run only; a secret keeps its value.
TEST_F(RunWithEnvironmentSecrets, VarsOverridePlainValuesButNeverASecret) {
  setenv("CORVANE_SECRET_ciToken", "env-secret-7f7f", 1);
  Json request = Request("vars", "변수", 200);
  request["url"] = "http://127.0.0.1:" + std::to_string(peer_->port()) + "/{{who}}/{{where}}/{{ciToken}}/{{kept}}";
  Json globals = Json::array({{{"key", "who"}, {"value", "global-who"}},
                              {{"key", "kept"}, {"value", "kept-global"}},
                              {{"key", "ciToken"}, {"value", ""}, {"secret", true}}});
  Json environments =
      Json::array({{{"id", "stage"}, {"name", "스테이지"}, {"values", {{{"key", "where"}, {"value", "env-where"}}}}}});
  std::string ws = Workspace({request}, globals, environments);
  const std::string data = folder_.at("data");
  // Gives the path the peer echoed, or the raw output when the job or the body cannot be decoded,
  // so a failed comparison shows what came back.
  auto pathOf = [](const ProcessResult& r) {
    auto job = DecodeJson(r.out);
    if (!job.ok()) return r.out + r.err;
    auto body = DecodeJson(std::string((*job)["results"][0]["body"]));
    return body.ok() ? std::string((*body)["path"]) : std::string((*job)["results"][0]["body"]);
  };
  // where is set twice and the later value must win; kept has no --var and keeps its global value.
  ProcessResult r = Run({"--workspace", ws, "--environment", "stage", "--data-dir", data, "--var", "who=cli-who",
                         "--var", "where=first", "--var", "where=cli-where", "--var", "ciToken=cli-token"});
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  EXPECT_EQ(pathOf(r), "/cli-who/cli-where/[REDACTED]/kept-global");
  // The value given for ciToken with --var must not appear in the printed job.
  EXPECT_EQ(r.out.find("cli-token"), std::string::npos);
  // Nothing of it stays: the next run sees the workspace's own values.
  ProcessResult plain = Run({"--workspace", ws, "--environment", "stage", "--data-dir", data});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(pathOf(plain), "/global-who/env-where/[REDACTED]/kept-global");
}

TEST_F(RunWithEnvironmentSecrets, AnOversizedValueIsRefusedBeforeAnyRequest) {
  // 4001 bytes, one over the 4000-byte limit the error names; the run must end before any request
  // reaches the peer.
  setenv("CORVANE_SECRET_ciToken", std::string(4001, 'x').c_str(), 1);
  std::string ws = Workspace({Request("a", "첫째", 200)});
  ProcessResult r = Run({"--workspace", ws});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "{\"error\":\"환경 변수 CORVANE_SECRET_ciToken: 비밀값 이름은 200자, 값은 4000바이트까지 지원합니다\"}\n");
  EXPECT_EQ(hits_, 0);
}

// Runs the command with standard error on a pseudo-terminal and standard output on a pipe;
// what the terminal showed is in err.
ProcessResult RunOnTerminal(const std::vector<std::string>& argv) {
  int master = -1;
  int terminal = -1;
  int out[2];
  // openpty gives the terminal end, which becomes the child's standard error, and the master end
  // the parent reads from.
  if (openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0 || pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input comes from /dev/null, so the child never waits for input.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, terminal, 2);
  // The master is closed in the child, so only the parent holds it.
  posix_spawn_file_actions_addclose(&actions, master);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its copies of the child's ends, so each source ends when the child is done
  // with it.
  close(terminal);
  close(out[1]);
  ProcessResult result;
  if (spawned != 0) return result;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {master, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  // The terminal reports an error instead of an end once the child has closed it.
  for (int open = 2; open > 0 && poll(fds, 2, -1) >= 0;) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
        continue;
      }
      close(fds[i].fd);
      fds[i].fd = -1;
      --open;
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A death by signal is reported as -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// At a terminal a person gets a short table on standard error after the progress line,
// coloured unless NO_COLOR is set; standard output carries the job exactly as without it.
TEST_F(RunCommand, ATerminalGetsASummaryTableAndTheSameOutput) {
  // One request passes and one fails its 404 check, so both runs exit 1 and the table shows both
  // outcomes.
  std::string ws = Workspace({Request("a", "첫째 요청", 200), Request("b", "둘째 요청", 404)});
  for (bool colour : {true, false}) {
    // NO_COLOR is set only in the second round and unset straight after the terminal run, so the
    // piped run never sees it.
    if (!colour) setenv("NO_COLOR", "1", 1);
    ProcessResult shown = RunOnTerminal({Executable(), "run", "--workspace", ws});
    unsetenv("NO_COLOR");
    ProcessResult piped = Run({"--workspace", ws});
    EXPECT_EQ(shown.exitCode, 1);
    EXPECT_EQ(piped.exitCode, 1);
    EXPECT_EQ(piped.err, "");
    // The same job on standard output: one line, the same members; only ids and times differ.
    ASSERT_EQ(shown.out.find('\n'), shown.out.size() - 1) << shown.out;
    auto shownJob = DecodeJson(shown.out);
    auto pipedJob = DecodeJson(piped.out);
    ASSERT_TRUE(shownJob.ok() && pipedJob.ok()) << shown.out << shown.err;
    // Colour escapes are expected only on the terminal; standard output carries none.
    EXPECT_EQ(shown.out.find("\033"), std::string::npos);
    for (const char* member : {"kind", "status", "completed", "total", "events", "logs", "error"}) {
      EXPECT_EQ((*shownJob)[member], (*pipedJob)[member]) << member;
    }
    ASSERT_EQ((*shownJob)["results"].size(), 2u);

    const std::string& terminal = shown.err;
    EXPECT_NE(terminal.find("첫째 요청"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("둘째 요청"), std::string::npos);
    EXPECT_NE(terminal.find("  200 "), std::string::npos);
    EXPECT_NE(terminal.find("0/1"), std::string::npos);
    EXPECT_NE(terminal.find("요청 2개: 통과 1, "), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("검사 1/2"), std::string::npos);
    // Red and green escape sequences are expected exactly when colour is on.
    EXPECT_EQ(terminal.find("\033[31m") != std::string::npos, colour) << terminal;
    EXPECT_EQ(terminal.find("\033[32m") != std::string::npos, colour);
  }
}

// For run, --help is handled as a flag error with exit code 2 and the flag list, like an unknown
// flag.
TEST_F(RunCommand, FlagErrorsExitTwoWithTheFlagList) {
  for (const char* flag : {"--help", "--nope"}) {
    ProcessResult r = Run({flag});
    EXPECT_EQ(r.exitCode, 2) << flag;
    EXPECT_NE(r.err.find("Usage of run:"), std::string::npos) << r.err;
    // The flag list names the run command's flags with a single dash.
    EXPECT_NE(r.err.find("-stop-on-failure"), std::string::npos);
    EXPECT_NE(r.err.find("개인 비밀값 이름 목록, 기본은 GUI와 공유"), std::string::npos);
  }
}

}  // namespace
}  // namespace corvane::testing
