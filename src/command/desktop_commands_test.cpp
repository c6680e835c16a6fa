/*
 * Tests of the desktop-facing commands and their helpers. RunMaintenance is driven through hooks
 * set by each case, and GUICandidate and LocateGUI run over a temporary folder. The rpc command
 * goes through Dispatch with and without a live bridge, and the MCP server runs over real pipes.
 * McpPipes runs ServeMCP on its own thread between two pipes. HeldDesktop's requests block until
 * released or cancelled, which lets tests hold tool calls open and count how many reached ensure.
 */
#include "command/desktop_commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <ext/stdio_filebuf.h>
#include <mutex>
#include <sstream>
#include <thread>

#include "bridge/bridge.h"
#include "command/command.h"
#include "command/locator.h"
#include "command/mcp_stdin.h"
#include "testing/test_folder.h"

namespace corvane::command {
namespace {

using corvane::testing::TestFolder;

// Each row fixes what the status request, the process scan, the process probe and the prepare
// request return, and the exit code expected; the message is compared only for exit code 1.
TEST(MaintenanceTest, ExitCodeFollowsWhatTheDesktopProgramAnswers) {
  struct Case {
    std::string name;
    Result<Json> status;
    Result<bool> processes;
    Result<bool> alive;
    Result<Json> prepared;
    int exitCode;
    std::string message;
  };
  const Json ours{{"product", "corvane"}, {"pid", 4242}};
  const Error silent("connection refused");
  // A failing status request with no GUI process means nothing to stop (exit 0), and a status
  // whose product differs or lacks a pid is refused. An accepted field that is false, or only the
  // text "true", exits 2.
  std::vector<Case> cases = {
      {"nothing runs", silent, false, false, Json{}, 0, ""},
      {"a process runs but does not answer", silent, true, false, Json{}, 1,
       "Corvane가 실행 중이지만 연결에 응답하지 않습니다. 작업을 저장하고 앱을 직접 종료하세요"},
      {"the process check fails", silent, Error("x"), false, Json{}, 1, "앱 프로세스 상태를 확인하지 못했습니다"},
      {"another product", Json{{"product", "other"}, {"pid", 4242}}, false, true, Json{}, 1,
       "앱 프로세스 정보를 확인하지 못했습니다"},
      {"no pid", Json{{"product", "corvane"}}, false, true, Json{}, 1, "앱 프로세스 정보를 확인하지 못했습니다"},
      {"already gone", ours, false, false, Json{}, 0, ""},
      {"cannot watch the process", ours, false, Error("x"), Json{}, 1,
       "앱 프로세스 종료를 확인할 준비를 하지 못했습니다"},
      {"prepare fails", ours, false, true, Error("x"), 1, "앱 종료 준비 요청이 완료되지 않았습니다"},
      {"declined", ours, false, true, Json{{"accepted", false}}, 2, ""},
      {"accepted as text", ours, false, true, Json{{"accepted", "true"}}, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MaintenanceHooks hooks;
    // The status method gets the row's status and every other method gets the row's prepare
    // answer.
    hooks.request = [&](const Context&, const std::string& method, const Json&) -> Result<Json> {
      return method == "__zint_status" ? c.status : c.prepared;
    };
    hooks.anyGUIProcesses = [&] { return c.processes; };
    hooks.processExists = [&](long long) { return c.alive; };
    MaintenanceOutcome outcome = RunMaintenance(Context::Background(), hooks);
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    if (c.exitCode == 1) {
      EXPECT_EQ(outcome.error.message(), c.message);
    }
  }

  // Accepted: the command waits until the process is gone.
  int probes = 0;
  // With the prepare request accepted, RunMaintenance keeps probing pid 4242 until the probe
  // reports it gone.
  MaintenanceHooks hooks;
  hooks.request = [&](const Context&, const std::string& method, const Json&) -> Result<Json> {
    return method == "__zint_status" ? ours : Json{{"accepted", true}};
  };
  hooks.anyGUIProcesses = [] { return Result<bool>(false); };
  hooks.processExists = [&](long long pid) -> Result<bool> {
    EXPECT_EQ(pid, 4242);
    // Returns true for probes 1 to 3 and false on the fourth, so exactly four probes are expected.
    return ++probes < 4;
  };
  EXPECT_EQ(RunMaintenance(Context::Background(), hooks).exitCode, 0);
  EXPECT_EQ(probes, 4);
}

// A leading byte order mark and a trailing line feed are stripped from the candidate path. The
// -cli file, a folder, a missing path and blank text each give an empty string.
TEST(LocatorTest, AcceptsOnlyExistingFilesThatAreNotTheCommandLineTool) {
  TestFolder dir;
  dir.write("bin/corvane", "");
  dir.write("bin/corvane-cli", "");
  dir.mkdir("bin/folder");
  EXPECT_EQ(GUICandidate("\xEF\xBB\xBF" + dir.at("bin/corvane") + "\n"), dir.at("bin/corvane"));
  EXPECT_EQ(GUICandidate(dir.at("bin/corvane-cli")), "");
  EXPECT_EQ(GUICandidate(dir.at("bin/folder")), "");
  EXPECT_EQ(GUICandidate(dir.at("bin/missing")), "");
  EXPECT_EQ(GUICandidate("  "), "");

  // application-path.txt with a byte order mark and a line feed is a candidate; the CLI's own
  // name in CORVANE_EXECUTABLE is skipped for it.
  dir.write("data/application-path.txt", "\xEF\xBB\xBF" + dir.at("bin/corvane") + "\n");
  // CORVANE_EXECUTABLE names the -cli file, which LocateGUI passes over, so the path read from
  // application-path.txt is returned. setenv affects the whole process, hence the unsetenv right
  // after.
  setenv("CORVANE_EXECUTABLE", dir.at("bin/corvane-cli").c_str(), 1);
  EXPECT_EQ(LocateGUI(dir.at("data"), "", {}), dir.at("bin/corvane"));
  unsetenv("CORVANE_EXECUTABLE");
}

TEST(RpcCommandTest, RefusesParamsThatAreNoObjectAndReportsANotRunningProgram) {
  TestFolder dir;
  // Each text fails before any bridge contact: null, [] and 1 decode but are not objects, and {
  // does not decode at all.
  for (std::string params : {"null", "[]", "{", "1"}) {
    std::istringstream in;
    std::ostringstream out, err;
    Outcome o = Dispatch(Context::Background(), {"rpc", "--data-dir", dir.path(), "--params", params}, in, out, err);
    EXPECT_EQ(o.exitCode, 1) << params;
    EXPECT_EQ(err.str(), "{\"error\":\"params는 JSON 객체여야 합니다\"}\n") << params;
    EXPECT_EQ(out.str(), "");
  }
  std::istringstream in;
  std::ostringstream out, err;
  // With --no-start nothing is launched, so the bridge request on the empty folder fails and the
  // system's no-such-file text reaches the error object with exit 1.
  Outcome o = Dispatch(Context::Background(), {"rpc", "--data-dir", dir.path(), "--no-start"}, in, out, err);
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(err.str().find("no such file or directory"), std::string::npos) << err.str();

  // Through a running bridge the result is printed.
  auto server = bridge::Start(dir.path(), [](const Context&, const std::string& method, const Json& params) {
    return Result<Json>(Json{{"method", method}, {"params", params}});
  });
  ASSERT_TRUE(server.ok());
  std::ostringstream out2, err2;
  // The server started by bridge::Start echoes method and params, so the printed line shows
  // exactly what rpc sent.
  o = Dispatch(Context::Background(),
               {"rpc", "--data-dir", dir.path(), "--method", "get_job", "--params", R"({"id":"j"})"}, in, out2, err2);
  EXPECT_EQ(o.exitCode, 0) << err2.str();
  EXPECT_EQ(out2.str(), "{\"method\":\"get_job\",\"params\":{\"id\":\"j\"}}\n");
}

// The MCP server between two pipes, as a client meets it on standard input and output.
class McpPipes {
 public:
  // Creates two close-on-exec pipes. The test writes requests into one and reads answers from the
  // other, while the server thread uses the opposite ends through stdio_filebuf streams.
  explicit McpPipes(McpBackend backend) {
    int toServer[2], fromServer[2];
    EXPECT_EQ(pipe2(toServer, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(fromServer, O_CLOEXEC), 0);
    writeFd_ = toServer[1];
    readFd_ = fromServer[0];
    inBuf_ = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(toServer[0], std::ios::in);
    outBuf_ = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fromServer[1], std::ios::out);
    in_ = std::make_unique<std::istream>(inBuf_.get());
    out_ = std::make_unique<std::ostream>(outBuf_.get());
    // When ServeMCP returns, flushing and closing the out buffer closes the server's write end, so
    // a pending next() sees end of file instead of blocking.
    server_ = std::thread([this, backend] {
      exitCode_ = ServeMCP(Context::Background(), *in_, *out_, backend);
      out_->flush();
      outBuf_->close();
    });
  }
  // Closing input first lets ServeMCP see end of input and return, so the join finishes; the read
  // end is closed last.
  ~McpPipes() {
    closeInput();
    if (server_.joinable()) server_.join();
    close(readFd_);
  }
  void send(const std::string& line) {
    // Writes the line and its line feed in one call and asserts that the whole length went out.
    ASSERT_EQ(write(writeFd_, (line + "\n").data(), line.size() + 1), (ssize_t)(line.size() + 1));
  }
  void closeInput() {
    // Marking the descriptor -1 makes repeated calls, such as exitCode followed by the destructor,
    // close nothing twice.
    if (writeFd_ >= 0) close(writeFd_);
    writeFd_ = -1;
  }
  // The next answer line, decoded.
  Json next() {
    // Reads one byte at a time up to a line feed, so no byte of a following answer is consumed; at
    // end of file, whatever was read is decoded.
    std::string line;
    char c;
    while (read(readFd_, &c, 1) == 1 && c != '\n') line += c;
    Result<Json> json = DecodeJson(line);
    EXPECT_TRUE(json.ok()) << line;
    return json.ok() ? *json : Json();
  }
  // Ends the input and waits for the server thread, so the exit code read is final.
  int exitCode() {
    closeInput();
    if (server_.joinable()) server_.join();
    return exitCode_;
  }

 private:
  int writeFd_ = -1, readFd_ = -1;
  std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> inBuf_, outBuf_;
  std::unique_ptr<std::istream> in_;
  std::unique_ptr<std::ostream> out_;
  std::thread server_;
  int exitCode_ = -1;
};

std::string toolCall(const std::string& id, const std::string& tool = "api_get_state",
                     const Json& args = Json::object()) {
  // The id is spliced in raw, so "7" gives a numeric id and "\"7\"" a string id.
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"tools/call","params":{"name":")" + tool +
         R"(","arguments":)" + EncodeJson(args) + "}}";
}

// A desktop program stand-in whose calls wait until the test lets them go (or they are cancelled).
struct HeldDesktop {
  // Counts ensure calls, so tests can check how many tool calls reached the backend.
  std::atomic<int> ensured{0};
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  McpBackend backend() {
    return McpBackend{.ensure = [this](const Context&) -> Result<Json> {
                        ++ensured;
                        return Json::object();
                      },
                      .request = [this](const Context& ctx, const std::string& method, const Json&) -> Result<Json> {
                        // The wait runs in 20 ms slices so a cancelled context is noticed even
                        // though cancellation never notifies cv.
                        std::unique_lock lock(mu);
                        while (!released && !ctx.done()) cv.wait_for(lock, std::chrono::milliseconds(20));
                        // A cancelled call returns the context's error, which the server turns
                        // into the answer text.
                        if (ctx.done()) return ctx.err();
                        return Json{{"action", method}};
                      }};
  }
  void release() {
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  }
};

// The handshake, the initialized notification, bad JSON, tools/list, ping, an unknown method and a
// tool call with a rejected argument are all answered without calling ensure. The notification
// gets no answer, so the next line read belongs to "not json".
TEST(McpStdinTest, DiscoveryAnswersWithoutStartingTheDesktopProgram) {
  HeldDesktop desktop;
  McpPipes mcp(desktop.backend());
  mcp.send(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})");
  Json init = mcp.next();
  EXPECT_EQ(init["result"]["protocolVersion"], "2025-06-18");
  EXPECT_EQ(init["result"]["serverInfo"]["name"], "corvane");
  EXPECT_TRUE(init["result"]["instructions"].get<std::string>().starts_with("Use local Corvane."));
  mcp.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  mcp.send("not json");
  // The parse error carries a null id, since no id could be read from the text.
  EXPECT_EQ(EncodeJson(mcp.next()),
            R"({"error":{"code":-32700,"message":"Invalid JSON-RPC request"},"id":null,"jsonrpc":"2.0"})");
  mcp.send(R"({"jsonrpc":"2.0","id":"t","method":"tools/list"})");
  EXPECT_EQ(mcp.next()["result"]["tools"].size(), 13u);
  mcp.send(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  EXPECT_EQ(EncodeJson(mcp.next()), R"({"id":2,"jsonrpc":"2.0","result":{}})");
  mcp.send(R"({"jsonrpc":"2.0","id":3,"method":"resources/list"})");
  EXPECT_EQ(mcp.next()["error"]["code"], -32601);
  mcp.send(toolCall("4", "api_get_job", Json{{"id", 5}}));
  // The numeric id argument is refused before ensure, which the check of ensured below confirms.
  EXPECT_EQ(mcp.next()["error"]["message"], "Invalid argument: id");
  EXPECT_EQ(desktop.ensured, 0);
  EXPECT_EQ(mcp.exitCode(), 0);
}

// Held calls test the active-call rules. The numeric 7 and the string "7" are distinct, while a
// second 7 arriving while the first is active is refused. With 7, "7", 8 and 9 running, call 10 is
// refused as the fifth.
TEST(McpStdinTest, FourCallsRunAtOnceWithDistinctIdsAndCanBeCancelled) {
  HeldDesktop desktop;
  McpPipes mcp(desktop.backend());
  mcp.send(toolCall("7"));
  mcp.send(toolCall("\"7\""));
  mcp.send(toolCall("7"));
  EXPECT_EQ(EncodeJson(mcp.next()),
            R"({"error":{"code":-32600,"message":"Duplicate active request ID"},"id":7,"jsonrpc":"2.0"})");
  mcp.send(toolCall("8"));
  mcp.send(toolCall("9"));
  mcp.send(toolCall("10"));
  EXPECT_EQ(EncodeJson(mcp.next()),
            R"({"error":{"code":-32000,"message":"Too many active tool calls"},"id":10,"jsonrpc":"2.0"})");

  // Cancelling one answers it as a failed tool call and frees its slot.
  mcp.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":8}})");
  // Cancelling 8 makes its held request return the context error, answered as an isError result;
  // the freed slot then admits 11.
  Json cancelled = mcp.next();
  EXPECT_EQ(cancelled["id"], 8);
  EXPECT_EQ(cancelled["result"]["isError"], true);
  EXPECT_EQ(cancelled["result"]["content"][0]["text"], "context canceled");
  mcp.send(toolCall("11"));
  desktop.release();
  // Answers arrive in any order, so ids are collected as encoded JSON to keep 7 and "7" apart.
  std::set<std::string> answered;
  for (int i = 0; i < 4; ++i) {
    Json answer = mcp.next();
    EXPECT_EQ(answer["result"]["content"][0]["text"], R"({"action":"get_state"})");
    answered.insert(EncodeJson(answer["id"]));
  }
  EXPECT_EQ(answered, (std::set<std::string>{"7", "\"7\"", "9", "11"}));
  // Five calls were admitted (7, "7", 8, 9 and 11), and each called ensure; the refused duplicate
  // and 10 never did.
  EXPECT_EQ(desktop.ensured, 5);
  EXPECT_EQ(mcp.exitCode(), 0);
}

TEST(McpStdinTest, EndOfInputCancelsRunningCallsWhichStillAnswer) {
  HeldDesktop desktop;
  McpPipes mcp(desktop.backend());
  mcp.send(toolCall("1"));
  // Closing input while call 1 is held cancels it, yet ServeMCP still writes its error answer
  // before returning 0.
  mcp.closeInput();
  Json answer = mcp.next();
  EXPECT_EQ(answer["id"], 1);
  EXPECT_EQ(answer["result"]["isError"], true);
  EXPECT_EQ(mcp.exitCode(), 0);
}

}  // namespace
}  // namespace corvane::command
